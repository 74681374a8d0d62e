// The LCD character ROM file "hd44780_a00.bin" for the drawn LCDs.
#pragma once

#include <string>
#include <vector>

#include "vpanel/lcd_image.h"

// The places looked at, relative to the current folder, in order.
std::vector<std::string> glyphRomCandidates();

// The first candidate that opens and holds at least 4096 bytes (16 bytes per character,
// the first 8 of them its rows, five dots in bits 4..0); a ROM with found = 0 and no dots
// when none does (the painters then use their built-in font).
GlyphRom loadGlyphRom(const std::vector<std::string>& candidates = glyphRomCandidates());
