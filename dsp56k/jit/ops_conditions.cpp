// The sixteen DSP conditions (CCCC field): host code that sets the x86 flags so that one host
// condition holds exactly when the DSP condition does, computing only the pending CCR bits the
// condition reads.

#include <array>

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_ops.h"

namespace dsp56k {
namespace {
// CCR bits each condition reads.
constexpr std::array<uint32_t, 16> g_conditionReads{
    ccr::C, ccr::N | ccr::V, ccr::Z, ccr::N, ccr::Z | ccr::U | ccr::E, ccr::E, ccr::L, ccr::V | ccr::Z | ccr::N,
    ccr::C, ccr::N | ccr::V, ccr::Z, ccr::N, ccr::Z | ccr::U | ccr::E, ccr::E, ccr::L, ccr::V | ccr::Z | ccr::N,
};

// x86 condition numbers
constexpr uint32_t hostEqual = 4, hostNotEqual = 5, hostParityEven = 10, hostParityOdd = 11;
}  // namespace

uint32_t JitOps::conditionField(Instruction inst, TWord op) {
    // An instruction not listed here is read from its low four bits, so one whose field sits
    // elsewhere needs its own case.
    switch (inst) {
        case Ifcc:
        case Ifcc_U: return (op >> 8) & 0xF;
        case Bcc_xxx:
        case Bscc_xxx:
        case Jcc_xxx:
        case Jscc_xxx:
        case Tcc_S1D1:
        case Tcc_S1D1S2D2:
        case Tcc_S2D2: return (op >> 12) & 0xF;
        default: return op & 0xF;
    }
}

// Leaves the answer in the host flags: the caller must use the returned x86 condition before it
// emits anything that changes them.
uint32_t JitOps::hostConditionFor(uint32_t cc) {
    cc &= 15;
    const uint32_t reads = g_conditionReads[cc];
    m_ccrRead |= reads;
    // The pending bits have to be in SR before the tests below, which look at the register and
    // would otherwise see old values.
    ccr_computeDirty(reads);
    auto& a = m_asm;
    const x86::Gpd sr = m_dspRegFile.regSR(DspRegFile::Read);
    switch (cc) {
        case CC_CC: a.testBit(sr, SrBit_C); return hostEqual;
        case CC_CS: a.testBit(sr, SrBit_C); return hostNotEqual;
        case CC_NE: a.testBit(sr, SrBit_Z); return hostEqual;
        case CC_EQ: a.testBit(sr, SrBit_Z); return hostNotEqual;
        case CC_PL: a.testBit(sr, SrBit_N); return hostEqual;
        case CC_MI: a.testBit(sr, SrBit_N); return hostNotEqual;
        case CC_EC: a.testBit(sr, SrBit_E); return hostEqual;
        case CC_ES: a.testBit(sr, SrBit_E); return hostNotEqual;
        case CC_LC: a.testBit(sr, SrBit_L); return hostEqual;
        case CC_LS: a.testBit(sr, SrBit_L); return hostNotEqual;
        // N is bit 3 and V is bit 1. Parity is even when both or neither is set, that is when N
        // equals V; N=1, V=0 leaves 0x08, one bit, so parity is odd and CC_LT holds.
        case CC_GE: a.test(sr, 0x0A); return hostParityEven;
        case CC_LT: a.test(sr, 0x0A); return hostParityOdd;
        case CC_NN:
        case CC_NR: {
            // Z (4) times 12 is 0x30, the mask of U and E, so a set Z clears both in the copy of
            // SR. The test then gives zero when Z is set or when U and E are both clear, which is
            // CC_NR.
            RaxClaim rax(m_block);
            a.mov(x86::eax, sr);
            a.and_(x86::eax, 4);
            a.imul(x86::eax, x86::eax, 12);
            a.not_(x86::eax);
            a.and_(x86::eax, sr);
            a.test(x86::eax, 0x30);
            return cc == CC_NR ? hostEqual : hostNotEqual;
        }
        case CC_GT:
        case CC_LE:
        default: {
            // After the shift N lies on V's bit 1 and Z has left bit 2, so the xor leaves N^V in
            // bit 1 and Z in bit 2. N=1, V=1, Z=0: 0x0A becomes 2, xor 0x0A is 8, and 8 & 6 is 0,
            // so CC_GT holds.
            RaxClaim rax(m_block);
            a.mov(x86::eax, sr);
            a.and_(x86::eax, 0x0E);
            a.shr(x86::eax, 2);
            a.xor_(x86::eax, sr);
            a.test(x86::eax, 6);
            return cc == CC_GT ? hostEqual : hostNotEqual;
        }
    }
}

// Only the low byte is written; the other bits of the register keep what they held.
void JitOps::setFromCondition(const x86::Gp& byteReg, uint32_t cc) {
    const uint32_t c = hostConditionFor(cc);
    m_asm.set(static_cast<x86::CondCode>(c), x86::gpb(byteReg.id()));
}

void JitOps::checkCondition(uint32_t cc, const std::function<void()>& body, bool flushCcr) {
    DspRegisterCache& cache = m_block.regs();
    cache.get(slot::SR, true, false);
    // An SR that was locked on entry stays locked on return: only a lock taken here is undone.
    const bool lockedHere = !cache.isLocked(slot::SR);
    if (lockedHere) cache.lock(slot::SR);

    auto condition = [&](const asmjit::Label& skip) {
        const uint32_t c = hostConditionFor(cc);
        // Sits between the flag setting and the jump, so whatever this emits must leave the host
        // flags alone. It runs whether or not the body does.
        cache.releaseAll();
        // x86 conditions come in opposite pairs that differ in bit 0 (4 and 5, 10 and 11), so c ^
        // 1 jumps past the body when the DSP condition fails.
        m_asm.j(static_cast<x86::CondCode>(c ^ 1), skip);
    };
    IfElse(condition, body, nullptr, false, flushCcr, true);

    if (lockedHere) cache.unlock(slot::SR);
}
}  // namespace dsp56k
