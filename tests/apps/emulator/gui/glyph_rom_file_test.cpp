// The LCD character ROM file: which candidate is taken and how its bytes become glyph rows.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/emulator/gui/glyph_rom_file.h"
#include "gui_test_support.h"

using gui_test::TempDir;

namespace {

// Byte i is (i * 37 + 5) mod 256, so the file starts 5, 42, 79; neighbouring bytes differ, and a
// row read from a wrong neighbour shows up.
void writeRom(const std::string& path, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>((i * 37 + 5) & 0xFF));
}

}  // namespace

TEST(GlyphRomFile, TheFirstFileOfFullSizeIsTaken) {
    TempDir dir;
    writeRom(dir.file("short.bin"), 2048);
    writeRom(dir.file("full.bin"), 4096);
    const GlyphRom rom = loadGlyphRom({dir.file("missing.bin"), dir.file("short.bin"), dir.file("full.bin")});
    // found is 1 although the file taken stands at index 2 of the list, so it is no list position.
    ASSERT_EQ(rom.found, 1);
    for (int c : {0, 1, 65, 255})
        for (int r = 0; r < 8; ++r) {
            // Each character takes 16 bytes, of which the first 8 are its rows, and only the low
            // five bits count. Character 65, row 2 is byte 1042, which holds 0x9F and is read as
            // 0x1F.
            const std::size_t i = static_cast<std::size_t>(c) * 16 + r;
            EXPECT_EQ(rom.glyphs[c][r], ((i * 37 + 5) & 0xFF) & 0x1F) << c << "/" << r;
        }
}

TEST(GlyphRomFile, NoUsableFileLeavesTheRomEmpty) {
    TempDir dir;
    writeRom(dir.file("short.bin"), 2048);
    const GlyphRom rom = loadGlyphRom({dir.file("short.bin"), dir.file("missing.bin")});
    EXPECT_EQ(rom.found, 0);
    for (const auto& glyph : rom.glyphs)
        for (std::uint8_t row : glyph) EXPECT_EQ(row, 0);
}

TEST(GlyphRomFile, LooksInTheWindowsUsualPlaces) {
    const auto c = glyphRomCandidates();
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c.front(), "hd44780_a00.bin");
    EXPECT_EQ(c.back(), "../../hd44780_a00.bin");
}
