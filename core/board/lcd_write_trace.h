// The trace of LCD traffic: one line per command or data byte, tagged with the path the
// byte came from, and the process-wide ring of recent LCD bytes that the crash record reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mcu {

enum class LcdWriteSource : int {
    GPIO = 0,
    PANEL_MP = 1,
    DIRECT = 2,
};

// VQ4K_LCDTRACE, read once per process: on when set, non-empty and not beginning with '0'.
bool isLcdTraceEnabled();

// Prints "[LCD] <source> CMD|DATA 0x.." (with the character for printable data) when the
// trace is on.
void traceLcdWrite(bool isData, std::uint8_t value, LcdWriteSource source);

// Formats the trace line without printing it (the text traceLcdWrite prints, line end
// included).
void formatLcdTraceLine(char* out, std::size_t size, bool isData, std::uint8_t value, LcdWriteSource source);

// Stores value at slot (count mod 256) of the recent-byte ring, counts it and returns the slot.
std::uint8_t recordRecentByte(std::uint8_t value);

// The last up-to-256 bytes of the recent-byte ring, oldest first, and the total count.
std::vector<std::uint8_t> recentLcdBytes();
std::uint32_t recentLcdByteCount();

}  // namespace mcu
