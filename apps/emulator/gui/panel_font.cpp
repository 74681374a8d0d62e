// Finding the panel font.
#include "apps/emulator/gui/panel_font.h"

#include <fstream>

#include "apps/emulator/gui/gui_log.h"

// Chooses a font by walking a fixed list of paths in order of preference and taking the first that
// yields data. Finding none is not an error: the paths tried are logged and the empty result tells
// the caller to do without.
std::vector<std::string> panelFontCandidates() {
    return {
        "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf",       // fonts-dejavu-extra
        "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Bold.ttf",  // fonts-liberation
        "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",                // fonts-dejavu-core
        "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",        // fonts-liberation
    };
}

std::string findPanelFont(const std::vector<std::string>& candidates) {
    for (const std::string& path : candidates) {
        std::ifstream f(path, std::ios::binary);
        // An empty file opens too, so one byte is peeked. Whether the content is a valid font is
        // not checked here.
        if (f && f.peek() != std::ifstream::traits_type::eof()) return path;
    }
    std::string looked;
    for (const std::string& path : candidates) looked += (looked.empty() ? "" : ", ") + path;
    guiLogf(
        "[THIN-GUI] no panel font found (looked for %s): install fonts-dejavu-core; the panel is drawn with the "
        "built-in font",
        looked.c_str());
    return "";
}
