#pragma once

// Turns distances in DSP cycles into distances in instructions, the time base on which the
// peripheral sets are scheduled. The estimate is the cycles per instruction seen since the
// last sample at least 16 instructions back, rounded up: a unit that times itself by the
// cycle counter wakes no later than due on average and, when early, asks again for the rest.

#include <cstdint>

namespace dsp56k {
class InstructionRate {
public:
    // ratio: instructions per cycle in 16.16 fixed point before the first estimate
    explicit InstructionRate(uint32_t ratio) : m_ratio(ratio) {}

    uint32_t toInstructions(uint64_t cycles, uint64_t instructionsNow, uint64_t cyclesNow) {
        if (instructionsNow < m_instructions) {
            // the counters were reset: start a new stretch
            m_instructions = instructionsNow;
            m_cycles = cyclesNow;
        }
        const uint64_t di = instructionsNow - m_instructions;
        if (di >= 16) {
            m_ratio = ratioOver(cyclesNow - m_cycles, di);
            m_instructions = instructionsNow;
            m_cycles = cyclesNow;
        }
        const uint64_t d = (cycles * m_ratio) >> 16;
        return d > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(d);
    }

    uint32_t ratio() const { return m_ratio; }

    // 0x10000 / f with f = max(1, ceil(dc / di)) cycles per instruction (0 past 0x10000).
    static uint32_t ratioOver(uint64_t dc, uint64_t di) {
        // The usual stretch, at most four cycles an instruction, by comparison: a division
        // at nearly every call of the peripheral set costs more than the rest of its work.
        if (di <= 0xFFFFFFFFull && dc <= 4 * di) {
            if (dc <= di) return 0x10000u;
            if (dc <= 2 * di) return 0x10000u / 2;
            if (dc <= 3 * di) return 0x10000u / 3;
            return 0x10000u / 4;
        }
        const uint64_t n = dc + di - 1;
        // a 32-bit division where the stretch allows it: far cheaper
        uint64_t f = (n | di) <= 0xFFFFFFFFull ? static_cast<uint32_t>(n) / static_cast<uint32_t>(di) : n / di;
        if (f < 1) f = 1;
        return f > 0x10000 ? 0u : 0x10000u / static_cast<uint32_t>(f);
    }

private:
    uint64_t m_instructions = 0;
    uint64_t m_cycles = 0;
    uint32_t m_ratio;
};
}  // namespace dsp56k
