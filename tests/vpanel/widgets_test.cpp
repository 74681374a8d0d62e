// Widget colours and geometry: colour packing, lamp colours, key bodies and rings, and the
// two LCD painters' dot grids and glyph sources.
#include <gtest/gtest.h>

#include <cmath>

#include "panel_harness.h"
#include "vpanel/lcd_painters.h"
#include "vpanel/widgets.h"

using namespace vpanel_test;
using VPanel::packColour;

namespace {

// The colour's components as 0..255 bytes, red first.
std::array<unsigned, 4> rgba(Colour c) { return {c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF, c >> 24}; }

// The same rounding that packing is expected to use: 0.35 * 255 + 0.5 = 89.75, cut to 89.
unsigned byteOf(float v) { return static_cast<unsigned>(v * 255.0f + 0.5f); }

}  // namespace

TEST(PanelColours, PackingClampsAndRounds) {
    // Red sits in the lowest byte and alpha in the highest, so the components 2C, 60, 72, FF read
    // backwards in the packed number.
    EXPECT_EQ(packColour(0x2C / 255.0f, 0x60 / 255.0f, 0x72 / 255.0f, 1.0f), 0xFF72602Cu);
    // -1 clamps to 0 and 2 to 255, and 0.5 gives 127.5, rounded up to 128 = 0x80. An alpha of 0
    // leaves the other components as they are.
    EXPECT_EQ(packColour(-1.0f, 2.0f, 0.5f, 0.0f), 0x0080FF00u);
    EXPECT_EQ(packColour(0.002f, 0.0f, 0.0f, 1.0f), 0xFF000001u);  // 0.51 rounds up
}

TEST(PanelColours, LampColourFromRedAndGreenLevels) {
    struct Case {
        float red, green;
        float r, g, b;
    };
    // Brightness is not linear in the level: 0.5 gives a factor of 0.575, so red is 0.2 + 0.8 *
    // 0.575 = 0.66. The red level also lifts green by up to 0.1, and blue stays at 0.06
    // throughout.
    const Case cases[] = {
        {0, 0, 0.2f, 0.07f, 0.06f},  // unlit: dark red
        {1, 0, 1.0f, 0.17f, 0.06f},  // red
        {0, 1, 0.2f, 0.90f, 0.06f},  // green
        {1, 1, 1.0f, 1.0f, 0.06f},   // both: amber (green clamps at 1)
        {0.5f, 0, 0.2f + 0.8f * 0.575f, 0.07f + 0.1f * 0.575f, 0.06f},
        {2, 0, 1.0f, 0.17f, 0.06f},  // above 1 counts as 1
    };
    for (const Case& c : cases) {
        const auto got = rgba(VPanel::ledColour(c.red, c.green));
        EXPECT_EQ(got[0], byteOf(c.r)) << c.red << "," << c.green;
        EXPECT_EQ(got[1], byteOf(std::min(c.g, 1.0f))) << c.red << "," << c.green;
        EXPECT_EQ(got[2], byteOf(c.b));
        EXPECT_EQ(got[3], 255u);
    }
}

TEST(PanelWidgets, IlluminatedKeyFollowsItsLamp) {
    for (float level : {0.0f, 1.0f}) {
        PanelHarness h;
        h.leds[0] = level;  // program key 1's lamp: LED row 0, column 0
        h.frame();
        // Each control registers its hit area before drawing itself, so the search for its parts
        // starts at this call.
        const Call* hit = h.backend.interactOf("##prog0");
        ASSERT_NE(hit, nullptr);
        // The body is the first fill with the key's own rectangle after its hit area.
        const Call* body = nullptr;
        bool ring = false;
        // Walks the log by pointer, which is possible because a vector is contiguous. The next
        // Interact belongs to another control and ends the search.
        for (const Call* c = hit + 1; c < h.backend.calls.data() + h.backend.calls.size(); ++c) {
            if (c->op == Op::Interact) break;
            // Compares the left and bottom edges and keeps the first fill that matches, so later
            // fills on top do not replace it.
            if (!body && c->op == Op::FillRect && std::fabs(c->a.x - hit->a.x) < 0.01f &&
                std::fabs(c->b.y - hit->b.y) < 0.01f)
                body = c;
            // The ring is recognised by its stroke thickness of 4, the mark of a lit key.
            if (c->op == Op::StrokeRect && std::fabs(c->thickness - 4) < 0.01f) ring = true;
        }
        ASSERT_NE(body, nullptr);
        const auto got = rgba(body->colour);
        if (level == 0.0f) {
            EXPECT_EQ(got[0], byteOf(0.87f));
            EXPECT_EQ(got[1], byteOf(0.87f));
            EXPECT_EQ(got[2], byteOf(0.85f));
            EXPECT_FALSE(ring);
        } else {
            // A lit key turns red: full red with green and blue lowered to 0.35, against the
            // nearly neutral 0.87, 0.87, 0.85 when dark.
            EXPECT_EQ(got[0], 255u);
            EXPECT_EQ(got[1], byteOf(0.35f));
            EXPECT_EQ(got[2], byteOf(0.35f));
            EXPECT_TRUE(ring);
        }
    }
}

