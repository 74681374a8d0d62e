// Loading the LCD character ROM.
#include "apps/emulator/gui/glyph_rom_file.h"

#include <fstream>

// Tries relative paths in order and takes the first file that yields 4096 bytes, ignoring whatever
// follows them.
std::vector<std::string> glyphRomCandidates() {
    return {"hd44780_a00.bin", "full FW/hd44780_a00.bin", "Full FW/hd44780_a00.bin", "../hd44780_a00.bin",
            "../../hd44780_a00.bin"};
}

GlyphRom loadGlyphRom(const std::vector<std::string>& candidates) {
    constexpr std::size_t kSize = 4096;
    GlyphRom rom;
    for (const std::string& path : candidates) {
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        char bytes[kSize];
        in.read(bytes, kSize);
        // A short file is passed over like a missing one.
        if (static_cast<std::size_t>(in.gcount()) < kSize) continue;
        // Character 65 takes its rows from byte 1040 on; the mask keeps the five dot bits.
        for (int c = 0; c < 256; ++c)
            for (int r = 0; r < VPanel::kGlyphRows; ++r)
                rom.glyphs[c][r] = static_cast<std::uint8_t>(bytes[c * 16 + r]) & 0x1F;
        rom.found = 1;
        break;
    }
    return rom;
}
