// The LCD screenshot: the two 16-character lines of the LCD drawn as a 128 x 64 greyscale
// PNG picture (light grey 240 background, black dots), saved in a screenshot folder under a
// time-stamped name, lcd_YYYYMMDD_HHMMSS_fNNNN.png. Line 1 occupies pixel rows 0-7 and line
// 2 rows 32-39; each character cell is 8 pixels wide with its 5 dot columns at the left.
//
// The glyphs are the process's table (lcd_glyph_table.h: the character ROM when one is found,
// else the built-in glyphs) unless a table is given to the screenshot.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "machine/lcd_glyph_table.h"
#include "machine/lcd_text_model.h"

class LcdScreenshot {
public:
    static constexpr int kWidth = 128;
    static constexpr int kHeight = 64;
    static constexpr uint8_t kBackground = 240;
    static constexpr uint8_t kDot = 0;
    // Size of every file writePng produces: signature, IHDR, IDAT and IEND chunks.
    static constexpr size_t kPngBytes = 8324;

    using Picture = std::array<uint8_t, kWidth * kHeight>;

    // Sets the folder and starts the frame counter again at 0.
    void setFolder(const std::string& folder);
    const std::string& folder() const { return m_folder; }
    uint32_t frameCounter() const { return m_frame; }

    // Draws with this table instead of the process's.
    void setGlyphTable(const LcdGlyphTable& table) { m_table = table; }
    // Draws with the character ROM at `path` (the built-in glyphs when it does not hold 4,096
    // bytes); true when the ROM was used.
    bool setFontRom(const std::string& path);
    const LcdGlyphTable& glyphTable() const;

    // Two LCD lines, each 16 character codes and a NUL, the second right after the first
    // (34 bytes). Creates the folder (with its parents), draws the picture and writes it
    // under the next file name; true when the file was written.
    bool capture(const char* lines);
    // The same from a snapshot of the LCD text model (its two lines).
    bool capture(const LcdSnapshot& snapshot);
    // The picture capture draws (code 0 is drawn as a space).
    Picture draw(const char* lines) const;

    // folder + "/lcd_YYYYMMDD_HHMMSS_fNNNN.png" (local time, cut to 255 characters); advances
    // the frame counter.
    std::string nextFileName();

    // Draws one character, code unchanged, at column 0-15 of line 0-1; other places do nothing.
    static void drawChar(Picture& picture, uint8_t code, int column, int line, const LcdGlyphTable& table);

    // Writes the picture as a PNG file (through a temporary file that then replaces the
    // target); false when it cannot be written.
    static bool writePng(const std::string& path, const Picture& picture);
    static bool savePng(const std::string& path, const Picture& picture) { return writePng(path, picture); }
    // Creates the folder and writes the picture to folder + "/" + name.
    bool saveAs(const Picture& picture, const std::string& name);

    // Fills the process's glyph table (once per process).
    static void loadFontRom();

private:
    bool makeFolder() const;

    std::string m_folder = "screenshots";
    uint32_t m_frame = 0;
    std::optional<LcdGlyphTable> m_table;
};

// The process's screenshot folder and counter.
LcdScreenshot& lcdScreenshot();
