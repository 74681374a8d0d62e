#pragma once

// The linear address registers of a host loop's body whose every address over the passes of a
// run the block's entry can prove to lie in plain data memory: at or above 0, below the
// peripherals and inside both data areas. Accesses through such a register then need no
// peripheral test (nor the counters and the rest guard a peripheral call brings), and its
// steps of one no 24-bit mask.
//
// What a pass does to Rn is read from the body's opcodes: the steps of +1 and -1 and of +Nn and
// -Nn of its parallel and single moves, and (Rn+Nn) reads. A register that any instruction
// writes in another way (a move into it, a LUA, an update of an opcode the scan does not read
// the fields of), or whose Nn the body writes while it is stepped by Nn, is left out.
//
// The entry test is the bound of P = LC passes: Rn - P * down >= 0 and Rn + P * up < limit,
// where up and down are the most a pass can move Rn either way (Nn counted by its sign at the
// entry), widened by |Nn| where the body reads (Rn+Nn).

#include <array>
#include <cstdint>

#include <asmjit/x86.h>

#include "dsp56k/jit/jit_types.h"

namespace dsp56k {
class Memory;
class OpcodeMatcher;
struct DspRegs;

struct LoopAddressSteps {
    uint32_t up = 0, down = 0;        // steps of +1 and -1 a pass
    uint32_t plusN = 0, minusN = 0;   // steps of +Nn and -Nn a pass
    bool offsetN = false;             // a read or write at (Rn+Nn)
    bool usesN() const { return plusN || minusN || offsetN; }
};

struct LoopAddressRanges {
    uint32_t registers = 0;  // bit n: Rn's addresses are tested at the entry
    std::array<LoopAddressSteps, 8> steps{};
};

// The registers of the body [pc, pc + words) that can be tested, of those in `candidates`
// (the linear ones of the block's mode).
LoopAddressRanges findLoopAddressRanges(const OpcodeMatcher& matcher, const Memory& memory, uint32_t pc,
                                        uint32_t words, uint32_t candidates);

// Whether the test passes for the registers' values in `regs` (with LC as the passes).
bool loopAddressRangesHold(const LoopAddressRanges& ranges, const DspRegs& regs, uint32_t limit);

// The test in generated code, before anything of the block is in host registers (it takes
// rax, rcx, r10, r14 and r15): a jump to `outside` unless every register's addresses stay in
// [0, limit) for LC passes (LC 0 is left to the caller).
void emitLoopAddressRangeTest(JitEmitter& a, const LoopAddressRanges& ranges, uint32_t limit,
                              const asmjit::Label& outside);
}  // namespace dsp56k
