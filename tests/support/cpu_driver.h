// Drives a machine instruction by instruction the way the step loop does: the instruction
// at PC through the decoder and runDecoded, its cycles to the cycle counter and the
// peripheral timing, then the interrupt acceptance point.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

#include "core/h8s/h8s2350_emulator.h"

namespace vq4k_test {

inline void stepInstruction(H8S2350Emulator& m) {
    const uint32_t at = m.pc;
    m.instructionStartPC = at;
    const mcu::DecodedInstruction d = m.decodeInstruction(at);
    m.pc = (at + d.size) & 0xFFFFFF;
    const mcu::ExecResult r = m.runDecoded(d, at);
    // runDecoded charges nothing for the groups whose PC it fixes; charge their own cost.
    const uint32_t cycles = r.cycles ? r.cycles : std::max<uint32_t>(d.cycles, 2);
    m.addCycles(cycles);
    m.tickPeripherals(cycles);
    ++m.instructionCount;
    if (m.irqPendingCount() != 0) m.irqTryService();
}

// Steps until `done` says so or the step budget runs out; returns the steps taken.
inline uint64_t runUntil(H8S2350Emulator& m, const std::function<bool()>& done, uint64_t budget) {
    uint64_t n = 0;
    while (n < budget && !m.halted && !done()) {
        stepInstruction(m);
        ++n;
    }
    return n;
}

}  // namespace vq4k_test
