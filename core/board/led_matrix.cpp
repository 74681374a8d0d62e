/*
 * Turns row and column writes into stored LED colours and reports them through the callback.
 * setRow only remembers the row; setColumns stores the column bits and latches them into that
 * row's six slots, so the row must be selected first. Rows that are not selected keep their
 * colours. setLed and setLedRaw bypass the scan and notify even when the colour is unchanged.
 */
#include "core/board/led_matrix.h"

#include <cstdio>
#include <string>

namespace mcu {

namespace {

constexpr std::uint16_t kLitRed = 0x00FF;

}  // namespace

void LedMatrix::setRow(std::uint8_t value) {
    m_row = value & 3;
    if (m_verbose) std::printf("[LED Matrix] ADSEL0..1 = %u (scanning row %u)\n", m_row, m_row);
}

void LedMatrix::setColumns(std::uint8_t value) {
    m_columns = value & 0x3F;
    if (m_verbose) {
        std::string on;
        for (int c = 0; c < 6; ++c)
            if (m_columns & (1u << c)) on += std::to_string(c) + " ";
        std::printf("[LED Matrix] LDD0..5 = 0x%X (columns %son)\n", value, on.c_str());
    }
    latchColumns();
}

void LedMatrix::latchColumns() {
    for (std::uint8_t c = 0; c < 6; ++c) {
        const std::uint8_t slot = ledIndex(m_row, c);
        const std::uint16_t wanted = (m_columns & (1u << c)) ? kLitRed : 0;
        // Rescanning an unchanged row stays silent. A slot given some green through setLed counts
        // as different and is overwritten with full red or dark.
        if (m_leds[slot] != wanted) {
            m_leds[slot] = wanted;
            notify(slot);
        }
    }
}

void LedMatrix::setLed(std::uint8_t slot, std::uint8_t red, std::uint8_t green) {
    setLedRaw(slot, static_cast<std::uint16_t>((green << 8) + red));
}

void LedMatrix::setLedRaw(std::uint8_t slot, const std::uint16_t& colour) {
    if (slot >= kSlots) return;
    m_leds[slot] = colour;
    notify(slot);
}

// Reports every slot as dark, lit before or not. The row and column latches survive, so the next
// latchColumns can light LEDs again.
void LedMatrix::clearAll() {
    m_leds.fill(0);
    if (m_change) {
        const VQ4400::LEDColor dark{0, 0};
        for (std::uint8_t slot = 0; slot < kSlots; ++slot) m_change(static_cast<VQ4400::VQ4400LED>(slot), dark);
    }
    if (m_verbose) std::printf("[LED Matrix] All LEDs cleared\n");
}

VQ4400::LEDColor LedMatrix::colour(std::uint8_t slot) const {
    const std::uint16_t raw = rawColour(slot);
    return {static_cast<std::uint8_t>(raw & 0xFF), static_cast<std::uint8_t>(raw >> 8)};
}

void LedMatrix::notify(std::uint8_t slot) {
    if (slot >= kSlots || !m_change) return;
    const VQ4400::LEDColor c = colour(slot);
    const auto led = static_cast<VQ4400::VQ4400LED>(slot);
    m_change(led, c);
    if (m_verbose && (c.red || c.green))
        std::printf("[LED Matrix] %s = RGB(%u,%u)\n", VQ4400::ledName(led), c.red, c.green);
}

// Row 2, column 3 gives slot 15. With rows 0 to 3 the scan reaches slots 0 to 23.
std::uint8_t LedMatrix::ledIndex(std::uint8_t row, std::uint8_t column) {
    const unsigned i = row * 6u + column;
    return i > 97 ? 0 : static_cast<std::uint8_t>(i);
}

}  // namespace mcu
