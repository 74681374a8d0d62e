// Logic, shifts and normalisation: the arithmetic shifts of the 56-bit accumulator and NORM.

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/translator_table.h"

namespace dsp56k {
namespace {
constexpr uint32_t g_pendingZNUE = ccr::Z | ccr::N | ccr::U | ccr::E;
}

void JitOps::alu_asl(uint32_t src, uint32_t dst, bool countInRcx, uint32_t count, bool setC,
                     PoolTempReg* overflowTemp) {
    auto& a = m_asm;
    AluRegHandle dh(m_block, dst, src == dst, true);
    const x86::Gpq d = dh.get();
    const bool saturating = isSaturationModeOp();
    PoolTempReg ownOverflow(m_block, saturating && !overflowTemp);
    PoolTempReg& overflow = overflowTemp ? *overflowTemp : ownOverflow;
    {
        CcrClearScope scope(*this, setC ? (ccr::C | ccr::V) : ccr::V);
        if (src != dst) m_dspRegFile.getALU(d, src);
        ScratchReg t(m_block);
        a.mov(t.r64(), d);
        if (countInRcx)
            a.sal(d, x86::cl);
        else
            a.sal(d, count);
        if (setC) ccr_bitFromHostCond(SrBit_C, 2);
        {
            m_dspRegFile.regSR(DspRegFile::ReadWrite);
            RaxClaim rax(m_block);
            a.mov(x86::rax, d);
            if (countInRcx)
                a.sar(x86::rax, x86::cl);
            else
                a.sar(x86::rax, count);
            a.cmp(t.r64(), x86::rax);
            a.setne(x86::al);
            if (saturating) a.mov(x86::gpb(overflow.reg().id()), x86::al);
            ccr_vl_fromByte(x86::al);
        }
        maskAlu(d);
    }
    ccr_markDirty(d, g_pendingZNUE);
    if (saturating) alu_saturateOverflowed(d, overflow.reg());
}

void JitOps::alu_asr(uint32_t src, uint32_t dst, bool countInRcx, uint32_t count, bool setC) {
    auto& a = m_asm;
    AluRegHandle dh(m_block, dst, src == dst, true);
    const x86::Gpq d = dh.get();
    if (src != dst) m_dspRegFile.getALU(d, src);
    {
        CcrClearScope scope(*this, setC ? (ccr::C | ccr::V) : ccr::V);
        if (countInRcx)
            a.sar(d, x86::cl);
        else
            a.sar(d, count);
        if (setC) ccr_bitFromValueBit(d, 7, SrBit_C);
        maskAlu(d);
    }
    ccr_markDirty(d, g_pendingZNUE);
}

void JitOps::op_Asl_D(TWord op) {
    const uint32_t d = field<Asl_D, Field_d>(op);
    alu_asl(d, d, false, 1, true);
}

void JitOps::op_Asr_D(TWord op) {
    const uint32_t d = field<Asr_D, Field_d>(op);
    alu_asr(d, d, false, 1, true);
}

// NORM Rn,D: one normalisation step. Every path leaves no CCR bit pending: the path without a
// shift computes the pending bits too (a NORM that does not shift must not leave N and V stale
// for a later reader of the CCR).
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
    // nothing may be taken from the register cache inside one of the paths
    PoolTempReg overflow(m_block, isSaturationModeOp());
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

    // left shift
    alu_asl(d, d, false, 1, true, &overflow);
    ccr_bitFromValueBit(t.r64(), 0, SrBit_C);
    a.dec(r.r32());
    a.and_(r.r32(), addressMask);
    ccr_computeAll();
    a.jmp(end);

    // right shift
    a.bind(right);
    alu_asr(d, d, false, 1, true);
    ccr_bitFromValueBit(t.r64(), 0, SrBit_C);
    a.inc(r.r32());
    a.and_(r.r32(), addressMask);
    ccr_computeAll();
    a.bind(end);
}

void registerLogicTranslators(TranslatorTable& t) {
    t.set(Asl_D, &JitOps::op_Asl_D);
    t.set(Asr_D, &JitOps::op_Asr_D);
    t.set(Norm, &JitOps::op_Norm);
}
}  // namespace dsp56k
