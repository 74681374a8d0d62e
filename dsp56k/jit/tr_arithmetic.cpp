// Add, subtract, compare, clear, test and transfer.

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/translator_table.h"

namespace dsp56k {
namespace {
constexpr uint32_t g_pendingZNUE = ccr::Z | ccr::N | ccr::U | ccr::E;
}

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
    if (!isSaturationModeOp()) {
        CcrClearScope scope(*this, ccr::C | ccr::V);
        subtract ? a.sub(r, s) : a.add(r, s);
        ccr_c_update_vl_ifOverflow();
        ccr_markDirty(r, g_pendingZNUE);
        return;
    }
    // Saturation mode: a result beyond the 56-bit range has the wrong sign, so it is limited
    // by the true sign (the opposite of the stored one), with V and L.
    PoolTempReg overflow(m_block);
    {
        CcrClearScope scope(*this, ccr::C | ccr::V);
        subtract ? a.sub(r, s) : a.add(r, s);
        a.seto(x86::gpb(overflow.reg().id()));
        ccr_c_update_vl_ifOverflow();
    }
    ccr_markDirty(r, g_pendingZNUE);
    alu_saturateOverflowed(r, overflow.reg());
}

void JitOps::alu_add(uint32_t acc, const x86::Gp& operand) { alu_addSub(acc, operand, false); }
void JitOps::alu_sub(uint32_t acc, const x86::Gp& operand) { alu_addSub(acc, operand, true); }

void JitOps::alu_addShortImm(uint32_t acc, uint32_t value, bool subtract) {
    ScratchReg t(m_block);
    m_asm.mov(t.r64(), asmjit::imm(static_cast<uint64_t>(value & 0x3F) << 32));
    alu_addSub(acc, t.r64(), subtract);
}

void JitOps::alu_abs(const x86::Gp& value) {
    auto& a = m_asm;
    const x86::Gpq v = x86::gpq(value.id());
    RaxClaim rax(m_block);
    a.mov(x86::rax, v);
    a.neg(v);
    a.cmovl(v, x86::rax);
}

