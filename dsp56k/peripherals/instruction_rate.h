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
        if (instructionsNow - m_instructions >= 16) {
            const uint64_t di = instructionsNow - m_instructions;
            const uint64_t dc = cyclesNow - m_cycles;
            const uint64_t n = dc + di - 1;
            // a 32-bit division where the stretch allows it (nearly always): far cheaper
            uint64_t f = (n | di) <= 0xFFFFFFFFull ? static_cast<uint32_t>(n) / static_cast<uint32_t>(di) : n / di;
            if (f < 1) f = 1;
            m_ratio = f > 0x10000 ? 0u : 0x10000u / static_cast<uint32_t>(f);
            m_instructions = instructionsNow;
            m_cycles = cyclesNow;
        }
        const uint64_t d = (cycles * m_ratio) >> 16;
        return d > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(d);
    }

    uint32_t ratio() const { return m_ratio; }

private:
    uint64_t m_instructions = 0;
    uint64_t m_cycles = 0;
    uint32_t m_ratio;
};
}  // namespace dsp56k
