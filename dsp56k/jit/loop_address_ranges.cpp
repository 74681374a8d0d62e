/*
 * Bounds how far a loop body can move each address register, and checks that bound against the
 * values a run starts with. findLoopAddressRanges walks the opcodes once, tallies the steps per
 * register and drops registers whose movement the tallies do not fully describe. Its result feeds
 * both loopAddressRangesHold, which evaluates the bound directly, and emitLoopAddressRangeTest,
 * which generates code for it. Those two compute the same limits for a nonzero LC, so a change to
 * the arithmetic of one must be made in the other.
 */
#include "dsp56k/jit/loop_address_ranges.h"

#include "dsp56k/core/decoder.h"
#include "dsp56k/core/memory.h"
#include "dsp56k/core/opcode_fields.h"
#include "dsp56k/core/registers.h"
#include "dsp56k/jit/jit_emitter.h"
#include "dsp56k/jit/jit_offsets.h"

namespace dsp56k {
namespace {
namespace x86 = asmjit::x86;
namespace off = jitOffsets;

constexpr uint64_t bitOf(RegisterId r) { return uint64_t(1) << static_cast<uint32_t>(r); }

// What an addressing mode (the MMM numbering) does to Rn in one execution.
void countMode(LoopAddressSteps& s, uint32_t mode) {
    switch (mode & 7) {
        case 0: ++s.minusN; break;   // (Rn)-Nn
        case 1: ++s.plusN; break;    // (Rn)+Nn
        case 2:                      // (Rn)-
        case 7: ++s.down; break;     // -(Rn)
        case 3: ++s.up; break;       // (Rn)+
        case 5: s.offsetN = true; break;  // (Rn+Nn)
        default: break;              // (Rn), absolute, immediate
    }
}

// Lists the moves, loads and stores alike, whose mode fields countMove can decode. An address
// update by another instruction stays in the scan's other writes and so excludes its register.
bool isReadMoveType(Instruction i) {
    switch (i) {
        case Movex_ea:
        case Movey_ea:
        case Movexr_ea:
        case Moveyr_ea:
        case Movexr_A:
        case Moveyr_A:
        case Movel_ea:
        case Move_ea:
        case Movexy: return true;
        default: return false;
    }
}

// The steps of a parallel move whose fields the scan reads; the address registers it updates
// (its written mask holds them) in `updated`, and the registers it loads in `loaded`.
void countMove(Instruction i, TWord op, std::array<LoopAddressSteps, 8>& steps, uint64_t& updated, uint64_t& loaded) {
    auto count = [&](uint32_t mode, uint32_t n) {
        countMode(steps[n & 7], mode);
        updated |= bitOf(regR(n));
    };
    switch (i) {
        case Movexy: {
            // the XY fields 0-3 are (Rn), (Rn)+Nn, (Rn)-, (Rn)+
            static constexpr uint32_t modes[4] = {4, 1, 2, 3};
            // The Y register comes from the bank of four that the X register is not in. With rx 2
            // and a two-bit field of 1, ry is 5; with rx 6 it is 1. The two counts therefore never
            // meet in one register.
            const uint32_t rx = (op >> 8) & 7;
            const uint32_t ry = rx < 4 ? ((op >> 13) & 3) + 4 : (op >> 13) & 3;
            count(modes[(op >> 11) & 3], rx);
            count(modes[(op >> 20) & 3], ry);
            return;
        }
        case Move_ea: count(getFieldValue(i, Field_MM, op), getFieldValue(i, Field_RRR, op)); return;
        default: break;
    }
    const uint32_t mmm = getFieldValue(i, Field_MMM, op), rrr = getFieldValue(i, Field_RRR, op);
    // Mode 6 is the absolute or immediate form, where rrr names no address register. Counting it
    // would mark an unrelated register as updated and could hide a real write to it.
    if (mmm != 6) count(mmm, rrr);
    // a single X: or Y: move reads into any register
    if ((i == Movex_ea || i == Movey_ea) && getFieldValue(i, Field_W, op))
        loaded |= bitOf(registerFromDDDDDD(getFieldValue(i, Field_dd, Field_ddd, op)));
}

// Sign-extended Nn.
int64_t offsetOf(uint32_t n) { return static_cast<int64_t>(static_cast<int32_t>(n << 8) >> 8); }
}  // namespace

LoopAddressRanges findLoopAddressRanges(const OpcodeMatcher& matcher, const Memory& memory, uint32_t pc,
                                        uint32_t words, uint32_t candidates) {
    LoopAddressRanges result;
    uint64_t otherWrites = 0, nWrites = 0;
    for (uint32_t a = pc; a < pc + words;) {
        TWord op = 0, ext = 0;
        memory.getOpcode(a, op, ext);
        Instruction first = InstructionNone, second = InstructionNone;
        if (op == 0) {
            first = Nop;
        } else if (isParallelOpcode(op) ? !matcher.findParallelMoveOpcodeInfo(op)
                                        : !matcher.findNonParallelOpcodeInfo(op)) {
            // What an unknown opcode writes cannot be told, so no register of the body is offered.
            return {};
        } else {
            matcher.getInstructionTypes(op, first, second);
        }
        uint64_t written = 0, updated = 0, loaded = 0;
        for (Instruction i : {first, second}) {
            if (i == InstructionNone || i == Nop) continue;
            uint64_t w = 0, r = 0;
            OpcodeMatcher::getRegisters(w, r, i, op);
            written |= w;
            if (isParallelOpcode(op) && isReadMoveType(i)) countMove(i, op, result.steps, updated, loaded);
        }
        // Counted updates are taken out of the written mask, but a load into the same register
        // must still exclude it. For a move from X:(R0)+ into R0, `updated` clears the R0 bit and
        // `loaded` sets it again.
        otherWrites |= (written & ~updated) | loaded;
        nWrites |= written;
        a += std::max<uint32_t>(1, OpcodeMatcher::getOpWordCount(op, first, second));
    }
    for (uint32_t n = 0; n < 8; ++n) {
        const LoopAddressSteps& s = result.steps[n];
        if (!(candidates & (1u << n))) continue;
        if (!s.up && !s.down && !s.usesN()) continue;
        if (otherWrites & bitOf(regR(n))) continue;
        // The test reads Nn once at the entry, so its bound holds only if the body leaves Nn
        // alone.
        if (s.usesN() && (nWrites & bitOf(regN(n)))) continue;
        result.registers |= 1u << n;
    }
    for (uint32_t n = 0; n < 8; ++n)
        if (!(result.registers & (1u << n))) result.steps[n] = {};
    return result;
}

bool loopAddressRangesHold(const LoopAddressRanges& ranges, const DspRegs& regs, uint32_t limit) {
    const int64_t passes = regs.lc & 0xFFFFFF;
    if (passes == 0) return false;
    for (uint32_t n = 0; n < 8; ++n) {
        if (!(ranges.registers & (1u << n))) continue;
        const LoopAddressSteps& s = ranges.steps[n];
        const int64_t nn = offsetOf(regs.n[n] & 0xFFFFFF);
        const int64_t pos = nn > 0 ? nn : 0, neg = nn < 0 ? -nn : 0;
        // The sign of Nn decides which way its steps count. For Nn 0xFFFFFE, which is -2, one
        // (Rn)+Nn gives down 2 and up 0, so 10 passes need Rn to be at least 20.
        const int64_t up = s.up + pos * s.plusN + neg * s.minusN, down = s.down + neg * s.plusN + pos * s.minusN;
        const int64_t wide = s.offsetN ? pos + neg : 0;
        const int64_t r = regs.r[n] & 0xFFFFFF;
        // Opposite steps are not netted, which covers any order within a pass: one (Rn)+ and one
        // (Rn)- over 100 passes need 100 words of room on both sides.
        if (r < passes * down + wide || r + passes * up + wide >= limit) return false;
    }
    return true;
}

void emitLoopAddressRangeTest(JitEmitter& a, const LoopAddressRanges& ranges, uint32_t limit,
                              const asmjit::Label& outside) {
    for (uint32_t n = 0; n < 8; ++n) {
        if (!(ranges.registers & (1u << n))) continue;
        const LoopAddressSteps& s = ranges.steps[n];
        // rax: the most a run moves Rn up, rcx: down (LC passes), r15: the widening
        if (s.usesN()) {
            // r10 = max(Nn, 0), r14 = max(-Nn, 0), Nn sign-extended from 24 bits
            a.mov(x86::ecx, x86::dword_ptr(x86::rbx, off::n(n)));
            a.shl(x86::ecx, 8);
            a.sar(x86::ecx, 8);
            // The xor changes the flags, so it must come before the test. cmovns clears the upper
            // half of r10 even when it does not move, which the 64-bit products rely on.
            a.xor_(x86::r10d, x86::r10d);
            a.test(x86::ecx, x86::ecx);
            a.cmovns(x86::r10d, x86::ecx);
            a.neg(x86::ecx);
            a.xor_(x86::r14d, x86::r14d);
            a.test(x86::ecx, x86::ecx);
            a.cmovns(x86::r14d, x86::ecx);
            a.mov(x86::eax, s.up);
            a.mov(x86::ecx, s.down);
            auto addTimes = [&](const x86::Gpq& to, const x86::Gpq& value, uint32_t times) {
                if (!times) return;
                a.imul(x86::r15, value, times);
                a.add(to, x86::r15);
            };
            addTimes(x86::rax, x86::r10, s.plusN);
            addTimes(x86::rax, x86::r14, s.minusN);
            addTimes(x86::rcx, x86::r14, s.plusN);
            addTimes(x86::rcx, x86::r10, s.minusN);
            // LC is loaded only now because addTimes uses r15 for its products.
            a.mov(x86::r15d, x86::dword_ptr(x86::rbx, off::lc));
            a.and_(x86::r15d, 0xFFFFFF);
            a.imul(x86::rax, x86::r15);
            a.imul(x86::rcx, x86::r15);
            // Added after the multiplication by LC, since an (Rn+Nn) access does not accumulate
            // over the passes.
            if (s.offsetN) {
                // one of the two is 0
                a.add(x86::r10, x86::r14);
                a.add(x86::rax, x86::r10);
                a.add(x86::rcx, x86::r10);
            }
        } else {
            a.mov(x86::r15d, x86::dword_ptr(x86::rbx, off::lc));
            a.and_(x86::r15d, 0xFFFFFF);
            a.imul(x86::rax, x86::r15, s.up);
            a.imul(x86::rcx, x86::r15, s.down);
        }
        a.mov(x86::r15d, x86::dword_ptr(x86::rbx, off::r(n)));
        a.and_(x86::r15d, 0xFFFFFF);
        a.cmp(x86::r15, x86::rcx);
        a.jb(outside);
        a.add(x86::r15, x86::rax);
        // The compare sign-extends a 32-bit immediate, so limit must be below 2^31.
        a.cmp(x86::r15, limit);
        a.jae(outside);
    }
}
}  // namespace dsp56k
