// The two LCD painters: the dot-matrix window of the vector panel and the compact LCD of
// the widget panel. Both draw in screen units through a backend and paint every dot of the
// 16 x 2 cells, lit or not.
#pragma once

#include "vpanel/backend.h"
#include "vpanel/lcd_image.h"

namespace VPanel {

// Fills the rectangle with the LCD: a green glass with the character cells centred in it
// at the largest whole-rectangle dot pitch.
void drawLcdCells(Backend& backend, const LcdCells& cells, const GlyphRom& rom, Point min, Point max);

// The compact LCD at `origin` (floored) with dots of `dotSize` units (floored): an area of
// 102 by 26 dot sizes.
void drawLcdDots(Backend& backend, const LcdCells& cells, const GlyphRom& rom, Point origin, float dotSize);

// The area drawLcdDots covers for a dot size.
Point lcdDotsExtent(float dotSize);

}  // namespace VPanel
