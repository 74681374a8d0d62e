/*
 * Draws two 16-character lines into a grey picture in memory and writes it as a PNG file. Both
 * capture calls end in the one that takes 34 bytes, which makes the folder, draws with the chosen
 * glyph table and uses up a frame number for the name. The object has no lock, so threads that
 * share it must take turns.
 */
#include "machine/lcd_screenshot.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <new>

#include "core/board/file_replace.h"
#include "machine/png_grey_writer.h"

void LcdScreenshot::setFolder(const std::string& folder) {
    m_folder = folder;
    m_frame = 0;
}

bool LcdScreenshot::setFontRom(const std::string& path) {
    // The table is replaced even when the ROM cannot be used; the built-in glyphs then take
    // precedence over the process's table.
    m_table = LcdGlyphTable::load({path});
    return m_table->fromRom;
}

const LcdGlyphTable& LcdScreenshot::glyphTable() const { return m_table ? *m_table : lcdGlyphTable(); }

void LcdScreenshot::loadFontRom() { (void)lcdGlyphTable(); }

void LcdScreenshot::drawChar(Picture& picture, uint8_t code, int column, int line, const LcdGlyphTable& table) {
    if (column < 0 || column > 15 || line < 0 || line > 1) return;
    const uint8_t* rows = table.glyphs[code];
    for (int r = 0; r < 8; ++r) {
        for (int x = 0; x < 5; ++x) {
            // Bit 4 is the left dot: a row byte of 0x11 sets columns 0 and 4.
            if (!(rows[r] & (0x10 >> x))) continue;
            const int px = 8 * column + x;
            const int py = 32 * line + r;
            picture[static_cast<size_t>(py * kWidth + px)] = kDot;
        }
    }
}

LcdScreenshot::Picture LcdScreenshot::draw(const char* lines) const {
    Picture p;
    p.fill(kBackground);
    const LcdGlyphTable& table = glyphTable();
    for (int l = 0; l < 2; ++l) {
        for (int c = 0; c < 16; ++c) {
            // The step of 17 passes over the NUL of the first line. The cast keeps codes above
            // 0x7F from becoming negative table indexes.
            uint8_t code = static_cast<uint8_t>(lines[17 * l + c]);
            if (code == 0) code = ' ';
            drawChar(p, code, c, l, table);
        }
    }
    return p;
}

std::string LcdScreenshot::nextFileName() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char name[256];
    // The frame number keeps apart captures made within the same second.
    std::snprintf(name, sizeof name, "%s%s%s_%04d%02d%02d_%02d%02d%02d_f%04u.%s", m_folder.c_str(),
                  m_folder.empty() ? "" : "/", "lcd", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                  t.tm_sec, m_frame, "png");
    ++m_frame;
    return name;
}

bool LcdScreenshot::makeFolder() const {
    if (m_folder.empty()) return true;
    std::error_code ec;
    std::filesystem::create_directories(m_folder, ec);
    // The answer comes from is_directory because create_directories also returns false for a
    // folder that already exists.
    return std::filesystem::is_directory(m_folder, ec);
}

bool LcdScreenshot::capture(const char* lines) {
    loadFontRom();
    if (!makeFolder()) return false;
    const Picture picture = draw(lines);
    // The name is taken after the folder check, so a failed folder uses no frame number, while a
    // failed write does.
    return writePng(nextFileName(), picture);
}

bool LcdScreenshot::capture(const LcdSnapshot& snapshot) {
    // Bytes 16 and 33 stay zero and serve as the two terminators.
    char lines[34] = {};
    for (int c = 0; c < 16; ++c) {
        lines[c] = snapshot.line1[static_cast<size_t>(c)];
        lines[17 + c] = snapshot.line2[static_cast<size_t>(c)];
    }
    return capture(lines);
}

bool LcdScreenshot::writePng(const std::string& path, const Picture& picture) {
    try {
        const std::vector<uint8_t> png = greypng::encode(picture.data(), kWidth, kHeight);
        // Running out of memory while encoding is reported like a failed write, so callers have
        // one failure to handle.
        return mcu::writeFileReplacing(path, png.data(), png.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool LcdScreenshot::saveAs(const Picture& picture, const std::string& name) {
    if (!makeFolder()) return false;
    return writePng(m_folder.empty() ? name : m_folder + "/" + name, picture);
}

LcdScreenshot& lcdScreenshot() {
    static LcdScreenshot shot;
    return shot;
}
