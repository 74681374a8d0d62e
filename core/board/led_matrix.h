// The panel LED matrix: 98 LED slots, a 2-bit row select (ADSEL0..1) and 6 column lines
// (LDD0..5). Each slot keeps its colour; every change is reported through a callback.
#pragma once

#include "core/shared/panel_enums.h"

#include <array>
#include <cstdint>
#include <functional>

namespace mcu {

class LedMatrix {
public:
    using ChangeCallback = std::function<void(VQ4400::VQ4400LED, const VQ4400::LEDColor&)>;

    static constexpr std::uint8_t kSlots = 98;

    LedMatrix() = default;

    void setChangeCallback(ChangeCallback cb) { m_change = std::move(cb); }
    void setVerbose(bool on) { m_verbose = on; }
    bool verbose() const { return m_verbose; }

    void setRow(std::uint8_t value);
    void setColumns(std::uint8_t value);
    void latchColumns();
    void setLed(std::uint8_t slot, std::uint8_t red, std::uint8_t green);
    void setLedRaw(std::uint8_t slot, const std::uint16_t& colour);
    void clearAll();
    void notify(std::uint8_t slot);
    static std::uint8_t ledIndex(std::uint8_t row, std::uint8_t column);

    std::uint8_t row() const { return m_row; }
    std::uint8_t columns() const { return m_columns; }
    // The stored colour of a slot (dark for slots outside the matrix).
    VQ4400::LEDColor colour(std::uint8_t slot) const;
    // Red in bits 7-0, green in bits 15-8.
    std::uint16_t rawColour(std::uint8_t slot) const { return slot < kSlots ? m_leds[slot] : 0; }

private:
    std::array<std::uint16_t, kSlots> m_leds{};
    ChangeCallback m_change;
    bool m_verbose = false;
    std::uint8_t m_row = 0;
    std::uint8_t m_columns = 0;
};

}  // namespace mcu
