// Compares and tests: CMP (register, #xx and #xxxx forms), CMPM, CMPU, TST, MAX and MAXM. None
// of them changes the compared accumulator (MAX and MAXM may replace B).

#include "dsp56k/core/types.h"
#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/translator_table.h"

namespace dsp56k {
// S2 - S1 into a copy of the accumulator: C the borrow, V (with L) the overflow, the other bits
// pending from the difference. The magnitude form (CMPM) compares |S2| with |S1|: C is the
// unsigned borrow, V is 0.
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
            ccr_c_fromBelow();
        else
            ccr_c_update_vl_ifOverflow();
    }
    ccr_markDirty(c.get(), ccr::ZNUE);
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
    // the magnitude is taken in place: a copy, so that no cached register changes
    ScratchReg t(m_block);
    m_asm.mov(t.r64(), s.r64());
    s.release();
    alu_cmp(d, t.r64(), true);
}

// CMPU: the 48 bits D1:D0 of the accumulator against those of the operand (the other
// accumulator, or X0, Y0, X1, Y1 in the D1 position), unsigned. Z = equal, C = N = below,
// V = 0; U, E and L keep their values. Codes 1-3 name no register and compare with the value
// the core reads for them.
void JitOps::op_Cmpu_S1S2(TWord op) {
    auto& a = m_asm;
    const uint32_t d = field<Cmpu_S1S2, Field_d>(op);
    const uint32_t ggg = field<Cmpu_S1S2, Field_ggg>(op);
    ScratchReg r(m_block);
    if (ggg == 0 || ggg >= 4) {
        DspValue s = getJJJ(ggg, d ^ 1);
        a.mov(r.r64(), s.r64());
        a.shl(r.r64(), 8);
    } else {
        // the marker value's bits 47-0, at host bits 63-16
        a.mov(r.r64(), asmjit::imm((asUnsigned(g_invalid56) << 8) & ~0xFFFFull));
    }
    AluValueGuard c(m_block, d, true);
    a.shl(c.get(), 8);
    CcrClearScope scope(*this, ccr::C | ccr::V | ccr::Z | ccr::N);
    a.sub(c.get(), r.r64());
    ccr_c_fromBelow();
    a.test(c.get(), c.get());
    ccr_z_fromEqual();
    ccr_bitFromValueBit(m_dspRegFile.regSR(DspRegFile::Read), SrBit_C, SrBit_N);
}

// TST: Z, N, U and E pending from the accumulator, V cleared, C kept.
void JitOps::op_Tst(TWord op) {
    ccr_clearBits(ccr::V);
    DspValue v(m_block, slot::alu(field<Tst, Field_d>(op)), true, false);
    ccr_markDirty(v.r64(), ccr::ZNUE);
}

// MAX A,B: B = A when A >= B (signed). C = 1 when B was kept.
void JitOps::op_Max(TWord) {
    auto& a = m_asm;
    DspValue va(m_block, slot::A, true, false);
    AluRegHandle b(m_block, 1, true, true);
    a.cmp(va.r64(), b.get());
    a.cmovge(b.get(), va.r64());
    ccr_bitFromHostCond(SrBit_C, hostCc::L);
}

// MAXM A,B: B = A when |A| >= |B|, the magnitudes compared as unsigned numbers (the magnitude
// of the most negative value is 2^55, the largest). C = 1 when B was kept.
void JitOps::op_Maxm(TWord) {
    auto& a = m_asm;
    DspValue va(m_block, slot::A, true, false);
    AluRegHandle b(m_block, 1, true, true);
    {
        ScratchReg ma(m_block);
        ScratchReg mb(m_block);
        a.mov(ma.r64(), va.r64());
        alu_abs(ma.r64());
        a.mov(mb.r64(), b.get());
        alu_abs(mb.r64());
        a.cmp(ma.r64(), mb.r64());
    }
    a.cmovae(b.get(), va.r64());
    ccr_bitFromHostCond(SrBit_C, hostCc::B);
}

void registerCompareTranslators(TranslatorTable& t) {
    t.set(Cmp_S1S2, &JitOps::op_Cmp_S1S2);
    t.set(Cmp_xxS2, &JitOps::op_Cmp_xxS2);
    t.set(Cmp_xxxxS2, &JitOps::op_Cmp_xxxxS2);
    t.set(Cmpm_S1S2, &JitOps::op_Cmpm_S1S2);
    t.set(Cmpu_S1S2, &JitOps::op_Cmpu_S1S2);
    t.set(Tst, &JitOps::op_Tst);
    t.set(Max, &JitOps::op_Max);
    t.set(Maxm, &JitOps::op_Maxm);
}
}  // namespace dsp56k
