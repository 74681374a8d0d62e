// The scanned panel switch matrix: 8 T-lines (row selects) by 6 D-lines (column returns),
// 48 switches, each asked of a reader callback.
#pragma once

#include "core/shared/panel_enums.h"

#include <cstdint>
#include <functional>

namespace mcu {

class SwitchMatrix {
public:
    using Reader = std::function<bool(VQ4400::VQ4400Button)>;

    static constexpr std::uint32_t kDebounceWindow = 10;

    SwitchMatrix() = default;

    void setReader(Reader reader) { m_reader = std::move(reader); }
    void setVerbose(bool on) { m_verbose = on; }
    bool verbose() const { return m_verbose; }

    void setTLines(std::uint8_t lines);
    std::uint8_t tLines() const { return m_tLines; }
    // The D-line byte for the selected rows: a set bit is a pressed switch.
    std::uint8_t scanColumns();
    bool readSwitch(std::uint8_t sw);
    // Rescans at most once per window of the caller's time unit; returns the debounced lines.
    std::uint8_t debounce(std::uint32_t now);
    std::uint8_t debouncedLines() const { return m_debounced; }
    static std::uint8_t switchIndex(std::uint8_t row, std::uint8_t column);

private:
    std::uint8_t m_tLines = 0;
    Reader m_reader;
    bool m_verbose = false;
    std::uint32_t m_lastDebounceTime = 0;
    std::uint8_t m_debounced = 0;
};

}  // namespace mcu
