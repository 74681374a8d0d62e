// Division: DIV (one non-restoring division step) and REP #n followed by DIV as one unit.

#include "dsp56k/core/timing.h"
#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/translator_table.h"

namespace dsp56k {
namespace {
// The divisor (X0, Y0, X1, Y1 by JJ) in accumulator form (at D1, sign-extended).
void readDivisor(JitOps& ops, DspValue& s, uint32_t jj) {
    auto& a = ops.block().asm_();
    ops.read_qqPlain(s, jj);
    if (!s.isTemp()) s.toTemp();
    a.shl(s.r64(), 40);
    a.sar(s.r64(), 8);
}
}  // namespace

// DIV S,D: D = 2 x D + C (at DSP bit 0), minus S when the signs of D and S are equal, plus S
// when they differ. C = 1 when the result is not negative (the quotient bit); V (with L) when
// bits 55 and 54 of D differed (the sign changes in the shift). Z, N, U and E are not touched.
void JitOps::op_Div(TWord op) {
    auto& a = m_asm;
    m_ccrRead |= ccr::C;
    ccr_computeDirty(ccr::C);
    AluRegHandle dh(m_block, field<Div, Field_d>(op), true, true);
    const x86::Gpq d = dh.get();
    {
        ScratchReg t(m_block);
        a.rotateRight(t.r64(), d, 62);
        a.and_(t.r32(), 3);
        ccr_vl_fromHostCond(hostCc::PO);
    }
    DspValue s(m_block);
    readDivisor(*this, s, field<Div, Field_JJ>(op));
    {
        ScratchReg r(m_block);
        a.mov(r.r64(), s.r64());
        a.xor_(r.r64(), d);
        RaxClaim rax(m_block);
        a.mov(x86::rax, s.r64());
        a.neg(x86::rax);
        a.bt(r.r64(), 63);
        a.cmovnc(s.r64(), x86::rax);
    }
    a.add(d, d);
    {
        const x86::Gpd sr = m_dspRegFile.regSR(DspRegFile::Read);
        RaxClaim rax(m_block);
        a.bt(sr, 0);
        a.setc(x86::al);
        a.movzx(x86::eax, x86::al);
        a.shl(x86::eax, 8);
        a.add(d, x86::rax);
    }
    a.add(d, s.r64());
    s.release();
    a.bt(d, 63);
    ccr_bitFromHostCond(SrBit_C, hostCc::AE);
}

// REP #count DIV S,D: the accumulator, C, V and L of count DIV steps (the repeated instruction
// runs once for a count of 0, as in the interpreter's REP). The divisor's sign is resolved
// once: with s = |S| and q = -|S| a step adds q when D is not negative and s when it is; from
// the second step on the carry (C = D not negative) is folded into q. V is the last step's, L
// is set when any step set V.
void JitOps::rep_div(TWord divOp, uint32_t count) {
    auto& a = m_asm;
    const uint32_t steps = count ? count : 1;
    m_blockRuntimeData.instructionCount += steps;
    m_blockRuntimeData.cycleCount += (steps - 1) * instructionCycles(Div, divOp);

    m_ccrRead |= ccr::C;
    m_ccrWritten |= ccr::C | ccr::V | ccr::L;
    ccr_computeDirty(ccr::C);
    AluRegHandle dh(m_block, field<Div, Field_d>(divOp), true, true);
    const x86::Gpq d = dh.get();
    const x86::Gpd sr = m_dspRegFile.regSR(DspRegFile::ReadWrite);
    DspValue s(m_block);
    readDivisor(*this, s, field<Div, Field_JJ>(divOp));
    PoolTempReg q(m_block);
    RcxClaim rcx(m_block);
    RaxClaim rax(m_block);
    {
        ScratchReg anyV(m_block);
        // s = |S|, q = -|S|
        a.mov(x86::rcx, s.r64());
        a.neg(x86::rcx);
        a.mov(q.r64(), x86::rcx);
        a.cmovns(q.r64(), s.r64());
        a.cmovns(s.r64(), x86::rcx);
        // the first step, with the carry from C
        a.mov(anyV.r32(), sr);
        a.and_(anyV.r32(), 1);
        a.shl(anyV.r32(), 8);
        a.mov(x86::rcx, s.r64());
        a.test(d, d);
        a.cmovns(x86::rcx, q.r64());
        a.add(d, d);
        a.seto(x86::al);
        a.add(d, x86::rcx);
        a.add(d, anyV.r64());
        a.movzx(anyV.r32(), x86::al);
        if (steps > 1) {
            a.add(q.r64(), 0x100);
            auto step = [&] {
                a.mov(x86::rcx, s.r64());
                a.test(d, d);
                a.cmovns(x86::rcx, q.r64());
                a.add(d, d);
                a.seto(x86::al);
                a.or_(anyV.r8(), x86::al);
                a.add(d, x86::rcx);
            };
            if (steps <= 25) {
                for (uint32_t i = 1; i < steps; ++i) step();
            } else {
                ScratchReg n(m_block);
                FrozenRegisterCache frozen(m_block.regs());
                const asmjit::Label loop = a.newLabel();
                a.mov(n.r32(), steps - 1);
                a.bind(loop);
                step();
                a.dec(n.r32());
                a.jnz(loop);
            }
        }
        // V from the last step, L from any step, C = the result's sign bit clear
        a.and_(sr, ~(ccr::C | ccr::V));
        a.shl(x86::al, 1);
        a.or_(x86::gpb(sr.id()), x86::al);
        a.shl(anyV.r8(), 6);
        a.or_(x86::gpb(sr.id()), anyV.r8());
        a.test(d, d);
        a.setns(x86::al);
        a.or_(x86::gpb(sr.id()), x86::al);
    }
    m_ccrDirty &= ~(ccr::C | ccr::V | ccr::L);
}

// REP #xx as a unit with the DIV it repeats; any other repeated instruction is left to the
// interpreter (the block analysis ends the block at such a REP).
bool JitOps::isFusedRepDiv(const OpcodeMatcher& matcher, TWord repOp, TWord next) {
    const OpcodeEntry* e = matcher.findNonParallelOpcodeInfo(repOp);
    if (!e || e->instruction != Rep_xxx) return false;
    if (next == 0 || isParallelOpcode(next)) return false;
    const OpcodeEntry* n = matcher.findNonParallelOpcodeInfo(next);
    return n && n->instruction == Div;
}

namespace {
// The 12-bit count of REP #xxx: hhhh:iiiiiiii.
constexpr uint32_t repeatCount12(TWord op) { return ((op & 0xF) << 8) | ((op >> 8) & 0xFF); }
}  // namespace

void JitOps::op_RepImmediateDiv(TWord op) {
    if (!isFusedRepDiv(m_opcodeMatcher, op, m_opWordB)) {
        op_Interpret(op);
        return;
    }
    ++m_instructionWords;
    rep_div(m_opWordB, repeatCount12(op));
}

void registerDivideTranslators(TranslatorTable& t) {
    t.set(Div, &JitOps::op_Div);
    // REP #xx DIV as one unit, until REP has a translator of its own (which calls rep_div)
    if (!t.get(Rep_xxx)) t.set(Rep_xxx, &JitOps::op_RepImmediateDiv);
}
}  // namespace dsp56k
