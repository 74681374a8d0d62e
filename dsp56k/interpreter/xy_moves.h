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

// The two loads into X0/X1 and Y0/Y1 when both address registers are linear and both
// addresses lie in the words that X and Y memory hold directly: the same updates and reads
// as the general body, without its calls (so that a join that compiles it in needs no frame).
// False, with nothing done, otherwise.
template <TWord ee, TWord ff>
[[gnu::always_inline]] inline bool loadXyDirect(DSP& dsp, TWord op) {
    DspRegs& r = dsp.regs;
    const uint32_t rx = (op >> 8) & 7;
    const uint32_t ry = rx < 4 ? ((op >> 13) & 3) + 4 : (op >> 13) & 3;
    const uint32_t ax = r.r[rx], ay = r.r[ry];
    const Memory& mem = dsp.memory;
    if ((((r.moduloMask[rx] & r.moduloMask[ry]) ^ g_mask24) | r.moduloSize[rx] | r.moduloSize[ry]) != 0 ||
        ax >= mem.directLimit(MemArea_X) || ay >= mem.directLimit(MemArea_Y)) [[unlikely]]
        return false;
    // the two registers differ (one of R0-R3, one of R4-R7): the updates are independent
    static constexpr uint32_t steps[4] = {0, 0, g_mask24, 1};  // none, +Nn (below), -1, +1
    const uint32_t mmx = (op >> 11) & 3, mmy = (op >> 20) & 3;
    r.r[rx] = mask24(ax + (mmx == 1 ? r.n[rx] : steps[mmx]));
    r.r[ry] = mask24(ay + (mmy == 1 ? r.n[ry] : steps[mmy]));
    xyMoveDetail::writeDestination<true, ee>(dsp, mem.base(MemArea_X)[ax]);
    xyMoveDetail::writeDestination<false, ff>(dsp, mem.base(MemArea_Y)[ay]);
    return true;
}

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

// The general body of the two loads, out of line (the path of loadXyDirect's exceptions).
template <TWord ee, TWord ff>
[[gnu::noinline]] void loadXyGeneral(DSP& dsp, TWord op) {
    moveXy<1, 1, ee, ff>(dsp, op);
}

// moveXy with the two loads into X0/X1 and Y0/Y1 taken directly where they can be.
template <TWord W, TWord w, TWord ee, TWord ff>
[[gnu::always_inline]] inline void moveXyFast(DSP& dsp, TWord op) {
    if constexpr (W == 1 && w == 1 && ee < 2 && ff < 2) {
        if (loadXyDirect<ee, ff>(dsp, op)) [[likely]]
            return;
        loadXyGeneral<ee, ff>(dsp, op);
    } else {
        moveXy<W, w, ee, ff>(dsp, op);
    }
}

template <TWord W, TWord w, TWord ee, TWord ff>
void op_Movexy(DSP& dsp, TWord op) {
    moveXyFast<W, w, ee, ff>(dsp, op);
}
}  // namespace dsp56k
