#pragma once

// The single-memory parallel moves X:ea, X:aa, Y:ea and Y:aa. They have no generic handler:
// every opcode runs through an instance with the direction W (and for the ea forms the
// addressing mode MMM) fixed. An instance still decodes the register code dd:ddd, the address
// register RRR and, for the short forms, the address.

#include "dsp56k/interpreter/handlers.h"
#include "dsp56k/interpreter/operands.h"

namespace dsp56k {
namespace singleMoveDetail {
// The address of mode MMM (not 110) with register n, after the mode's update of Rn.
template <TWord MMM>
inline TWord effectiveAddress(DSP& dsp, uint32_t n) {
    DspRegs& r = dsp.regs;
    TWord& rn = r.r[n];
    const TWord old = rn;
    const TWord m = r.m[n], mask = r.moduloMask[n], size = r.moduloSize[n];
    if constexpr (MMM == 0) {
        rn = aguSub(old, r.n[n], m, mask, size);
        return old;
    } else if constexpr (MMM == 1) {
        rn = aguAdd(old, r.n[n], m, mask, size);
        return old;
    } else if constexpr (MMM == 2) {
        rn = aguSub(old, 1, m, mask, size);
        return old;
    } else if constexpr (MMM == 3) {
        rn = aguAdd(old, 1, m, mask, size);
        return old;
    } else if constexpr (MMM == 4) {
        return old;
    } else if constexpr (MMM == 5) {
        return aguAdd(old, r.n[n], m, mask, size);
    } else {
        static_assert(MMM == 7);
        rn = aguSub(old, 1, m, mask, size);
        return rn;
    }
}

template <Instruction I, EMemArea Area, TWord W, TWord MMM>
inline void moveEa(DSP& dsp, TWord op) {
    const TWord code = getDDDDD<I>(op);
    const uint32_t n = getFieldValue<I, Field_RRR>(op);
    if constexpr (W == 0) {
        // register first, so that R0,X:(R0)+ stores the old R0
        const TWord value = readDDDDD(dsp, code);
        TWord address;
        if constexpr (MMM == 6)
            address = fetchExtWord(dsp);
        else
            address = effectiveAddress<MMM>(dsp, n);
        writeMemOrPeriph(dsp, Area, address, value);
    } else {
        // address update first, so that X:(R0)+,R0 leaves the word read in R0
        TWord value;
        if constexpr (MMM == 6) {
            const TWord ext = fetchExtWord(dsp);
            value = n == 4 ? ext : readMemOrPeriph<I>(dsp, Area, ext);
        } else {
            value = readMemOrPeriph<I>(dsp, Area, effectiveAddress<MMM>(dsp, n));
        }
        writeDDDDD(dsp, code, value);
    }
}

// Short absolute address 0-63: memory only, no address register.
template <Instruction I, EMemArea Area, TWord W>
inline void moveAa(DSP& dsp, TWord op) {
    const TWord code = getDDDDD<I>(op);
    const TWord address = getAaaaaa<I>(op);
    if constexpr (W == 0)
        writeMem(dsp, Area, address, readDDDDD(dsp, code));
    else
        writeDDDDD(dsp, code, readMem(dsp, Area, address));
}
}  // namespace singleMoveDetail

template <TWord W, TWord MMM>
void op_Movex_ea(DSP& dsp, TWord op) {
    singleMoveDetail::moveEa<Movex_ea, MemArea_X, W, MMM>(dsp, op);
}

template <TWord W>
void op_Movex_aa(DSP& dsp, TWord op) {
    singleMoveDetail::moveAa<Movex_aa, MemArea_X, W>(dsp, op);
}

template <TWord W, TWord MMM>
void op_Movey_ea(DSP& dsp, TWord op) {
    singleMoveDetail::moveEa<Movey_ea, MemArea_Y, W, MMM>(dsp, op);
}

template <TWord W>
void op_Movey_aa(DSP& dsp, TWord op) {
    singleMoveDetail::moveAa<Movey_aa, MemArea_Y, W>(dsp, op);
}
}  // namespace dsp56k
