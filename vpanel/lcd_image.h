// What the LCD painters need to know of the display: the two 16-character lines, whether
// the display is on, the character-generator RAM, and the character ROM with its fallback.
#pragma once

#include <cstdint>

namespace VPanel {

inline constexpr int kLcdColumns = 16;
inline constexpr int kLcdLines = 2;
inline constexpr int kGlyphRows = 8;

// The LCD character ROM: 256 characters of 8 rows, five dots per row in bits 4 (left) to 0.
struct GlyphRom {
    std::uint8_t found = 0;  // 1 when a ROM file was read
    std::uint8_t glyphs[256][kGlyphRows] = {};
};

// The display contents the painters draw, copied by the host from its LCD snapshot.
struct LcdCells {
    std::uint8_t text[kLcdLines][kLcdColumns] = {};  // character codes of line 1 and line 2
    bool displayOn = false;
    std::uint8_t cgram[64] = {};  // eight user characters of eight rows, dots in bits 4..0
};

// The cells from a host's LCD snapshot: two lines of (at least) 16 characters, the display-on
// flag and the 64 bytes of character-generator RAM (null: all zero).
LcdCells makeLcdCells(const char* line1, const char* line2, bool displayOn, const std::uint8_t* cgram);

// The built-in 5 x 8 dot font used when no character ROM was found: the printable ASCII
// codes 0x20-0x7F (0x5C, 0x7E and 0x7F as the controller's yen sign and arrows); null for
// other codes.
const std::uint8_t* builtinGlyph(std::uint8_t code);

// The dot row j (0..7) of the character in line `line`, column `column`: 0 with the display
// off; the character-generator RAM for codes 0..15 (code & 7); the ROM when it was found;
// else the built-in font (0 for codes it does not have).
std::uint8_t lcdGlyphRow(const LcdCells& cells, const GlyphRom& rom, int line, int column, int j);

}  // namespace VPanel

using GlyphRom = VPanel::GlyphRom;