TEST(PanelWidgets, LitLampGetsAHalo) {
    PanelHarness h;
    // Row 2, column 4 is index 28. The level has to be set before the frame, which reads it while
    // drawing.
    h.leds[2 * 12 + 4] = 1.0f;  // oscillator 1 "SAW" at (231, 108)
    h.frame();
    int halos = 0;
    // The halo is told from the lamp's other circles by its radius of 12 around the same centre.
    for (const Call& c : h.backend.of(Op::FillCircle))
        if (std::fabs(c.a.x - 231) < 0.01f && std::fabs(c.a.y - 108) < 0.01f && std::fabs(c.radius - 12) < 0.01f)
            ++halos;
    EXPECT_EQ(halos, 1);
    PanelHarness dark;
    dark.frame();
    // A dark panel has exactly one filled circle fewer, so lighting the lamp adds the halo and no
    // other circle.
    EXPECT_EQ(dark.backend.of(Op::FillCircle).size() + 1, h.backend.of(Op::FillCircle).size());
}

TEST(PanelWidgets, GlowWithoutAnOverrideDoesNothing) {
    VPanel::HitTestBackend plain;  // keeps the empty default
    // Calling through the base reference goes by virtual dispatch, as the panel's own calls do.
    // Returning from both calls is the whole check.
    VPanel::Backend& b = plain;
    b.glow(true);
    b.glow(false);
    SUCCEED();
}

namespace {

// Callers pass two full lines of 16 characters, padded with spaces.
VPanel::LcdCells cellsWith(const char* line1, const char* line2) {
    return VPanel::makeLcdCells(line1, line2, true, nullptr);
}

// The 8 dot rows the painter drew for one character cell, as bit rows (lit dots set).
std::array<std::uint8_t, 8> drawnRows(const std::vector<Call>& dots, Colour lit, int line, int column) {
    std::array<std::uint8_t, 8> rows{};
    for (int j = 0; j < 8; ++j)
        for (int k = 0; k < 5; ++k)
            if (dots[static_cast<std::size_t>(((line * 16 + column) * 8 + j) * 5 + k)].colour == lit)
                rows[j] |= static_cast<std::uint8_t>(0x10 >> k);
    return rows;
}

}  // namespace

TEST(LcdPainters, CellsAtPitchThreeWithAOneUnitGap) {
    RecordingBackend b;
    VPanel::GlyphRom rom;
    const auto cells = cellsWith("HELLO           ", "                ");
    // The grid is 16 * 6 - 1 = 95 dots wide and 8 + 9 = 17 high. At pitch 3 that is 285 x 51,
    // centred in the given rectangle.
    VPanel::drawLcdCells(b, cells, rom, {100, 200}, {403, 269});
    const auto rects = b.of(Op::FillRect);
    // Unlit dots are drawn too, so the count is the background plus 1280, whatever the text.
    ASSERT_EQ(rects.size(), 1u + 2 * 16 * 8 * 5);
    EXPECT_EQ(rects[0].colour, 0xFF40DCBAu);
    // Origin: floor(251.5 - 142.5) = 109, floor(234.5 - 25.5) = 209.
    const Call& first = rects[1];
    EXPECT_FLOAT_EQ(first.a.x, 109);
    EXPECT_FLOAT_EQ(first.a.y, 209);
    EXPECT_FLOAT_EQ(first.b.x, 111);  // 3 units on, 1 unit gap
    EXPECT_FLOAT_EQ(first.b.y, 211);
    // Line 2, column 15, last row, last dot.
    const Call& last = rects.back();
    EXPECT_FLOAT_EQ(last.a.x, 109 + (6 * 15 + 4) * 3);
    EXPECT_FLOAT_EQ(last.a.y, 209 + (9 + 7) * 3);
}

