// The host-side panel inputs of the machine: the switch mask (7 rows x 8 columns, changed by
// host threads with single atomic OR and AND operations) and the 32 knob inputs (4 groups of
// 8, 10-bit values). The port reads and the A/D converter take them from here.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace mcu {

class PanelInputs {
public:
    static constexpr std::uint32_t kRows = 7;
    static constexpr std::uint32_t kColumns = 8;
    static constexpr std::uint32_t kGroups = 4;
    static constexpr std::uint32_t kInputs = 8;
    static constexpr std::uint16_t kMaxKnob = 1023;

    PanelInputs() { clear(); }

    // Row 0..6 and column 0..7, else nothing.
    void setSwitchInput(std::uint32_t row, std::uint32_t column, bool pressed) {
        if (row >= kRows || column >= kColumns) return;
        const std::uint64_t bit = std::uint64_t{1} << (row * 8 + column);
        if (pressed)
            m_switchMask.fetch_or(bit, std::memory_order_acq_rel);
        else
            m_switchMask.fetch_and(~bit, std::memory_order_acq_rel);
    }

    // Group 0..3 and input 0..7, else nothing; the value is limited to 1023.
    void setKnobInput(std::uint32_t group, std::uint32_t input, std::uint16_t value) {
        if (group >= kGroups || input >= kInputs) return;
        m_knobs[group][input].store(value > kMaxKnob ? kMaxKnob : value, std::memory_order_relaxed);
    }

    std::uint64_t switchMask() const { return m_switchMask.load(std::memory_order_acquire); }
    // Byte `row` of the switch mask: bit c set while switch (row, c) is held; 0 for row 7.
    std::uint8_t switchRow(std::uint32_t row) const {
        return row < 8 ? static_cast<std::uint8_t>(switchMask() >> (row * 8)) : 0;
    }
    std::uint16_t knobInput(std::uint32_t group, std::uint32_t input) const {
        if (group >= kGroups || input >= kInputs) return 0;
        return m_knobs[group][input].load(std::memory_order_relaxed);
    }

    // Zero switch mask and knob inputs (the machine's construction values).
    void clear() {
        m_switchMask.store(0, std::memory_order_release);
        for (auto& group : m_knobs)
            for (auto& k : group) k.store(0, std::memory_order_relaxed);
    }

private:
    std::atomic<std::uint64_t> m_switchMask{0};
    std::array<std::array<std::atomic<std::uint16_t>, kInputs>, kGroups> m_knobs;
};

}  // namespace mcu
