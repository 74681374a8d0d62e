/*
 * Turns the stored row selects into a column byte by asking the reader callback about each switch
 * in the selected rows. setTLines only stores the rows; nothing is scanned until scanColumns or
 * debounce runs, and both use the rows stored last. Without a reader every switch reads as
 * released.
 */
#include "core/board/switch_matrix.h"

#include <cstdio>
#include <string>

namespace mcu {

namespace {

std::string setBits(std::uint8_t v, int count) {
    std::string s;
    for (int b = 0; b < count; ++b)
        if (v & (1u << b)) s += std::to_string(b) + " ";
    return s;
}

}  // namespace

void SwitchMatrix::setTLines(std::uint8_t lines) {
    m_tLines = lines;
    if (m_verbose) std::printf("[Switch Matrix] T-Lines = 0x%X (scanning row %s)\n", lines, setBits(lines, 8).c_str());
}

std::uint8_t SwitchMatrix::scanColumns() {
    std::uint8_t result = 0;
    for (int t = 0; t < 8; ++t) {
        // Selected rows are ORed together, so with several of them a bit tells the column but not
        // the row. Row 2, column 3 is switch 15 and sets 0x08.
        if (!(m_tLines & (1u << t))) continue;
        for (int d = 0; d < 6; ++d)
            if (readSwitch(static_cast<std::uint8_t>(t * 6 + d))) result |= static_cast<std::uint8_t>(1u << d);
    }
    if (m_verbose && result)
        std::printf("[Switch Matrix] D-Lines = 0x%X (pressed buttons in columns %s)\n", result,
                    setBits(result, 6).c_str());
    return result;
}

bool SwitchMatrix::readSwitch(std::uint8_t sw) {
    if (!m_reader) return false;
    const auto button = static_cast<VQ4400::VQ4400Button>(sw);
    const bool pressed = m_reader(button);
    if (m_verbose && pressed)
        std::printf("[Switch Matrix] Button pressed: %s (row=%u, col=%u)\n", VQ4400::buttonName(button), sw / 6u,
                    sw % 6u);
    return pressed;
}

std::uint8_t SwitchMatrix::debounce(std::uint32_t now) {
    // The window runs from the last accepted change, and the unsigned difference stays right when
    // the caller's clock wraps.
    if (now - m_lastDebounceTime < kDebounceWindow) return m_debounced;
    const std::uint8_t result = scanColumns();
    if (result == m_debounced) return m_debounced;
    m_debounced = result;
    m_lastDebounceTime = now;
    if (m_verbose) std::printf("[Switch Matrix] Debounced state = 0x%X\n", result);
    return m_debounced;
}

std::uint8_t SwitchMatrix::switchIndex(std::uint8_t row, std::uint8_t column) {
    const unsigned i = row * 6u + column;
    // Row 7, column 5 gives 47; anything higher becomes 0, the index of row 0, column 0.
    return i > 47 ? 0 : static_cast<std::uint8_t>(i);
}

}  // namespace mcu
