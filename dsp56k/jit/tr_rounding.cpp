// Rounding and normalisation: RND (and the rounding body of the multiply family), CLB, NORM
// and NORMF.

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/translator_table.h"

namespace dsp56k {
namespace {
// log2 of the lowest kept bit (twice the rounding constant) in the host layout, by the scaling
// mode: no scaling 32 (DSP bit 24), scale down 33, scale up 31. With both scaling bits set the
// scale-down position applies, as in the core's rounding.
constexpr uint32_t keptBitOfScaling(bool s0, bool s1) { return s0 ? 33 : s1 ? 31 : 32; }
// The same for the two SR bits S1:S0 as an index 0-3, packed one byte per index.
constexpr uint32_t g_keptBitTable = 32u | (33u << 8) | (31u << 16) | (33u << 24);
}  // namespace

// Rounds d in place: adds half of the lowest kept bit (V and L on an overflow of that
// addition), in convergent mode (RM clear) clears the lowest kept bit of an exact tie, then
// clears every bit below it. Z, N, U and E become pending. clearV: V has not been cleared yet
// by the instruction (the multiply-accumulate clears it for its own addition).
void JitOps::alu_rnd(const x86::Gp& value, bool clearV) {
    auto& a = m_asm;
    const x86::Gpq d = x86::gpq(value.id());
    if (clearV) ccr_clearBits(ccr::V);
    if (m_block.hasMode()) {
        const uint32_t k = keptBitOfScaling(m_block.modeSrBit(SrBit_S0), m_block.modeSrBit(SrBit_S1));
        {
            ScratchReg t(m_block);
            a.mov(t.r64(), asmjit::imm(uint64_t(1) << (k - 1)));
            a.add(d, t.r64());
            ccr_vl_ifOverflow();
            if (!m_block.modeSrBit(SrBit_RM)) {
                RaxClaim rax(m_block);
                a.mov(x86::rax, d);
                a.btr(x86::rax, k);
                a.mov(t.r64(), d);
                a.shl(t.r64(), 64 - k);
                a.cmovz(d, x86::rax);
            }
        }
        a.shr(d, k);
        a.shl(d, k);
        ccr_markDirty(d, ccr::ZNUE);
        return;
    }
    {
        // the modes from SR at run time
        RcxClaim rcx(m_block);
        ScratchReg t(m_block);
        RaxClaim rax(m_block);
        const x86::Gpd sr = m_dspRegFile.regSR(DspRegFile::Read);
        a.mov(x86::ecx, sr);
        a.shr(x86::ecx, SrBit_S0 - 3);
        a.and_(x86::ecx, 3 << 3);
        a.mov(t.r32(), g_keptBitTable);
        a.shr(t.r32(), x86::cl);
        a.movzx(x86::ecx, t.r8());  // ecx = k
        a.mov(t.r32(), 1);
        a.shl(t.r64(), x86::cl);
        a.shr(t.r64(), 1);
        a.add(d, t.r64());
        ccr_vl_ifOverflow();
        const asmjit::Label twosComplement = a.newLabel();
        a.test(sr, 1u << SrBit_RM);
        a.jnz(twosComplement);
        a.mov(x86::rax, d);
        a.btr(x86::rax, x86::rcx);
        a.mov(t.r64(), d);
        a.neg(x86::ecx);
        a.shl(t.r64(), x86::cl);  // by 64 - k
        a.cmovz(d, x86::rax);
        a.neg(x86::ecx);
        a.bind(twosComplement);
        a.shr(d, x86::cl);
        a.shl(d, x86::cl);
    }
    ccr_markDirty(d, ccr::ZNUE);
}

void JitOps::op_Rnd(TWord op) {
    AluRegHandle d(m_block, field<Rnd, Field_d>(op), true, true);
    alu_rnd(d.get(), true);
}

// CLB S,D: D1 = 9 - the number of leading bits of S equal to its sign bit (0 for S = 0), a
// signed word with D2 its sign and D0 zero. N and Z from the count, V = 0; C, U, E, L kept.
void JitOps::op_Clb(TWord op) {
    auto& a = m_asm;
    DspValue s(m_block, slot::alu(field<Clb, Field_S>(op)), true, false);
    ScratchReg t1(m_block);
    {
        ScratchReg t2(m_block);
        a.mov(t2.r64(), s.r64());
        a.mov(t1.r64(), t2.r64());
        a.not_(t1.r64());
        a.test(t2.r64(), t2.r64());
        a.cmovns(t1.r64(), t2.r64());
    }
    a.or_(t1.r64(), 0xFF);
    a.bsr(t1.r64(), t1.r64());
    a.sub(t1.r32(), 54);
    a.test(s.r64(), s.r64());
    a.cmovz(t1.r64(), s.r64());
    a.shl(t1.r64(), 32);
    s.release();
    AluRegHandle d(m_block, field<Clb, Field_D>(op), false, true);
    a.mov(d.get(), t1.r64());
    CcrClearScope scope(*this, ccr::V | ccr::Z | ccr::N);
    ccr_n_fromAccumulatorBit47(d.get());
    a.test(d.get(), d.get());
    ccr_z_fromEqual();
}

// NORM Rn,D: one normalisation step, an ASR by one and Rn + 1 when E is set, an ASL by one and
// Rn - 1 when U is set and Z clear, nothing otherwise; C keeps its value. Every path leaves no
// CCR bit pending: the pending bits are computed before the paths split, and after the shift
// on the paths that shift.
void JitOps::op_Norm(TWord op) {
    auto& a = m_asm;
    const uint32_t d = field<Norm, Field_d>(op);
    const uint32_t rn = field<Norm, Field_RRR>(op);
    m_ccrRead |= ccr::All;
    ccr_computeAll();

    // every register of both paths is in its host register before the paths split
    DspValue sr(m_block, slot::SR, true, true);
    DspValue r(m_block, slot::r(rn), true, true);
    AluRegHandle acc(m_block, d, true, true);
    acc.get();
    ScratchReg t(m_block);
    a.mov(t.r32(), sr.r32());
    // Rn counts in 16 bits in sixteen-bit compatibility mode, as the core's NORM does
    const uint32_t addressMask = m_block.modeSrBit(SrBit_SC) ? 0xFFFF : 0xFFFFFF;
    const asmjit::Label right = a.newLabel(), end = a.newLabel();
    FrozenRegisterCache frozen(m_block.regs());
    a.test(t.r32(), ccr::E);
    a.jnz(right);
    a.test(t.r32(), ccr::U);
    a.jz(end);
    a.test(t.r32(), ccr::Z);
    a.jnz(end);

    auto shift = [&](bool left) {
        if (left) {
            alu_asl(d, d, nullptr, 1, true);
            a.dec(r.r32());
        } else {
            alu_asr(d, d, nullptr, 1, true);
            a.inc(r.r32());
        }
        ccr_bitFromValueBit(t.r64(), 0, SrBit_C);
        a.and_(r.r32(), addressMask);
        ccr_computeAll();
    };
    shift(true);
    a.jmp(end);
    a.bind(right);
    shift(false);
    a.bind(end);
}

// NORMF S,D: D shifted by the signed count in S (sss): ASL by -S for a negative count, ASR by
// S otherwise; C keeps its value. Counts of 64 and more act as 63 (the value is all sign bits,
// or 0, by then).
void JitOps::op_Normf(TWord op) {
    auto& a = m_asm;
    const uint32_t dst = field<Normf, Field_D>(op);
    // both paths end with the same pending bits; none may be pending from before
    ccr_computeAll();
    ccr_clearBits(ccr::V);
    m_ccrWritten |= ccr::L;

    DspValue s(m_block);
    read_sss(s, field<Normf, Field_sss>(op));
    AluRegHandle dh(m_block, dst, true, true);
    const x86::Gpq d = dh.get();
    const x86::Gpd sr = m_dspRegFile.regSR(DspRegFile::ReadWrite);
    {
        RcxClaim rcx(m_block);
        if (s.isImmediate())
            a.mov(x86::ecx, s.imm24());
        else
            a.mov(x86::ecx, s.r32());
        s.release();
        ScratchReg t(m_block);
        RaxClaim rax(m_block);
        FrozenRegisterCache frozen(m_block.regs());
        const asmjit::Label left = a.newLabel(), end = a.newLabel();
        a.shl(x86::ecx, 8);
        a.sar(x86::ecx, 8);
        a.mov(x86::eax, 63);
        a.test(x86::ecx, x86::ecx);
        a.js(left);

        // ASR by the count
        a.cmp(x86::ecx, x86::eax);
        a.cmova(x86::ecx, x86::eax);
        a.sar(d, x86::cl);
        maskAlu(d);
        a.jmp(end);

        // ASL by minus the count; V (with L) when the shifted-back value differs
        a.bind(left);
        a.neg(x86::ecx);
        a.cmp(x86::ecx, x86::eax);
        a.cmova(x86::ecx, x86::eax);
        a.mov(t.r64(), d);
        a.sal(d, x86::cl);
        a.mov(x86::rax, d);
        a.sar(x86::rax, x86::cl);
        a.cmp(t.r64(), x86::rax);
        a.setne(x86::al);
        a.neg(x86::al);
        a.and_(x86::al, 0x42);
        a.or_(x86::gpb(sr.id()), x86::al);
        a.bind(end);
    }
    ccr_markDirty(d, ccr::ZNUE);
}

void registerRoundingTranslators(TranslatorTable& t) {
    t.set(Rnd, &JitOps::op_Rnd);
    t.set(Clb, &JitOps::op_Clb);
    t.set(Norm, &JitOps::op_Norm);
    t.set(Normf, &JitOps::op_Normf);
}
}  // namespace dsp56k
