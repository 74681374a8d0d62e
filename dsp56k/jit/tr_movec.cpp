// MOVE(C): the program-control registers (M0-M7, EP, VBA, SC, SZ, SR, OMR, SP, SSH, SSL, LA,
// LC) with X or Y memory, a register or an immediate; MOVE(M): a register with P memory.

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/translator_table.h"

namespace dsp56k {
// MOVE(C) [X or Y]:ea,D1 / S1,[X or Y]:ea / #xxxx,D1
void JitOps::op_Movec_ea(TWord op) {
    const EMemArea area = field<Movec_ea, Field_S>(op) ? MemArea_Y : MemArea_X;
    const uint32_t code = field<Movec_ea, Field_DDDDD>(op);
    const uint32_t mmm = field<Movec_ea, Field_MMM>(op), rrr = field<Movec_ea, Field_RRR>(op);
    DspValue v(m_block, true);
    if (field<Movec_ea, Field_W>(op)) {
        readEaOperand(v, mmm, rrr, area, Movec_ea);
        setControlReg(code, v);
    } else {
        getControlReg(v, code);
        writeEaOperand(mmm, rrr, area, v);
    }
}

// MOVE(C) [X or Y]:aa,D1 / S1,[X or Y]:aa: memory only
void JitOps::op_Movec_aa(TWord op) {
    const EMemArea area = field<Movec_aa, Field_S>(op) ? MemArea_Y : MemArea_X;
    const uint32_t code = field<Movec_aa, Field_DDDDD>(op);
    const uint32_t address = field<Movec_aa, Field_aaaaaa>(op);
    DspValue v(m_block);
    if (field<Movec_aa, Field_W>(op)) {
        m_block.mem().readDspMemory(v, area, address);
        setControlReg(code, v);
    } else {
        getControlReg(v, code);
        v.materialize();
        m_block.mem().writeDspMemory(area, address, v);
    }
}

// MOVE(C) S1,D2 / MOVE(C) S2,D1: between a program-control register and any register
void JitOps::op_Movec_S1D2(TWord op) {
    const uint32_t control = field<Movec_S1D2, Field_DDDDD>(op);
    const uint32_t reg = field<Movec_S1D2, Field_eeeeee>(op);
    DspValue v(m_block);
    if (field<Movec_S1D2, Field_W>(op)) {
        readDDDDDD(v, reg);
        setControlReg(control, v);
    } else {
        getControlReg(v, control);
        writeDDDDDD(reg, v);
    }
}

// MOVE(C) #xx,D1
void JitOps::op_Movec_xx(TWord op) {
    DspValue v(m_block, static_cast<int32_t>(field<Movec_xx, Field_iiiiiiii>(op)), DspValue::Immediate24);
    setControlReg(field<Movec_xx, Field_DDDDD>(op), v);
}

// MOVE(M) S,P:ea / P:ea,D
void JitOps::op_Movem_ea(TWord op) {
    const uint32_t code = field<Movem_ea, Field_dddddd>(op);
    const uint32_t mmm = field<Movem_ea, Field_MMM>(op), rrr = field<Movem_ea, Field_RRR>(op);
    if (field<Movem_ea, Field_W>(op)) {
        const bool alsoRead = code == 16 + rrr || code == 24 + rrr || instructionReads(Movem_ea, op, code);
        moveToDDDDDD(
            code, true, [&](DspValue& dst) { readPOperand(dst, mmm, rrr); }, alsoRead);
        return;
    }
    DspValue v(m_block, true);
    readDDDDDD(v, code);
    // the word written is Rn from before its update
    if (v.holdsDspReg(slot::r(rrr))) v.toTemp();
    DspValue address(m_block, true);
    effectiveAddress(address, mmm, rrr, true, false);
    writePMem(address, v);
}

// MOVE(M) S,P:aa / P:aa,D
void JitOps::op_Movem_aa(TWord op) {
    const uint32_t code = field<Movem_aa, Field_dddddd>(op);
    const uint32_t address = field<Movem_aa, Field_aaaaaa>(op);
    if (field<Movem_aa, Field_W>(op)) {
        moveToDDDDDD(
            code, true, [&](DspValue& dst) { m_block.mem().readDspMemory(dst, MemArea_P, address); },
            instructionReads(Movem_aa, op, code));
        return;
    }
    DspValue v(m_block);
    readDDDDDD(v, code);
    DspValue a(m_block, static_cast<int32_t>(address), DspValue::Immediate24);
    writePMem(a, v);
}

void registerMovecTranslators(TranslatorTable& t) {
    t.set(Movec_ea, &JitOps::op_Movec_ea);
    t.set(Movec_aa, &JitOps::op_Movec_aa);
    t.set(Movec_S1D2, &JitOps::op_Movec_S1D2);
    t.set(Movec_xx, &JitOps::op_Movec_xx);
    t.set(Movem_ea, &JitOps::op_Movem_ea);
    t.set(Movem_aa, &JitOps::op_Movem_aa);
}
}  // namespace dsp56k
