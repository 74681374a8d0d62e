// Shifts and rotates: the arithmetic shifts ASL and ASR of the whole 56-bit accumulator (one
// bit, an immediate count, a count in a register), the logical shifts LSL and LSR of D1 (the
// same three forms) and the one-bit rotates ROL and ROR of D1 through the carry.

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/translator_table.h"

namespace dsp56k {
namespace {
constexpr uint32_t g_pendingZNUE = ccr::Z | ccr::N | ccr::U | ccr::E;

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
    ccr_markDirty(d, g_pendingZNUE);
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
    ccr_markDirty(d, g_pendingZNUE);
}

// LSL: D1 shifted left, zeros in; C the last bit shifted out of bit 23 (0 for a count of 0 or
// of more than 24), Z and N from D1, V cleared. A register count is taken modulo 32.
void JitOps::alu_lsl(uint32_t acc, DspValue& count) {
    auto& a = m_asm;
    CcrClearScope scope(*this, ccr::C | ccr::V | ccr::Z | ccr::N);
    DspValue v(m_block);
    getALU1(v, acc);
    maskShiftCount(count, 31);
    if (count.isImmediate()) {
        const uint32_t k = count.imm24();
        count.release();
        if (k) a.shl(v.r64(), k);
    } else {
        RcxClaim rcx(m_block);
        loadShiftCount(a, count);
        a.shl(v.r64(), x86::cl);
    }
    ccr_bitFromValueBit(v.r64(), 24, SrBit_C);
    a.and_(v.r32(), 0xFFFFFF);
    ccr_z_fromEqual();
    ccr_n_fromBit23(v.r64());
    setALU1(acc, v);
}

// LSR: D1 shifted right, zeros in; C the last bit shifted out of bit 0. A register count is
// taken modulo 32.
void JitOps::alu_lsr(uint32_t acc, DspValue& count) {
    auto& a = m_asm;
    CcrClearScope scope(*this, ccr::C | ccr::V | ccr::Z | ccr::N);
    DspValue v(m_block);
    getALU1(v, acc);
    // the AND that ends getALU1 (or the one that masks the count) leaves the host carry clear:
    // the C of a count of 0
    maskShiftCount(count, 31);
    if (count.isImmediate()) {
        const uint32_t k = count.imm24();
        count.release();
        if (k) a.shr(v.r32(), k);
    } else {
        RcxClaim rcx(m_block);
        loadShiftCount(a, count);
        a.shr(v.r32(), x86::cl);
    }
    ccr_c_fromBelow();
    a.test(v.r32(), v.r32());
    ccr_z_fromEqual();
    ccr_n_fromBit23(v.r64());
    setALU1(acc, v);
}

// ---- ASL, ASR ----

void JitOps::op_Asl_D(TWord op) {
    const uint32_t d = field<Asl_D, Field_d>(op);
    alu_asl(d, d, nullptr, 1, true);
}

void JitOps::op_Asl_ii(TWord op) {
    alu_asl(field<Asl_ii, Field_S>(op), field<Asl_ii, Field_D>(op), nullptr, field<Asl_ii, Field_iiiiii>(op), true);
}

// The register forms use bits 5-0 of the count register.
void JitOps::op_Asl_S1S2D(TWord op) {
    DspValue count(m_block);
    read_sss(count, field<Asl_S1S2D, Field_sss>(op));
    maskShiftCount(count, 0x3F);
    if (count.isImmediate())
        alu_asl(field<Asl_S1S2D, Field_S>(op), field<Asl_S1S2D, Field_D>(op), nullptr, count.imm24(), true);
    else
        alu_asl(field<Asl_S1S2D, Field_S>(op), field<Asl_S1S2D, Field_D>(op), &count, 0, true);
}

void JitOps::op_Asr_D(TWord op) {
    const uint32_t d = field<Asr_D, Field_d>(op);
    alu_asr(d, d, nullptr, 1, true);
}

void JitOps::op_Asr_ii(TWord op) {
    alu_asr(field<Asr_ii, Field_S>(op), field<Asr_ii, Field_D>(op), nullptr, field<Asr_ii, Field_iiiiii>(op), true);
}

void JitOps::op_Asr_S1S2D(TWord op) {
    DspValue count(m_block);
    read_sss(count, field<Asr_S1S2D, Field_sss>(op));
    maskShiftCount(count, 0x3F);
    if (count.isImmediate())
        alu_asr(field<Asr_S1S2D, Field_S>(op), field<Asr_S1S2D, Field_D>(op), nullptr, count.imm24(), true);
    else
        alu_asr(field<Asr_S1S2D, Field_S>(op), field<Asr_S1S2D, Field_D>(op), &count, 0, true);
}

// ---- LSL, LSR ----

void JitOps::op_Lsl_D(TWord op) {
    DspValue one(m_block, 1, DspValue::Immediate24);
    alu_lsl(field<Lsl_D, Field_D>(op), one);
}

void JitOps::op_Lsl_ii(TWord op) {
    DspValue k(m_block, static_cast<int32_t>(field<Lsl_ii, Field_iiiii>(op)), DspValue::Immediate24);
    alu_lsl(field<Lsl_ii, Field_D>(op), k);
}

void JitOps::op_Lsl_SD(TWord op) {
    DspValue count(m_block);
    read_sss(count, field<Lsl_SD, Field_sss>(op));
    alu_lsl(field<Lsl_SD, Field_D>(op), count);
}

void JitOps::op_Lsr_D(TWord op) {
    DspValue one(m_block, 1, DspValue::Immediate24);
    alu_lsr(field<Lsr_D, Field_D>(op), one);
}

void JitOps::op_Lsr_ii(TWord op) {
    DspValue k(m_block, static_cast<int32_t>(field<Lsr_ii, Field_iiiii>(op)), DspValue::Immediate24);
    alu_lsr(field<Lsr_ii, Field_D>(op), k);
}

void JitOps::op_Lsr_SD(TWord op) {
    DspValue count(m_block);
    read_sss(count, field<Lsr_SD, Field_sss>(op));
    alu_lsr(field<Lsr_SD, Field_D>(op), count);
}

// ---- ROL, ROR: D1 through the carry ----

void JitOps::op_Rol(TWord op) {
    auto& a = m_asm;
    const uint32_t d = field<Rol, Field_d>(op);
    DspValue v(m_block);
    getALU1(v, d);
    ScratchReg c(m_block);
    ccr_getC(c.r64());
    CcrClearScope scope(*this, ccr::C | ccr::V | ccr::Z | ccr::N);
    ccr_bitFromValueBit(v.r64(), 23, SrBit_C);
    a.shl(v.r32(), 1);
    ccr_n_fromBit23(v.r64());
    a.or_(v.r32(), c.r32());
    a.and_(v.r32(), 0xFFFFFF);
    ccr_z_fromEqual();
    setALU1(d, v);
}

void JitOps::op_Ror(TWord op) {
    auto& a = m_asm;
    const uint32_t d = field<Ror, Field_d>(op);
    DspValue v(m_block);
    getALU1(v, d);
    ScratchReg c(m_block);
    ccr_getC(c.r64());
    CcrClearScope scope(*this, ccr::C | ccr::V | ccr::Z | ccr::N);
    ccr_bitFromValueBit(v.r64(), 0, SrBit_C);
    a.shr(v.r32(), 1);
    a.shl(c.r32(), 23);
    a.or_(v.r32(), c.r32());
    ccr_z_fromEqual();
    ccr_n_fromBit23(v.r64());
    setALU1(d, v);
}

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
