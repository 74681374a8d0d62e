// Data moves without an ALU part: MOVE with a displacement, MOVE(C), MOVE(M), MOVEP, and the
// address loads LRA and LUA.

#include "dsp56k/interpreter/handlers.h"
#include "dsp56k/interpreter/operands.h"

namespace dsp56k {
namespace {
// MOVE X:/Y:(Rn + xxxx): memory, or that side's peripherals in the peripheral window (as
// every X and Y operand).
template <Instruction I, EMemArea Area>
inline void moveRnxxxx(DSP& dsp, TWord op) {
    const int32_t offset = fetchExtWordSigned(dsp);
    const TWord address = offsetAddress(dsp, getFieldValue<I, Field_RRR>(op), offset);
    const uint32_t code = getFieldValue<I, Field_DDDDDD>(op);
    if (getFieldValue<I, Field_W>(op))
        writeDDDDDD(dsp, code, readMemOrPeriph<I>(dsp, Area, address));
    else
        writeMemOrPeriph(dsp, Area, address, readDDDDDD(dsp, code));
}

// MOVE X:/Y:(Rn + xxx) with a 7-bit offset and a 4-bit data-register code.
template <Instruction I, EMemArea Area>
inline void moveRnxxx(DSP& dsp, TWord op) {
    const TWord address = offsetAddress(dsp, getFieldValue<I, Field_RRR>(op), getOffsetRnxxx(op));
    const uint32_t code = getFieldValue<I, Field_DDDD>(op);
    if (getFieldValue<I, Field_W>(op))
        writeDDDDD(dsp, code, readMemOrPeriph<I>(dsp, Area, address));
    else
        writeMemOrPeriph(dsp, Area, address, readDDDDD(dsp, code));
}

inline TWord readMovec(DSP& dsp, uint32_t code) { return dsp.regFile.readMovecRegister(code); }
inline void writeMovec(DSP& dsp, uint32_t code, TWord value) { dsp.regFile.writeMovecRegister(code, value); }

// P memory read of MOVE(M) and MOVEP: P has no peripherals, so the word is read
// wherever the address lies.
inline TWord readP(DSP& dsp, TWord address) { return dsp.memory.get(MemArea_P, address); }
}  // namespace

void op_Movex_Rnxxxx(DSP& dsp, TWord op) { moveRnxxxx<Movex_Rnxxxx, MemArea_X>(dsp, op); }
void op_Movey_Rnxxxx(DSP& dsp, TWord op) { moveRnxxxx<Movey_Rnxxxx, MemArea_Y>(dsp, op); }
void op_Movex_Rnxxx(DSP& dsp, TWord op) { moveRnxxx<Movex_Rnxxx, MemArea_X>(dsp, op); }
void op_Movey_Rnxxx(DSP& dsp, TWord op) { moveRnxxx<Movey_Rnxxx, MemArea_Y>(dsp, op); }

// MOVE(C) [X or Y]:ea,D1 / S1,[X or Y]:ea / #xxxx,D1
void op_Movec_ea(DSP& dsp, TWord op) {
    constexpr Instruction I = Movec_ea;
    const EMemArea area = memAreaFromS(op);
    const uint32_t code = getFieldValue<I, Field_DDDDD>(op);
    if (getFieldValue<I, Field_W>(op)) {
        writeMovec(dsp, code, readEa<I>(dsp, area, op));
    } else {
        const TWord value = readMovec(dsp, code);
        writeMemOrPeriph(dsp, area, effectiveAddress<I>(dsp, op), value);
    }
}

// MOVE(C) [X or Y]:aa,D1 / S1,[X or Y]:aa
void op_Movec_aa(DSP& dsp, TWord op) {
    constexpr Instruction I = Movec_aa;
    const EMemArea area = memAreaFromS(op);
    const uint32_t code = getFieldValue<I, Field_DDDDD>(op);
    const TWord address = getAaaaaa<I>(op);
    if (getFieldValue<I, Field_W>(op))
        writeMovec(dsp, code, readMem(dsp, area, address));
    else
        writeMem(dsp, area, address, readMovec(dsp, code));
}

// MOVE(C) S1,D2 / S2,D1
void op_Movec_S1D2(DSP& dsp, TWord op) {
    constexpr Instruction I = Movec_S1D2;
    const uint32_t control = getFieldValue<I, Field_DDDDD>(op);
    const uint32_t reg = getFieldValue<I, Field_eeeeee>(op);
    if (getFieldValue<I, Field_W>(op))
        writeMovec(dsp, control, readDDDDDD(dsp, reg));
    else
        writeDDDDDD(dsp, reg, readMovec(dsp, control));
}

// MOVE(C) #xx,D1
void op_Movec_xx(DSP& dsp, TWord op) {
    writeMovec(dsp, getFieldValue<Movec_xx, Field_DDDDD>(op), getFieldValue<Movec_xx, Field_iiiiiiii>(op));
}

// MOVE(M) S,P:ea / P:ea,D
void op_Movem_ea(DSP& dsp, TWord op) {
    constexpr Instruction I = Movem_ea;
    const uint32_t code = getFieldValue<I, Field_dddddd>(op);
    if (getFieldValue<I, Field_W>(op)) {
        const TWord value = isImmediateEa<I>(op) ? fetchExtWord(dsp) : readP(dsp, effectiveAddress<I>(dsp, op));
        writeDDDDDD(dsp, code, value);
    } else {
        const TWord value = readDDDDDD(dsp, code);
        dsp.writePMemory(effectiveAddress<I>(dsp, op), value);
    }
}

// MOVE(M) S,P:aa / P:aa,D
void op_Movem_aa(DSP& dsp, TWord op) {
    constexpr Instruction I = Movem_aa;
    const uint32_t code = getFieldValue<I, Field_dddddd>(op);
    const TWord address = getAaaaaa<I>(op);
    if (getFieldValue<I, Field_W>(op))
        writeDDDDDD(dsp, code, readP(dsp, address));
    else
        dsp.writePMemory(address, readDDDDDD(dsp, code));
}

// MOVEP [X or Y]:pp,[X or Y]:ea / [X or Y]:ea,[X or Y]:pp: the ea operand is memory, or that
// side's peripherals in the peripheral window (a move between two peripherals).
void op_Movep_ppea(DSP& dsp, TWord op) {
    constexpr Instruction I = Movep_ppea;
    const EMemArea periphArea = getFieldValue<I, Field_s>(op) ? MemArea_Y : MemArea_X;
    const EMemArea memArea = memAreaFromS(op);
    const TWord pp = getPpAddress<I>(op);
    if (getFieldValue<I, Field_W>(op)) {
        const TWord value = readEa<I>(dsp, memArea, op);
        writePeriph(dsp, periphArea, pp, value);
    } else {
        const TWord value = readPeriph<I>(dsp, periphArea, pp);
        writeMemOrPeriph(dsp, memArea, effectiveAddress<I>(dsp, op), value);
    }
}

namespace {
// MOVEP X:qq / Y:qq with [X or Y]:ea: the ea operand reaches memory, the peripherals of
// its side in the peripheral window, or the immediate word.
template <Instruction I, EMemArea PeriphArea>
inline void movepQqEa(DSP& dsp, TWord op) {
    const EMemArea memArea = memAreaFromS(op);
    const TWord qq = getQqAddress<I>(op);
    if (getFieldValue<I, Field_W>(op)) {
        writePeriph(dsp, PeriphArea, qq, readEa<I>(dsp, memArea, op));
    } else {
        const TWord value = readPeriph<I>(dsp, PeriphArea, qq);
        writeMemOrPeriph(dsp, memArea, effectiveAddress<I>(dsp, op), value);
    }
}

// MOVEP P:ea with a peripheral: W = 1 peripheral from P, W = 0 P from the peripheral.
template <Instruction I>
inline void movepP(DSP& dsp, TWord op, EMemArea periphArea, TWord periphAddress) {
    if (getFieldValue<I, Field_W>(op)) {
        const TWord value = isImmediateEa<I>(op) ? fetchExtWord(dsp) : readP(dsp, effectiveAddress<I>(dsp, op));
        writePeriph(dsp, periphArea, periphAddress, value);
    } else {
        const TWord value = readPeriph<I>(dsp, periphArea, periphAddress);
        dsp.writePMemory(effectiveAddress<I>(dsp, op), value);
    }
}

// MOVEP register with a peripheral: W = 1 register to peripheral, W = 0 the other way.
template <Instruction I>
inline void movepReg(DSP& dsp, TWord op, EMemArea periphArea, TWord periphAddress) {
    const uint32_t code = getFieldValue<I, Field_dddddd>(op);
    if (getFieldValue<I, Field_W>(op))
        writePeriph(dsp, periphArea, periphAddress, readDDDDDD(dsp, code));
    else
        writeDDDDDD(dsp, code, readPeriph<I>(dsp, periphArea, periphAddress));
}
}  // namespace

void op_Movep_Xqqea(DSP& dsp, TWord op) { movepQqEa<Movep_Xqqea, MemArea_X>(dsp, op); }
void op_Movep_Yqqea(DSP& dsp, TWord op) { movepQqEa<Movep_Yqqea, MemArea_Y>(dsp, op); }

void op_Movep_eapp(DSP& dsp, TWord op) {
    constexpr Instruction I = Movep_ppP;
    movepP<I>(dsp, op, getFieldValue<I, Field_s>(op) ? MemArea_Y : MemArea_X, getPpAddress<I>(op));
}

void op_Movep_eaqq(DSP& dsp, TWord op) {
    constexpr Instruction I = Movep_qqP;
    movepP<I>(dsp, op, memAreaFromS(op), getQqAddress<I>(op));
}

void op_Movep_Spp(DSP& dsp, TWord op) {
    constexpr Instruction I = Movep_Spp;
    movepReg<I>(dsp, op, getFieldValue<I, Field_s>(op) ? MemArea_Y : MemArea_X, getPpAddress<I>(op));
}

void op_Movep_SXqq(DSP& dsp, TWord op) { movepReg<Movep_SXqq>(dsp, op, MemArea_X, getQqAddress<Movep_SXqq>(op)); }
void op_Movep_SYqq(DSP& dsp, TWord op) { movepReg<Movep_SYqq>(dsp, op, MemArea_Y, getQqAddress<Movep_SYqq>(op)); }

// LRA Rn,D: D = Rn + address of this instruction
void op_Lra_Rn(DSP& dsp, TWord op) {
    const TWord rn = dsp.regs.r[getFieldValue<Lra_Rn, Field_RRR>(op)];
    writeDDDDD(dsp, getFieldValue<Lra_Rn, Field_ddddd>(op), mask24(uint64_t(rn) + dsp.pcCurrent));
}

// LRA xxxx,D: D = address of this instruction + displacement
void op_Lra_xxxx(DSP& dsp, TWord op) {
    const int32_t disp = fetchExtWordSigned(dsp);
    writeDDDDD(dsp, getFieldValue<Lra_xxxx, Field_ddddd>(op), relativeTarget(dsp, disp));
}

// LUA ea,D: the value Rn would have after the update of MM, Rn unchanged
void op_Lua_ea(DSP& dsp, TWord op) {
    constexpr Instruction I = Lua_ea;
    const uint32_t n = getFieldValue<I, Field_RRR>(op);
    const DspRegs& r = dsp.regs;
    const TWord rn = r.r[n], m = r.m[n], mask = r.moduloMask[n], size = r.moduloSize[n];
    TWord result;
    switch (getFieldValue<I, Field_MM>(op)) {
        case 0: result = aguSub(rn, r.n[n], m, mask, size); break;
        case 1: result = aguAdd(rn, r.n[n], m, mask, size); break;
        case 2: result = aguSub(rn, 1, m, mask, size); break;
        default: result = aguAdd(rn, 1, m, mask, size); break;
    }
    writeDDDDD(dsp, getFieldValue<I, Field_ddddd>(op), result);
}

// LUA (Rn + aa),D: Rn plus a 7-bit signed offset under Mn into R0-R7 or N0-N7
void op_Lua_Rn(DSP& dsp, TWord op) {
    constexpr Instruction I = Lua_Rn;
    const TWord result = offsetAddress(dsp, getFieldValue<I, Field_RRR>(op), getOffsetLuaRn(op));
    writeLuaDddd(dsp, getFieldValue<I, Field_dddd>(op), result);
}

// VSL is not implemented: it is reported and execution continues after it.
void op_Vsl(DSP& dsp, TWord) { dsp.errNotImplemented("VSL"); }
}  // namespace dsp56k
