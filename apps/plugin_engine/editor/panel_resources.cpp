/*
 * Finds and loads the panel's optional files, the LCD's glyph ROM and the typeface. Candidates
 * that cannot be read or used are skipped without an error, and the caller learns of it from an
 * unset found or a null typeface.
 */
#include "apps/plugin_engine/editor/panel_resources.h"

#include <cstdint>

#include "core/board/bounded_read.h"

namespace vq4keditor {

namespace {

// 256 characters of 16 bytes each.
constexpr size_t kRomBytes = 4096;
constexpr size_t kRomFileLimit = 64 * 1024;
constexpr size_t kFontFileLimit = 32 * 1024 * 1024;

}  // namespace

std::vector<std::string> glyphRomPaths(const std::string& machineFolder) {
    // An empty folder name would otherwise give paths at the root of the file system.
    if (machineFolder.empty()) return {};
    return {machineFolder + "/hd44780_a00.bin", machineFolder + "/full FW/hd44780_a00.bin"};
}

VPanel::GlyphRom loadGlyphRom(const std::vector<std::string>& candidates) {
    VPanel::GlyphRom rom;
    for (const std::string& path : candidates) {
        std::vector<uint8_t> bytes;
        if (mcu::readRegularFile(path, kRomFileLimit, bytes).status != mcu::ReadStatus::Ok) continue;
        // A shorter file lacks some characters; of a longer one only the first 4096 bytes count.
        if (bytes.size() < kRomBytes) continue;
        // Character 65 starts at byte 1040 (16 x 65). The mask keeps the low five bits, one for
        // each dot column.
        for (int c = 0; c < 256; ++c)
            for (int r = 0; r < VPanel::kGlyphRows; ++r)
                rom.glyphs[c][r] = bytes[static_cast<size_t>(16 * c + r)] & 0x1F;
        rom.found = 1;
    }
    return rom;
}

juce::Typeface::Ptr loadPanelTypeface(const std::vector<std::string>& candidates) {
    for (const std::string& path : candidates) {
        std::vector<uint8_t> bytes;
        if (mcu::readRegularFile(path, kFontFileLimit, bytes).status != mcu::ReadStatus::Ok || bytes.empty()) continue;
        juce::Typeface::Ptr face = juce::Typeface::createSystemTypefaceFor(bytes.data(), bytes.size());
        // Data that JUCE cannot turn into a typeface gives null, and the next candidate is tried.
        if (face != nullptr) return face;
    }
    return nullptr;
}

}  // namespace vq4keditor
