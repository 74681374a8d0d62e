// Add and subtract: ADD, SUB (register, #xx and #xxxx forms), ADC, SBC, ADDL, ADDR, SUBL, SUBR,
// INC, DEC, NEG and ABS.
//
// The accumulators live left-aligned in 64-bit host registers, so one host add or subtract is
// the 56-bit operation and the host carry and overflow flags are the DSP's C and V. Z, N, U and
// E are left pending on the result (the lazy condition codes); in saturation mode the result
// is limited by the saturation table and V reports the overflow or the limiting.

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/translator_table.h"

namespace dsp56k {
namespace {
// one LSB of D0 in the host form
constexpr int32_t g_lsb = 0x100;

// The 24-bit extension word in accumulator form (sign-extended, at D1).
int64_t extensionWordAsAccumulator(TWord w) { return static_cast<int64_t>(signExtend24(w & 0xFFFFFF)) << 32; }
}  // namespace

// ---- shared bodies ----

void JitOps::alu_addSub(uint32_t acc, const x86::Gp& operand, bool subtract) {
    auto& a = m_asm;
    AluRegHandle d(m_block, acc, true, true);
    const x86::Gpq r = d.get();
    const x86::Gpq s = x86::gpq(operand.id());
    if (m_disableCcrUpdates) {
        subtract ? a.sub(r, s) : a.add(r, s);
        if (isSaturationModeOp()) alu_saturate48(r);
        return;
    }
    {
        CcrClearScope scope(*this, ccr::C | ccr::V);
        subtract ? a.sub(r, s) : a.add(r, s);
        ccr_c_update_vl_ifOverflow();
    }
    // saturation mode: V from the overflow stays, the saturation table may add it
    ccr_markDirty(r, ccr::ZNUE);
}

void JitOps::alu_add(uint32_t acc, const x86::Gp& operand) { alu_addSub(acc, operand, false); }
void JitOps::alu_sub(uint32_t acc, const x86::Gp& operand) { alu_addSub(acc, operand, true); }

void JitOps::alu_addShortImm(uint32_t acc, uint32_t value, bool subtract) {
    ScratchReg t(m_block);
    m_asm.mov(t.r64(), asmjit::imm(static_cast<uint64_t>(value & 0x3F) << 32));
    alu_addSub(acc, t.r64(), subtract);
}

void JitOps::alu_addSubLong(uint32_t acc, TWord word, bool subtract) {
    ScratchReg t(m_block);
    m_asm.mov(t.r64(), asmjit::imm(extensionWordAsAccumulator(word)));
    alu_addSub(acc, t.r64(), subtract);
}

// ADC / SBC: the carry enters at DSP bit 0 (host bit 8). For ADC the source's low byte is set
// to all ones, so that an incoming host carry ripples into bit 8 and no carry leaves the low
// byte without it; for SBC the borrow ripples through the zero low bytes of both operands.
void JitOps::alu_adcSbc(uint32_t acc, uint32_t j, bool subtract) {
    auto& a = m_asm;
    DspValue s = getJJJ(2 + (j & 1), acc ^ 1);
    m_ccrRead |= ccr::C;
    ccr_computeDirty(ccr::C);
    AluRegHandle d(m_block, acc, true, true);
    const x86::Gpq r = d.get();
    {
        ScratchReg c(m_block);
        a.mov(c.r32(), m_dspRegFile.regSR(DspRegFile::Read));
        CcrClearScope scope(*this, ccr::C | ccr::V);
        if (!subtract) a.or_(x86::gpb(s.reg().id()), 0xFF);
        a.bt(c.r32(), 0);
        subtract ? a.sbb(r, s.r64()) : a.adc(r, s.r64());
        ccr_c_update_vl_ifOverflow();
        maskAlu(r);
    }
    s.release();
    ccr_markDirty(r, ccr::ZNUE);
}

// ADDL / SUBL: D = 2 x D +/- S (S the other accumulator). V also when the doubling changes the
// sign bit.
void JitOps::alu_doubledAddSub(uint32_t acc, bool subtract) {
    auto& a = m_asm;
    DspValue s(m_block, slot::alu(acc ^ 1), true, false);
    AluRegHandle d(m_block, acc, true, true);
    const x86::Gpq r = d.get();
    {
        CcrClearScope scope(*this, ccr::C | ccr::V);
        ScratchReg v(m_block);
        a.sal(r, 1);
        a.seto(v.r8());
        subtract ? a.sub(r, s.r64()) : a.add(r, s.r64());
        {
            RaxClaim rax(m_block);
            a.seto(x86::al);
            ccr_c_fromBelow();
            a.or_(v.r8(), x86::al);
        }
        ccr_vl_fromByte(v.r64());
    }
    s.release();
    ccr_markDirty(r, ccr::ZNUE);
}

// ADDR / SUBR: D = D / 2 +/- S (S the other accumulator).
void JitOps::alu_halvedAddSub(uint32_t acc, bool subtract) {
    auto& a = m_asm;
    DspValue s(m_block, slot::alu(acc ^ 1), true, false);
    AluRegHandle d(m_block, acc, true, true);
    const x86::Gpq r = d.get();
    a.sar(r, 1);
    maskAlu(r);
    {
        CcrClearScope scope(*this, ccr::C | ccr::V);
        subtract ? a.sub(r, s.r64()) : a.add(r, s.r64());
        ccr_c_update_vl_ifOverflow();
    }
    s.release();
    ccr_markDirty(r, ccr::ZNUE);
}

void JitOps::alu_abs(const x86::Gp& value) {
    auto& a = m_asm;
    const x86::Gpq v = x86::gpq(value.id());
    RaxClaim rax(m_block);
    a.mov(x86::rax, v);
    a.neg(v);
    a.cmovl(v, x86::rax);
}

// NEG and ABS: V (with L) when the result is the most negative value; C is kept.
void JitOps::alu_negAbs(uint32_t acc, bool absolute) {
    AluRegHandle d(m_block, acc, true, true);
    const x86::Gpq r = d.get();
    if (absolute)
        alu_abs(r);
    else
        m_asm.neg(r);
    ccr_v_ifMostNegative(r);
    ccr_markDirty(r, ccr::ZNUE);
}

// ---- translators ----

void JitOps::op_Add_SD(TWord op) {
    const uint32_t d = field<Add_SD, Field_d>(op);
    DspValue s = getJJJ(field<Add_SD, Field_JJJ>(op), d ^ 1);
    alu_add(d, s.r64());
}

void JitOps::op_Add_xx(TWord op) {
    alu_addShortImm(field<Add_xx, Field_d>(op), field<Add_xx, Field_iiiiii>(op), false);
}

void JitOps::op_Add_xxxx(TWord op) { alu_addSubLong(field<Add_xxxx, Field_d>(op), fetchExtWord(), false); }

void JitOps::op_Sub_SD(TWord op) {
    const uint32_t d = field<Sub_SD, Field_d>(op);
    DspValue s = getJJJ(field<Sub_SD, Field_JJJ>(op), d ^ 1);
    alu_sub(d, s.r64());
}

void JitOps::op_Sub_xx(TWord op) { alu_addShortImm(field<Sub_xx, Field_d>(op), field<Sub_xx, Field_iiiiii>(op), true); }

void JitOps::op_Sub_xxxx(TWord op) { alu_addSubLong(field<Sub_xxxx, Field_d>(op), fetchExtWord(), true); }

void JitOps::op_Adc(TWord op) { alu_adcSbc(field<Adc, Field_d>(op), field<Adc, Field_J>(op), false); }
void JitOps::op_Sbc(TWord op) { alu_adcSbc(field<Sbc, Field_d>(op), field<Sbc, Field_J>(op), true); }

void JitOps::op_Addl(TWord op) { alu_doubledAddSub(field<Addl, Field_d>(op), false); }
void JitOps::op_Subl(TWord op) { alu_doubledAddSub(field<Subl, Field_d>(op), true); }
void JitOps::op_Addr(TWord op) { alu_halvedAddSub(field<Addr, Field_d>(op), false); }
void JitOps::op_Subr(TWord op) { alu_halvedAddSub(field<Subr, Field_d>(op), true); }

void JitOps::op_Inc(TWord op) {
    ScratchReg one(m_block);
    m_asm.mov(one.r32(), g_lsb);
    alu_add(field<Inc, Field_d>(op), one.r64());
}

void JitOps::op_Dec(TWord op) {
    ScratchReg one(m_block);
    m_asm.mov(one.r32(), g_lsb);
    alu_sub(field<Dec, Field_d>(op), one.r64());
}

void JitOps::op_Neg(TWord op) { alu_negAbs(field<Neg, Field_d>(op), false); }
void JitOps::op_Abs(TWord op) { alu_negAbs(field<Abs, Field_d>(op), true); }

void registerArithmeticTranslators(TranslatorTable& t) {
    t.set(Add_SD, &JitOps::op_Add_SD);
    t.set(Add_xx, &JitOps::op_Add_xx);
    t.set(Add_xxxx, &JitOps::op_Add_xxxx);
    t.set(Sub_SD, &JitOps::op_Sub_SD);
    t.set(Sub_xx, &JitOps::op_Sub_xx);
    t.set(Sub_xxxx, &JitOps::op_Sub_xxxx);
    t.set(Adc, &JitOps::op_Adc);
    t.set(Sbc, &JitOps::op_Sbc);
    t.set(Addl, &JitOps::op_Addl);
    t.set(Subl, &JitOps::op_Subl);
    t.set(Addr, &JitOps::op_Addr);
    t.set(Subr, &JitOps::op_Subr);
    t.set(Inc, &JitOps::op_Inc);
    t.set(Dec, &JitOps::op_Dec);
    t.set(Neg, &JitOps::op_Neg);
    t.set(Abs, &JitOps::op_Abs);
}
}  // namespace dsp56k
