// The rule of the on-chip status registers whose flags the CPU clears by writing 0 (SCI SSR,
// TPU TSR, A/D ADCSR): a 0 written to a flag clears it only when the CPU has read the flag
// as 1 since the hardware last set it. So the usual read-then-write clear cannot wipe a flag
// that was set between the read and the write, and a write without a read clears nothing.
#pragma once

#include <cstdint>

namespace mcu {

class ReadThenClearFlags {
public:
    // A CPU read of the register's value.
    void noteRead(uint8_t value, uint8_t clearable) { m_seen |= static_cast<uint8_t>(value & clearable); }
    // The hardware sets `bits` in `reg`; a flag that was clear must be read again before a
    // write clears it.
    void set(uint8_t& reg, uint8_t bits) {
        m_seen &= static_cast<uint8_t>(~(bits & ~reg));
        reg |= bits;
    }
    // The flags of `reg` that a CPU write of `written` clears; they leave the seen set.
    uint8_t takeClears(uint8_t reg, uint8_t written, uint8_t clearable) {
        const uint8_t clears = static_cast<uint8_t>(~written & clearable & m_seen & reg);
        m_seen &= static_cast<uint8_t>(~clears);
        return clears;
    }
    void forget() { m_seen = 0; }

private:
    uint8_t m_seen = 0;
};

}  // namespace mcu
