/*
 * Formats and prints LCD traffic lines, and separately keeps the latest 256 recorded bytes in a
 * ring. The two halves are independent: traceLcdWrite does not record and recordRecentByte does
 * not print, so a caller that wants both must call both. All state is file-level and shared by
 * every caller in the process.
 */
#include "core/board/lcd_write_trace.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace mcu {

namespace {

// -1 means the environment has not been read yet; after the first query the value stays 0 or 1.
int g_lcdTrace = -1;
std::array<std::uint8_t, 256> g_recentBytes{};
std::uint32_t g_recentCount = 0;

const char* sourceName(LcdWriteSource source) {
    switch (source) {
        case LcdWriteSource::GPIO: return "GPIO";
        case LcdWriteSource::PANEL_MP: return "PANEL_MP";
        case LcdWriteSource::DIRECT: return "DIRECT";
    }
    return "UNKNOWN";
}

}  // namespace

bool isLcdTraceEnabled() {
    if (g_lcdTrace < 0) {
        const char* v = std::getenv("VQ4K_LCDTRACE");
        g_lcdTrace = (v && v[0] != '\0' && v[0] != '0') ? 1 : 0;
    }
    return g_lcdTrace == 1;
}

void formatLcdTraceLine(char* out, std::size_t size, bool isData, std::uint8_t value, LcdWriteSource source) {
    if (isData && value >= 0x20 && value <= 0x7E)
        std::snprintf(out, size, "[LCD] %s DATA 0x%X ('%c')\n", sourceName(source), value, value);
    else
        std::snprintf(out, size, "[LCD] %s %s 0x%X\n", sourceName(source), isData ? "DATA" : "CMD", value);
}

void traceLcdWrite(bool isData, std::uint8_t value, LcdWriteSource source) {
    if (!isLcdTraceEnabled()) return;
    char line[64];
    formatLcdTraceLine(line, sizeof line, isData, value, source);
    std::fputs(line, stdout);
}

std::uint8_t recordRecentByte(std::uint8_t value) {
    const auto slot = static_cast<std::uint8_t>(g_recentCount % g_recentBytes.size());
    g_recentBytes[slot] = value;
    ++g_recentCount;
    return slot;
}

std::vector<std::uint8_t> recentLcdBytes() {
    const std::uint32_t n =
        g_recentCount < g_recentBytes.size() ? g_recentCount : static_cast<std::uint32_t>(g_recentBytes.size());
    std::vector<std::uint8_t> out;
    out.reserve(n);
    // With a count of 300, n is 256 and i runs from 44 to 299, which visits slots 44 to 255 and
    // then 0 to 43.
    for (std::uint32_t i = g_recentCount - n; i != g_recentCount; ++i)
        out.push_back(g_recentBytes[i % g_recentBytes.size()]);
    return out;
}

std::uint32_t recentLcdByteCount() { return g_recentCount; }

}  // namespace mcu
