// The files the editor draws with: the LCD character ROM from the machine folder and the
// panel's typeface from the system's fonts. Both are read only when they are regular files
// of a bounded size, so a device or a pipe in their place cannot stall the message thread.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

#include "vpanel/lcd_image.h"

namespace vq4keditor {

// The character ROM's places in a machine folder: "hd44780_a00.bin" and
// "full FW/hd44780_a00.bin". None for an empty folder: the ROM is never looked up relative to
// the working folder, which is the host's.
std::vector<std::string> glyphRomPaths(const std::string& machineFolder);

// Every candidate that reads whole (at most 64 KiB) and holds at least 4,096 bytes fills the
// table (16 bytes per character, the first 8 its rows, five dots in bits 4..0), a later one
// replacing an earlier one; found = 0 and no dots when none does.
VPanel::GlyphRom loadGlyphRom(const std::vector<std::string>& candidates);

// The first candidate font file that reads whole (at most 32 MiB) and gives a typeface; null
// when none does (the panel then uses JUCE's default bold font).
juce::Typeface::Ptr loadPanelTypeface(const std::vector<std::string>& candidates);

}  // namespace vq4keditor
