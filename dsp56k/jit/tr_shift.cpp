// Shifts and rotates: the arithmetic shifts ASL and ASR of the whole 56-bit accumulator (one
// bit, an immediate count, a count in a register), the logical shifts LSL and LSR of D1 (the
// same three forms) and the one-bit rotates ROL and ROR of D1 through the carry.

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/translator_table.h"

namespace dsp56k {
namespace {
// ecx = the count (a 24-bit register or an immediate); the value is released.
void loadShiftCount(JitEmitter& a, DspValue& count) {
    if (count.isImmediate())
        a.mov(x86::ecx, count.imm24());
    else
        a.mov(x86::ecx, count.r32());
    count.release();
}
}  // namespace

// A register shift count reduced to its low bits (an immediate stays an immediate).
void JitOps::maskShiftCount(DspValue& count, uint32_t mask) {
    if (count.isImmediate()) {
        count.setImm24(static_cast<int32_t>(count.imm24() & mask));
        return;
    }
    if (!count.isTemp()) count.toTemp();
    m_asm.and_(count.r32(), mask);
}

// D = S shifted left by the count (countReg: a value of 0 to 63; else the immediate count).
// C is the last bit shifted out (0 for a count of 0); V (with L) is set when bit 55 changed at
// any time during the shift: shifting the result back must give the operand.
void JitOps::alu_asl(uint32_t src, uint32_t dst, DspValue* countReg, uint32_t count, bool setC) {
    auto& a = m_asm;
    AluRegHandle dh(m_block, dst, src == dst, true);
    const x86::Gpq d = dh.get();
    {
        // rcx is given back before the condition codes are marked: their computation may
        // claim it
        LazyRcxClaim rcx(m_block);
        if (countReg) {
            rcx.acquire();
            loadShiftCount(a, *countReg);
        }
        CcrClearScope scope(*this, setC ? (ccr::C | ccr::V) : ccr::V);
        if (src != dst) m_dspRegFile.getALU(d, src);
        ScratchReg t(m_block);
        a.mov(t.r64(), d);
        if (countReg)
            a.sal(d, x86::cl);
        else if (count)
            a.sal(d, count);
        if (setC) ccr_c_fromBelow();
        m_dspRegFile.regSR(DspRegFile::ReadWrite);
        RaxClaim rax(m_block);
        a.mov(x86::rax, d);
        if (countReg)
            a.sar(x86::rax, x86::cl);
        else if (count)
            a.sar(x86::rax, count);
        a.cmp(t.r64(), x86::rax);
        a.setne(x86::al);
        ccr_vl_fromByte(x86::al);
    }
    // saturation mode: the V of the shift stays, the saturation table may add to it
    ccr_markDirty(d, ccr::ZNUE);
}

// D = S shifted right arithmetically (countReg: a value of 0 to 63; else the immediate
// count). C is the last bit shifted out (0 for a count of 0), V is 0.
void JitOps::alu_asr(uint32_t src, uint32_t dst, DspValue* countReg, uint32_t count, bool setC) {
    auto& a = m_asm;
    AluRegHandle dh(m_block, dst, src == dst, true);
    const x86::Gpq d = dh.get();
    if (src != dst) m_dspRegFile.getALU(d, src);
    {
        LazyRcxClaim rcx(m_block);
        if (countReg) {
            rcx.acquire();
            loadShiftCount(a, *countReg);
        }
        CcrClearScope scope(*this, setC ? (ccr::C | ccr::V) : ccr::V);
        if (countReg)
            a.sar(d, x86::cl);
        else if (count)
            a.sar(d, count);
        if (setC) ccr_bitFromValueBit(d, 7, SrBit_C);
        maskAlu(d);
    }
    ccr_markDirty(d, ccr::ZNUE);
}

// LSL / LSR: D1 shifted, zeros in; C the last bit shifted out (0 for a count of 0, and for LSL
// of more than 24), Z and N from D1, V cleared. A register count is taken modulo 32.
void JitOps::alu_shiftD1(uint32_t acc, DspValue& count, bool left) {
    auto& a = m_asm;
    CcrClearScope scope(*this, ccr::C | ccr::V | ccr::Z | ccr::N);
    DspValue v(m_block);
    getALU1(v, acc);
    // LSL shifts the 64-bit register, so that the last bit out is bit 24; LSR shifts 32 bits and
    // takes the host carry, which the AND that ends getALU1 (or the one that masks the count)
    // leaves clear for a count of 0
    maskShiftCount(count, 31);
    if (count.isImmediate()) {
        const uint32_t k = count.imm24();
        count.release();
        if (k) left ? a.shl(v.r64(), k) : a.shr(v.r32(), k);
    } else {
        RcxClaim rcx(m_block);
        loadShiftCount(a, count);
        left ? a.shl(v.r64(), x86::cl) : a.shr(v.r32(), x86::cl);
    }
    if (left) {
        ccr_bitFromValueBit(v.r64(), 24, SrBit_C);
        a.and_(v.r32(), 0xFFFFFF);
    } else {
        ccr_c_fromBelow();
        a.test(v.r32(), v.r32());
    }
    ccr_z_fromEqual();
    ccr_n_fromBit23(v.r64());
    setALU1(acc, v);
}

void JitOps::alu_lsl(uint32_t acc, DspValue& count) { alu_shiftD1(acc, count, true); }
void JitOps::alu_lsr(uint32_t acc, DspValue& count) { alu_shiftD1(acc, count, false); }

// ---- ASL, ASR, LSL, LSR: the one-bit, immediate and register forms ----
// (the ASR forms place their fields as the ASL forms, the LSR forms as the LSL forms)

void JitOps::alu_arithmeticShift(TWord op, bool left, ShiftForm form) {
    uint32_t src, dst, count = 1;
    DspValue reg(m_block);
    DspValue* countReg = nullptr;
    switch (form) {
        case ShiftForm::One: src = dst = field<Asl_D, Field_d>(op); break;
        case ShiftForm::Immediate:
            src = field<Asl_ii, Field_S>(op);
            dst = field<Asl_ii, Field_D>(op);
            count = field<Asl_ii, Field_iiiiii>(op);
            break;
        default:
            // the register forms use bits 5-0 of the count register
            src = field<Asl_S1S2D, Field_S>(op);
            dst = field<Asl_S1S2D, Field_D>(op);
            read_sss(reg, field<Asl_S1S2D, Field_sss>(op));
            maskShiftCount(reg, 0x3F);
            if (reg.isImmediate())
                count = reg.imm24();
            else
                countReg = &reg;
            break;
    }
    if (left)
        alu_asl(src, dst, countReg, count, true);
    else
        alu_asr(src, dst, countReg, count, true);
}

void JitOps::alu_logicalShift(TWord op, bool left, ShiftForm form) {
    DspValue count(m_block);
    uint32_t d;
    switch (form) {
        case ShiftForm::One:
            d = field<Lsl_D, Field_D>(op);
            count.setImm24(1);
            break;
        case ShiftForm::Immediate:
            d = field<Lsl_ii, Field_D>(op);
            count.setImm24(static_cast<int32_t>(field<Lsl_ii, Field_iiiii>(op)));
            break;
        default:
            d = field<Lsl_SD, Field_D>(op);
            read_sss(count, field<Lsl_SD, Field_sss>(op));
            break;
    }
    if (left)
        alu_lsl(d, count);
    else
        alu_lsr(d, count);
}

void JitOps::op_Asl_D(TWord op) { alu_arithmeticShift(op, true, ShiftForm::One); }
void JitOps::op_Asl_ii(TWord op) { alu_arithmeticShift(op, true, ShiftForm::Immediate); }
void JitOps::op_Asl_S1S2D(TWord op) { alu_arithmeticShift(op, true, ShiftForm::Register); }
void JitOps::op_Asr_D(TWord op) { alu_arithmeticShift(op, false, ShiftForm::One); }
void JitOps::op_Asr_ii(TWord op) { alu_arithmeticShift(op, false, ShiftForm::Immediate); }
void JitOps::op_Asr_S1S2D(TWord op) { alu_arithmeticShift(op, false, ShiftForm::Register); }
void JitOps::op_Lsl_D(TWord op) { alu_logicalShift(op, true, ShiftForm::One); }
void JitOps::op_Lsl_ii(TWord op) { alu_logicalShift(op, true, ShiftForm::Immediate); }
void JitOps::op_Lsl_SD(TWord op) { alu_logicalShift(op, true, ShiftForm::Register); }
void JitOps::op_Lsr_D(TWord op) { alu_logicalShift(op, false, ShiftForm::One); }
void JitOps::op_Lsr_ii(TWord op) { alu_logicalShift(op, false, ShiftForm::Immediate); }
void JitOps::op_Lsr_SD(TWord op) { alu_logicalShift(op, false, ShiftForm::Register); }

// ---- ROL, ROR: D1 through the carry ----

// ROL: C = bit 23, the old C into bit 0; ROR: C = bit 0, the old C into bit 23.
void JitOps::alu_rotate(uint32_t acc, bool left) {
    auto& a = m_asm;
    DspValue v(m_block);
    getALU1(v, acc);
    ScratchReg c(m_block);
    ccr_getC(c.r64());
    CcrClearScope scope(*this, ccr::C | ccr::V | ccr::Z | ccr::N);
    ccr_bitFromValueBit(v.r64(), left ? 23 : 0, SrBit_C);
    if (left) {
        a.shl(v.r32(), 1);
        a.or_(v.r32(), c.r32());
        a.and_(v.r32(), 0xFFFFFF);
    } else {
        a.shr(v.r32(), 1);
        a.shl(c.r32(), 23);
        a.or_(v.r32(), c.r32());
    }
    ccr_z_fromEqual();
    ccr_n_fromBit23(v.r64());
    setALU1(acc, v);
}

void JitOps::op_Rol(TWord op) { alu_rotate(field<Rol, Field_d>(op), true); }
void JitOps::op_Ror(TWord op) { alu_rotate(field<Ror, Field_d>(op), false); }

void registerShiftTranslators(TranslatorTable& t) {
    t.set(Asl_D, &JitOps::op_Asl_D);
    t.set(Asl_ii, &JitOps::op_Asl_ii);
    t.set(Asl_S1S2D, &JitOps::op_Asl_S1S2D);
    t.set(Asr_D, &JitOps::op_Asr_D);
    t.set(Asr_ii, &JitOps::op_Asr_ii);
    t.set(Asr_S1S2D, &JitOps::op_Asr_S1S2D);
    t.set(Lsl_D, &JitOps::op_Lsl_D);
    t.set(Lsl_ii, &JitOps::op_Lsl_ii);
    t.set(Lsl_SD, &JitOps::op_Lsl_SD);
    t.set(Lsr_D, &JitOps::op_Lsr_D);
    t.set(Lsr_ii, &JitOps::op_Lsr_ii);
    t.set(Lsr_SD, &JitOps::op_Lsr_SD);
    t.set(Rol, &JitOps::op_Rol);
    t.set(Ror, &JitOps::op_Ror);
}
}  // namespace dsp56k