void JitOps::alu_cmp(uint32_t acc, const x86::Gp& operand, bool magnitude) {
    auto& a = m_asm;
    AluValueGuard c(m_block, acc, true);
    const x86::Gpq s = x86::gpq(operand.id());
    if (magnitude) {
        alu_abs(c.get());
        alu_abs(s);
    }
    {
        CcrClearScope scope(*this, ccr::C | ccr::V);
        a.sub(c.get(), s);
        if (magnitude)
            ccr_bitFromHostCond(SrBit_C, 2);
        else
            ccr_c_update_vl_ifOverflow();
    }
    ccr_markDirty(c.get(), g_pendingZNUE);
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

void JitOps::op_Add_xxxx(TWord op) {
    ScratchReg t(m_block);
    m_asm.mov(t.r64(), asmjit::imm(static_cast<int64_t>(signExtend24(fetchExtWord())) << 32));
    alu_add(field<Add_xxxx, Field_d>(op), t.r64());
}

void JitOps::op_Sub_SD(TWord op) {
    const uint32_t d = field<Sub_SD, Field_d>(op);
    DspValue s = getJJJ(field<Sub_SD, Field_JJJ>(op), d ^ 1);
    alu_sub(d, s.r64());
}

void JitOps::op_Sub_xx(TWord op) { alu_addShortImm(field<Sub_xx, Field_d>(op), field<Sub_xx, Field_iiiiii>(op), true); }

void JitOps::op_Sub_xxxx(TWord op) {
    ScratchReg t(m_block);
    m_asm.mov(t.r64(), asmjit::imm(static_cast<int64_t>(signExtend24(fetchExtWord())) << 32));
    alu_sub(field<Sub_xxxx, Field_d>(op), t.r64());
}

void JitOps::op_Cmp_S1S2(TWord op) {
    const uint32_t d = field<Cmp_S1S2, Field_d>(op);
    DspValue s = getJJJ(field<Cmp_S1S2, Field_JJJ>(op), d ^ 1);
    alu_cmp(d, s.r64(), false);
}

void JitOps::op_Cmp_xxS2(TWord op) {
    ScratchReg t(m_block);
    m_asm.mov(t.r64(), asmjit::imm(static_cast<uint64_t>(field<Cmp_xxS2, Field_iiiiii>(op)) << 32));
    alu_cmp(field<Cmp_xxS2, Field_d>(op), t.r64(), false);
}

void JitOps::op_Cmp_xxxxS2(TWord op) {
    ScratchReg t(m_block);
    m_asm.mov(t.r64(), asmjit::imm(static_cast<int64_t>(signExtend24(fetchExtWord())) << 32));
    alu_cmp(field<Cmp_xxxxS2, Field_d>(op), t.r64(), false);
}

void JitOps::op_Cmpm_S1S2(TWord op) {
    const uint32_t d = field<Cmpm_S1S2, Field_d>(op);
    DspValue s = getJJJ(field<Cmpm_S1S2, Field_JJJ>(op), d ^ 1);
    ScratchReg t(m_block);
    m_asm.mov(t.r64(), s.r64());
    s.release();
    alu_cmp(d, t.r64(), true);
}

void JitOps::op_Clr(TWord op) {
    m_dspRegFile.clearALU(field<Clr, Field_d>(op));
    ccr_clearBits(ccr::V | ccr::N | ccr::E);
    ccr_setBits(ccr::Z | ccr::U);
}

void JitOps::op_Tst(TWord op) {
    DspValue v(m_block, slot::alu(field<Tst, Field_d>(op)), true, false);
    ccr_markDirty(v.r64(), g_pendingZNUE);
    ccr_clearBits(ccr::V);
}

void JitOps::op_Tfr(TWord op) {
    const uint32_t d = field<Tfr, Field_d>(op);
    AluRegHandle h(m_block, d, false, true);
    readJJJ(h.get(), field<Tfr, Field_JJJ>(op), d ^ 1);
}

void JitOps::op_Nop(TWord) {}

// ---- Tcc: one condition, one or two conditional moves ----

void JitOps::op_Tcc_S1D1(TWord op) {
    const uint32_t d = field<Tcc_S1D1, Field_d>(op);
    DspValue s = getJJJ(field<Tcc_S1D1, Field_JJJ>(op), d ^ 1);
    AluRegHandle h(m_block, d, true, true);
    const x86::Gpq r = h.get();
    const uint32_t c = hostConditionFor(conditionField(Tcc_S1D1, op));
    m_asm.cmov(static_cast<x86::CondCode>(c), r, s.r64());
}

void JitOps::op_Tcc_S1D1S2D2(TWord op) {
    const uint32_t d = field<Tcc_S1D1S2D2, Field_d>(op);
    DspValue s = getJJJ(field<Tcc_S1D1S2D2, Field_JJJ>(op), d ^ 1);
    AluRegHandle h(m_block, d, true, true);
    const x86::Gpq r = h.get();
    DspValue src(m_block, slot::r(field<Tcc_S1D1S2D2, Field_ttt>(op)), true, false);
    DspValue dst(m_block, slot::r(field<Tcc_S1D1S2D2, Field_TTT>(op)), true, true);
    const uint32_t c = hostConditionFor(conditionField(Tcc_S1D1S2D2, op));
    m_asm.cmov(static_cast<x86::CondCode>(c), r, s.r64());
    m_asm.cmov(static_cast<x86::CondCode>(c), dst.r32(), src.r32());
}

void JitOps::op_Tcc_S2D2(TWord op) {
    const uint32_t ttt = field<Tcc_S2D2, Field_ttt>(op), tt = field<Tcc_S2D2, Field_TTT>(op);
    if (ttt == tt) return;
    DspValue src(m_block, slot::r(ttt), true, false);
    DspValue dst(m_block, slot::r(tt), true, true);
    const uint32_t c = hostConditionFor(conditionField(Tcc_S2D2, op));
    m_asm.cmov(static_cast<x86::CondCode>(c), dst.r32(), src.r32());
}

void registerArithmeticTranslators(TranslatorTable& t) {
    t.set(Add_SD, &JitOps::op_Add_SD);
    t.set(Add_xx, &JitOps::op_Add_xx);
    t.set(Add_xxxx, &JitOps::op_Add_xxxx);
    t.set(Sub_SD, &JitOps::op_Sub_SD);
    t.set(Sub_xx, &JitOps::op_Sub_xx);
    t.set(Sub_xxxx, &JitOps::op_Sub_xxxx);
    t.set(Cmp_S1S2, &JitOps::op_Cmp_S1S2);
    t.set(Cmp_xxS2, &JitOps::op_Cmp_xxS2);
    t.set(Cmp_xxxxS2, &JitOps::op_Cmp_xxxxS2);
    t.set(Cmpm_S1S2, &JitOps::op_Cmpm_S1S2);
    t.set(Clr, &JitOps::op_Clr);
    t.set(Tst, &JitOps::op_Tst);
    t.set(Tfr, &JitOps::op_Tfr);
    t.set(Nop, &JitOps::op_Nop);
    t.set(Tcc_S1D1, &JitOps::op_Tcc_S1D1);
    t.set(Tcc_S1D1S2D2, &JitOps::op_Tcc_S1D1S2D2);
    t.set(Tcc_S2D2, &JitOps::op_Tcc_S2D2);
}
}  // namespace dsp56k
