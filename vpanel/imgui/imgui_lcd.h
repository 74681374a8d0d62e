// The LCD painters on the current immediate-mode UI window.
#pragma once

#include "vpanel/backend.h"
#include "vpanel/lcd_image.h"

namespace VPanel {

// The vector panel's LCD, drawn straight into the current window's draw list.
void drawLcdCells(const LcdCells& cells, const GlyphRom& rom, Point min, Point max);

// The widget panel's LCD at the window's layout position, with its area reserved in the layout.
void drawLcd(const LcdCells& cells, const GlyphRom& rom, float dotSize);

}  // namespace VPanel
