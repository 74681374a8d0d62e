#pragma once

// The XY dual move: one word between X memory and a register (ee) and one between Y memory and
// a register (ff), each with its own address register and update. The instances fix both
// directions and both registers; they decode only the address fields. Both addresses are
// updated first, then the register-to-memory halves store (X first), then the memory-to-register
// halves load (X first), so every source is read before any destination is written. The XY move
// addresses X and Y memory only, never the peripherals.

#include "dsp56k/interpreter/handlers.h"
#include "dsp56k/interpreter/operands.h"

namespace dsp56k {
namespace xyMoveDetail {
// Source word of a register-to-memory half: ee (X side: X0, X1, A, B) or ff (Y side: Y0, Y1, A, B),
// the register fixed by the instance (the ee and ff accessors of the register file without
// their switch: in sixteen-bit arithmetic mode a data register moves its bits 23-8).
template <bool XSide, TWord Reg>
inline TWord readSource(DSP& dsp) {
    const DspRegs& r = dsp.regs;
    if constexpr (Reg >= 2) {
        return readAccumulator24(dsp, Reg - 2);
    } else {
        const uint64_t pair = XSide ? r.x : r.y;
        const TWord w = Reg ? hiword(pair) : loword(pair);
        return (r.sr & SR_SA) ? word24To16(w) : w;
    }
}

template <bool XSide, TWord Reg>
inline void writeDestination(DSP& dsp, TWord word) {
    DspRegs& r = dsp.regs;
    if constexpr (Reg >= 2) {
        dsp.regFile.setAcc24(Reg - 2, word);
    } else {
        TWord v = word & g_mask24;
        if (r.sr & SR_SA) [[unlikely]]
            v = word16To24(word);
        uint64_t& pair = XSide ? r.x : r.y;
        if constexpr (Reg == 0)
            setLoword(pair, v);
        else
            setHiword(pair, v);
    }
}
}  // namespace xyMoveDetail

// The body of an instance, for the instance itself and for the joins that compile it in.
template <TWord W, TWord w, TWord ee, TWord ff>
[[gnu::always_inline]] inline void moveXy(DSP& dsp, TWord op) {
    using namespace xyMoveDetail;
    const uint32_t rrr = (op >> 8) & 7;
    const uint32_t rr = (op >> 13) & 3;
    if constexpr (W == 1 && w == 1 && ee < 2 && ff < 2) {
        // Two loads into X0/X1 and Y0/Y1: neither half touches what the other reads, so each
        // half can run whole, one after the other.
        writeDestination<true, ee>(dsp, readMem(dsp, MemArea_X, aguPostUpdate(dsp.regs, op >> 11, rrr)));
        writeDestination<false, ff>(dsp,
                                    readMem(dsp, MemArea_Y, aguPostUpdate(dsp.regs, op >> 20, rrr < 4 ? rr + 4 : rr)));
        return;
    }
    const TWord xAddress = aguPostUpdate(dsp.regs, op >> 11, rrr);
    const TWord yAddress = aguPostUpdate(dsp.regs, op >> 20, rrr < 4 ? rr + 4 : rr);

    if constexpr (W == 0) writeMem(dsp, MemArea_X, xAddress, readSource<true, ee>(dsp));
    if constexpr (w == 0) writeMem(dsp, MemArea_Y, yAddress, readSource<false, ff>(dsp));
    if constexpr (W == 1) writeDestination<true, ee>(dsp, readMem(dsp, MemArea_X, xAddress));
    if constexpr (w == 1) writeDestination<false, ff>(dsp, readMem(dsp, MemArea_Y, yAddress));
}

template <TWord W, TWord w, TWord ee, TWord ff>
void op_Movexy(DSP& dsp, TWord op) {
    moveXy<W, w, ee, ff>(dsp, op);
}
}  // namespace dsp56k