TEST(LcdPainters, GlyphSources) {
    VPanel::GlyphRom rom;
    auto cells = cellsWith("A\x09              ", "                ");
    // Each user character takes 8 bytes, so number 1 starts at offset 8. The rows 1 to 8 are all
    // different, which would reveal a swapped or shifted row.
    for (int j = 0; j < 8; ++j) cells.cgram[8 + j] = static_cast<std::uint8_t>(j + 1);  // user character 1
    const std::vector<std::uint8_t> builtinA(VPanel::builtinGlyph('A'), VPanel::builtinGlyph('A') + 8);
    std::array<std::uint8_t, 8> cgram1{};
    for (int j = 0; j < 8; ++j) cgram1[j] = static_cast<std::uint8_t>(j + 1);

    {  // no ROM: the built-in font draws the text; code 9 shows user character 1
        RecordingBackend b;
        VPanel::drawLcdCells(b, cells, rom, {0, 0}, {303, 69});
        auto dots = b.of(Op::FillRect);
        // Removes the background so that the dots start at index 0, as drawnRows() expects.
        dots.erase(dots.begin());
        const auto a = drawnRows(dots, 0xFF10261A, 0, 0);
        EXPECT_EQ(std::vector<std::uint8_t>(a.begin(), a.end()), builtinA);
        EXPECT_EQ(drawnRows(dots, 0xFF10261A, 0, 1), cgram1);
        // Guards the comparison above, which two blank glyphs would pass as well.
        EXPECT_NE(builtinA[0] | builtinA[3], 0) << "the built-in A has dots";
    }
    {  // a ROM that was found wins over the built-in font
        VPanel::GlyphRom found;
        found.found = 1;
        // A solid block of 0x1F rows cannot be mistaken for the built-in A.
        for (int j = 0; j < 8; ++j) found.glyphs['A'][j] = 0x1F;
        RecordingBackend b;
        VPanel::drawLcdCells(b, cells, found, {0, 0}, {303, 69});
        auto dots = b.of(Op::FillRect);
        dots.erase(dots.begin());
        EXPECT_EQ(drawnRows(dots, 0xFF10261A, 0, 0), (std::array<std::uint8_t, 8>{31, 31, 31, 31, 31, 31, 31, 31}));
    }
    {  // display off: every dot unlit
        // Works on a copy, so the text stays in place and just the display flag differs.
        auto off = cells;
        off.displayOn = false;
        RecordingBackend b;
        VPanel::drawLcdCells(b, off, rom, {0, 0}, {303, 69});
        // Starts at 1 to skip the background. Even cells holding text must show the unlit colour.
        for (std::size_t i = 1; i < b.calls.size(); ++i) EXPECT_EQ(b.calls[i].colour, 0xFF3ACEACu);
    }
}

TEST(LcdPainters, CompactLcdGeometry) {
    RecordingBackend b;
    VPanel::GlyphRom rom;
    const auto cells = cellsWith("                ", "               Z");
    VPanel::drawLcdDots(b, cells, rom, {10.7f, 20.2f}, 5.9f);  // floored to (10, 20), dot size 5
    const auto rects = b.of(Op::FillRect);
    ASSERT_EQ(rects.size(), 1u + 1280u);
    // The whole display is 102 x 26 dots, so at dot size 5 it measures 510 x 130. The first dot
    // lies 3 dots in, at 10 + 15 = 25.
    EXPECT_TRUE(rects[0].a.x == 10 && rects[0].a.y == 20 && rects[0].b.x == 10 + 510 && rects[0].b.y == 20 + 130);
    EXPECT_EQ(rects[0].colour, 0xFF143C28u);
    const Call& first = rects[1];
    EXPECT_FLOAT_EQ(first.a.x, 25);
    EXPECT_FLOAT_EQ(first.b.x, 25 + 5 - 1);  // gap max(1, floor(1.5)) = 1
    const auto z = drawnRows({rects.begin() + 1, rects.end()}, 0xFF040E08, 1, 15);
    EXPECT_EQ(z[0], VPanel::builtinGlyph('Z')[0]);
    // The extent floors the dot size as the painter does, 102 * 5 = 510, so space reserved from it
    // matches what is drawn.
    EXPECT_FLOAT_EQ(VPanel::lcdDotsExtent(5.9f).x, 510);
}

TEST(LcdPainters, BuiltinFontCoversPrintableAscii) {
    for (int code = 0; code < 256; ++code) {
        const std::uint8_t* g = VPanel::builtinGlyph(static_cast<std::uint8_t>(code));
        // Codes without a glyph give nullptr, so a caller must check before reading the rows. 0x7F
        // still has one.
        if (code < 0x20 || code > 0x7F) {
            EXPECT_EQ(g, nullptr) << code;
            continue;
        }
        ASSERT_NE(g, nullptr) << code;
        int dots = 0;
        for (int j = 0; j < 8; ++j) {
            // Only the low five bits are dots. A higher bit would have no place in a cell five
            // dots wide.
            EXPECT_EQ(g[j] & ~0x1F, 0) << code;
            dots += __builtin_popcount(g[j]);
        }
        EXPECT_EQ(g[7], 0) << "cursor row stays dark for " << code;
        // The space is the one glyph allowed to be blank.
        if (code != ' ') {
            EXPECT_GT(dots, 0) << code;
        }
    }
}
