// The glyphs the LCD screenshot draws with: 256 characters of 8 rows, byte r being row r
// (top first) with the five dots in bits 4 (left) to 0. They come from the LCD controller's
// character ROM file "hd44780_a00.bin" (4,096 bytes: 16 bytes per character in code order,
// the first 8 of them its rows) when one is found, else from a small built-in table of the
// space, the digits and the capital letters (every other character blank).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LcdGlyphTable {
    static constexpr size_t kRomBytes = 4096;

    uint8_t glyphs[256][8] = {};
    bool fromRom = false;

    // The built-in table.
    static LcdGlyphTable builtin();
    // The first candidate that opens is the only one read: when 4,096 bytes can be read from
    // it they give the table, when fewer can the built-in table is used (no later candidate
    // is tried).
    // No candidate opens: the built-in table.
    static LcdGlyphTable load(const std::vector<std::string>& candidates);
    // The places looked at, relative to the current folder: "hd44780_a00.bin",
    // "full FW/hd44780_a00.bin", "Full FW/hd44780_a00.bin", "../hd44780_a00.bin",
    // "../../hd44780_a00.bin".
    static const std::vector<std::string>& defaultCandidates();
};

// The process's table: loaded from the default candidates on first use and never reloaded,
// so a ROM file placed later is not seen.
const LcdGlyphTable& lcdGlyphTable();
