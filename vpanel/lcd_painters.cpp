// The LCD painters.
#include "vpanel/lcd_painters.h"

#include <algorithm>
#include <cmath>

namespace VPanel {

// Paints the LCD as a background rectangle plus one small rectangle per dot, taking the dot rows
// from lcdGlyphRow. drawLcdCells fits the dots to a given rectangle, while drawLcdDots works from
// a given dot size.
void drawLcdCells(Backend& backend, const LcdCells& cells, const GlyphRom& rom, Point min, Point max) {
    backend.fillRect(min, max, 0xFF40DCBA, 2.0f);
    // The dots span 16 * 6 - 1 = 95 by 9 + 8 = 17 pitches; 101 and 23 add a margin of 3 on each
    // side. A 306 by 90 area gives min(3.91, 3.03) = 3.03.
    const float e = std::min((max.y - min.y) / 23.0f, (max.x - min.x) / 101.0f);
    const float gx = std::floor((min.x + max.x) / 2.0f - 47.5f * e);
    const float gy = std::floor((min.y + max.y) / 2.0f - 8.5f * e);
    // Small dots touch; from a pitch of 3 the gap is at least 1, and at 10 it is 2.
    const float gap = e < 3.0f ? 0.0f : std::max(1.0f, std::floor(0.15f * e + 0.5f));
    for (int line = 0; line < kLcdLines; ++line) {
        for (int column = 0; column < kLcdColumns; ++column) {
            for (int j = 0; j < kGlyphRows; ++j) {
                const std::uint8_t bits = lcdGlyphRow(cells, rom, line, column, j);
                // Flooring both edges from the same formula makes neighbouring dots share an edge
                // before the gap is taken off, even at a fractional pitch.
                const float top = std::floor(static_cast<float>(9 * line + j) * e + gy);
                const float bottom = std::floor(static_cast<float>(9 * line + j + 1) * e + gy) - gap;
                for (int k = 0; k < 5; ++k) {
                    const float left = std::floor(static_cast<float>(6 * column + k) * e + gx);
                    const float right = std::floor(static_cast<float>(6 * column + k + 1) * e + gx) - gap;
                    const bool lit = bits & (0x10 >> k);
                    backend.fillRect({left, top}, {right, bottom}, lit ? 0xFF10261A : 0xFF3ACEAC, 0.0f);
                }
            }
        }
    }
}

Point lcdDotsExtent(float dotSize) {
    const float d = std::floor(dotSize);
    return {102.0f * d, 26.0f * d};
}

void drawLcdDots(Backend& backend, const LcdCells& cells, const GlyphRom& rom, Point origin, float dotSize) {
    const float d = std::floor(dotSize);
    const Point p{std::floor(origin.x), std::floor(origin.y)};
    // A dot size of 4 gives a gap of 1, and 8 gives 2.
    const float gap = d < 4.0f ? 0.0f : std::max(1.0f, std::floor(0.2f * d + 0.5f));
    backend.fillRect(p, p + lcdDotsExtent(d), 0xFF143C28, d);
    for (int line = 0; line < kLcdLines; ++line) {
        for (int column = 0; column < kLcdColumns; ++column) {
            for (int j = 0; j < kGlyphRows; ++j) {
                const std::uint8_t bits = lcdGlyphRow(cells, rom, line, column, j);
                // Lines are 10 dots apart after a margin of 3, so the last row ends at 21 of the
                // 26.
                const float y = p.y + 3 * d + 10 * d * static_cast<float>(line) + static_cast<float>(j) * d;
                for (int k = 0; k < 5; ++k) {
                    const float x = p.x + 3 * d + 6 * d * static_cast<float>(column) + static_cast<float>(k) * d;
                    const bool lit = bits & (0x10 >> k);
                    backend.fillRect({x, y}, {x + d - gap, y + d - gap}, lit ? 0xFF040E08 : 0xFF1C4C34, 0.0f);
                }
            }
        }
    }
}

}  // namespace VPanel
