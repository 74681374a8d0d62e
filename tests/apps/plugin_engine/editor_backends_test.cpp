// The editor's two panel backends: the drawing backend's modes, stretches, line batching,
// outlines, text and hover, read back from the pixels of a JUCE image; the input backend's hit
// tests from the mouse record.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "apps/plugin_engine/editor/draw_backend.h"
#include "apps/plugin_engine/editor/input_backend.h"
#include "vpanel/panel_layout.h"

using namespace vq4keditor;
using VPanel::Point;

namespace {

// The packing is alpha, blue, green, red from the top byte down, so 0xFF0000FF is opaque red and
// 0xFF00FF00 opaque green.
constexpr VPanel::Colour kRed = 0xFF0000FF;
constexpr VPanel::Colour kGreen = 0xFF00FF00;

class DrawBackendTest : public ::testing::Test {
protected:
    // Declared first, so JUCE is up before the image is made and is shut down only after the image
    // is gone.
    juce::ScopedJuceInitialiser_GUI m_juce;
    // Starts fully transparent, which lets painted() take any alpha above zero as proof that
    // something was drawn there.
    juce::Image m_image{juce::Image::ARGB, 100, 100, true};
    PanelMouseState m_mouse;

    juce::Colour at(int x, int y) const { return m_image.getPixelAt(x, y); }
    bool painted(int x, int y) const { return at(x, y).getAlpha() > 0; }
};

TEST_F(DrawBackendTest, ColoursHaveRedInTheLowByte) {
    // 0x2C is 44 and becomes red, 0x60 is 96 and stays green, 0x72 is 114 and becomes blue;
    // reading the value as ARGB would swap red and blue.
    EXPECT_EQ(DrawBackend::toColour(0xFF72602C), juce::Colour(44, 96, 114));
    EXPECT_EQ(DrawBackend::toColour(0x80010203),
              juce::Colour(static_cast<juce::uint8>(3), 2, 1, static_cast<juce::uint8>(0x80)));
}

// What lies between glow(true) and glow(false) is the stretch and counts as dynamic. The custom
// painter goes with the dynamic side too, although it is called outside the stretch.
TEST_F(DrawBackendTest, ModesPickTheStaticOrTheStretchedParts) {
    struct Case {
        DrawBackend::Mode mode;
        bool staticDrawn, stretchDrawn, customCalled;
    };
    const Case cases[] = {{DrawBackend::staticOnly, true, false, false},
                          {DrawBackend::dynamicOnly, false, true, true},
                          {DrawBackend::everything, true, true, true}};
    for (const Case& c : cases) {
        // One image serves all the cases, so pixels left from the case before would count as
        // painted.
        m_image.clear(m_image.getBounds());
        bool custom = false;
        {
            juce::Graphics g(m_image);
            DrawBackend b(g, m_mouse, nullptr);
            b.mode = c.mode;
            b.customPainter = [&](juce::Rectangle<float> r) {
                custom = true;
                // custom() takes two corners but the painter gets position and size: (60, 60) to
                // (80, 70) arrives as 20 wide and 10 high.
                EXPECT_EQ(r, juce::Rectangle<float>(60, 60, 20, 10));
            };
            b.fillRect({0, 0}, {10, 10}, kRed, 0.0f);
            b.glow(true);
            b.fillRect({20, 0}, {30, 10}, kGreen, 0.0f);
            b.fillCircle({45, 5}, 4, kGreen, 12);
            b.glow(false);
            b.custom({60, 60}, {80, 70});
            b.flushPath();
        }
        SCOPED_TRACE(static_cast<int>(c.mode));
        EXPECT_EQ(painted(5, 5), c.staticDrawn);
        EXPECT_EQ(painted(25, 5), c.stretchDrawn);
        EXPECT_EQ(painted(45, 5), c.stretchDrawn);
        EXPECT_EQ(custom, c.customCalled);
    }
}

// A line is held back until something strokes it, so the mode in force at the stroke decides
// whether it shows. The red line must be stroked before the stretch begins, or it would appear in
// dynamicOnly and be missing from staticOnly.
TEST_F(DrawBackendTest, ALineBeforeAStretchIsStrokedWithTheStaticParts) {
    for (DrawBackend::Mode mode : {DrawBackend::staticOnly, DrawBackend::dynamicOnly}) {
        m_image.clear(m_image.getBounds());
        {
            juce::Graphics g(m_image);
            DrawBackend b(g, m_mouse, nullptr);
            b.mode = mode;
            b.line({0, 50}, {100, 50}, kRed, 4.0f);
            b.glow(true);
            b.line({50, 0}, {50, 40}, kGreen, 4.0f);
            // No flushPath() follows, so the stretch's line must have reached the image by the
            // time this scope ends.
            b.glow(false);
        }
        SCOPED_TRACE(static_cast<int>(mode));
        EXPECT_EQ(painted(20, 50), mode == DrawBackend::staticOnly);   // the static line
        EXPECT_EQ(painted(50, 20), mode == DrawBackend::dynamicOnly);  // the stretch's line
    }
}

TEST_F(DrawBackendTest, LinesOfOneColourAndThicknessAreBatched) {
    {
        juce::Graphics g(m_image);
        DrawBackend b(g, m_mouse, nullptr);
        b.line({0, 10}, {100, 10}, kRed, 2.0f);
        b.line({0, 20}, {100, 20}, kRed, 2.0f);
        b.line({0, 30}, {100, 30}, kGreen, 2.0f);  // another colour strokes the red ones first
        b.line({0, 40}, {100, 40}, kGreen, 6.0f);  // another thickness too
        // Placed in the corner, away from the sampled points, so that it only forces out the
        // pending 6 wide line.
        b.fillRect({0, 90}, {1, 91}, kRed, 0.0f);  // any other operation strokes what is pending
    }
    EXPECT_GT(at(50, 10).getRed(), 200);
    EXPECT_GT(at(50, 20).getRed(), 200);
    EXPECT_GT(at(50, 30).getGreen(), 200);
    // The line at 40 covers 37 to 43 when 6 wide but only 39 to 41 when 2 wide, so row 42 tells
    // the two apart. Row 32 does the same for the line at 30, which would reach 33 if it took the
    // next line's thickness.
    EXPECT_GT(at(50, 42).getGreen(), 200);  // 6 wide
    EXPECT_FALSE(painted(50, 32));          // 2 wide
}

TEST_F(DrawBackendTest, OutlinesLieInsideTheRectangle) {
    {
        juce::Graphics g(m_image);
        DrawBackend b(g, m_mouse, nullptr);
        // With 4 thick and wholly inside, the left side covers x 10 to 14 and the right side 46 to
        // 50. Columns 11 and 48 are therefore painted, while 9, 51 and the middle stay bare; a
        // stroke centred on the edge would spill to 8 and 52.
        b.strokeRect({10, 10}, {50, 50}, kRed, 0.0f, 4.0f);
        b.strokeRect({60, 10}, {90, 40}, kGreen, 5.0f, 2.0f);
        // Thicker than the rectangle: an empty rectangle, nothing around it.
        b.strokeRect({20, 70}, {24, 74}, kRed, 0.0f, 30.0f);
    }
    EXPECT_GT(at(11, 30).getRed(), 200);
    EXPECT_GT(at(48, 30).getRed(), 200);
    EXPECT_FALSE(painted(9, 30));
    EXPECT_FALSE(painted(51, 30));
    EXPECT_FALSE(painted(30, 30));
    EXPECT_GT(at(75, 11).getGreen(), 150);
    EXPECT_FALSE(painted(75, 8));
    // This area surrounds the small rectangle but starts below the first outline and ends left of
    // the second, so any paint in it comes from the third call.
    for (int x = 0; x < 50; ++x)
        for (int y = 60; y < 100; ++y) ASSERT_FALSE(painted(x, y)) << x << ", " << y;
}

TEST_F(DrawBackendTest, TextIsMeasuredAndDrawnInOneFont) {
    juce::Graphics g(m_image);
    DrawBackend b(g, m_mouse, nullptr);
    const Point size = b.textSize(20.0f, "MMM");
    EXPECT_GT(size.x, 20.0f);
    EXPECT_FLOAT_EQ(size.y, 20.0f);
    EXPECT_EQ(b.textSize(0.0f, "").x, 0.0f);
    const juce::Font* font = &b.fontFor(20.0f);
    // The same address shows that the font is kept per height and not built anew for each call.
    EXPECT_EQ(&b.fontFor(20.0f), font);
    EXPECT_FLOAT_EQ(b.fontFor(20.0f).getHeight(), 20.0f);
    EXPECT_TRUE(b.fontFor(20.0f).isBold());
    EXPECT_FLOAT_EQ(b.fontFor(12.0f).getHeight(), 12.0f);
    b.text({10, 10}, 20.0f, kRed, "MMM");
    // The glyphs lie within the measured box from the top-left point.
    int inside = 0, outside = 0;
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 100; ++y) {
            if (!painted(x, y)) continue;
            // The box runs from (10, 10) by the measured width and 20 down, with a pixel of slack
            // on each side for smoothed edges.
            const bool in = x >= 9 && x <= 11 + static_cast<int>(size.x) && y >= 9 && y <= 31;
            (in ? inside : outside) += 1;
        }
    // Without this count a blank image would pass the check for paint outside the box.
    EXPECT_GT(inside, 40);
    EXPECT_EQ(outside, 0);
}

TEST_F(DrawBackendTest, HoverFollowsTheMouseUnlessAnotherWidgetIsCaptured) {
    juce::Graphics g(m_image);
    DrawBackend b(g, m_mouse, nullptr);
    m_mouse.inside = 1;
    m_mouse.x = 15;
    m_mouse.y = 15;
    m_mouse.doubleClicked = 1;
    m_mouse.dragAccum = 5;
    m_mouse.wheel = 2;
    m_mouse.shift = 1;
    // Every input in the record is set, yet only hover comes back: drag, wheel, shift and double
    // click belong to the input pass, and acting on them while drawing would apply them twice.
    VPanel::InteractResult r = b.interact("##a", {10, 10}, {20, 20});
    EXPECT_EQ(r.hovered, 1);
    EXPECT_EQ(r.held, 0);
    EXPECT_EQ(r.doubleClicked, 0);
    EXPECT_EQ(r.shift, 0);
    EXPECT_EQ(r.dragDelta, 0.0f);
    EXPECT_EQ(r.wheel, 0.0f);
    // The mouse at 15 lies on the right and bottom edges, which do not belong to the rectangle, so
    // neighbours that share an edge are never both hovered.
    EXPECT_EQ(b.interact("##a", {10, 10}, {15, 15}).hovered, 0);  // half-open rectangles
    m_mouse.capturedId = "##b";
    EXPECT_EQ(b.interact("##a", {10, 10}, {20, 20}).hovered, 0);
    // held comes from the captured id alone; the mouse at (15, 15) is far from this rectangle.
    r = b.interact("##b", {50, 50}, {60, 60});
    EXPECT_EQ(r.held, 1);
    EXPECT_EQ(r.hovered, 0);
    m_mouse.inside = 0;
    m_mouse.capturedId.clear();
    EXPECT_EQ(b.interact("##a", {10, 10}, {20, 20}).hovered, 0);
    b.tooltip("512 / 1023");
    EXPECT_EQ(b.tooltipText(), "512 / 1023");
}

// --- the input backend ---------------------------------------------------------------------

TEST(InputBackend, TheFirstWidgetUnderAPressCapturesIt) {
    PanelMouseState m;
    InputBackend in(m);
    m.inside = m.down = m.pressed = 1;
    m.x = 15, m.y = 15;
    // A widget that is not under the mouse leaves the press for those asked later in the same
    // pass.
    EXPECT_EQ(in.interact("##outside", {50, 50}, {60, 60}).held, 0);
    VPanel::InteractResult a = in.interact("##a", {10, 10}, {20, 20});
    // The order of calls decides between overlapping widgets: by now the capture names "##a",
    // which denies this one both held and hovered.
    VPanel::InteractResult b = in.interact("##b", {10, 10}, {20, 20});  // under it as well
    EXPECT_EQ(m.capturedId, "##a");
    EXPECT_EQ(a.held, 1);
    EXPECT_EQ(a.hovered, 1);
    EXPECT_EQ(b.held, 0);
    EXPECT_EQ(b.hovered, 0);
    // Text measures zero here but not in the drawing backend, so a hit rectangle that depended on
    // textSize() would differ from what is drawn.
    EXPECT_EQ(in.textSize(20.0f, "text").x, 0.0f);
    EXPECT_EQ(in.textSize(20.0f, "text").y, 0.0f);
}

// A capture needs pressed and a hit in the same pass; down alone does not start one.
TEST(InputBackend, APressOutsideEveryWidgetCapturesNothing) {
    PanelMouseState m;
    InputBackend in(m);
    m.inside = m.down = m.pressed = 1;
    m.x = 95, m.y = 95;
    EXPECT_EQ(in.interact("##a", {10, 10}, {20, 20}).held, 0);
    EXPECT_TRUE(m.capturedId.empty());
    // The drag that follows reaches no widget, even one it passes over.
    m.pressed = 0;
    m.x = 15, m.y = 15;
    m.dragAccum = -8;
    const VPanel::InteractResult r = in.interact("##a", {10, 10}, {20, 20});
    EXPECT_EQ(r.held, 0);
    EXPECT_EQ(r.dragDelta, 0.0f);
}

TEST(InputBackend, ACapturedKnobStaysHeldOutsideItsRectangle) {
    PanelMouseState m;
    InputBackend in(m);
    m.inside = m.down = m.pressed = 1;
    m.x = 15, m.y = 15;
    in.interact("##knob", {10, 10}, {20, 20});
    // pressed stands for one pass only; from here the captured id keeps the knob held.
    m.pressed = 0;
    m.x = 80, m.y = 40;
    m.dragAccum = 25;
    m.wheel = 3;
    m.shift = 1;
    m.doubleClicked = 1;
    // Drag follows the capture, while wheel and double click need hover, which is lost outside the
    // rectangle. shift is passed on to any widget, as "##other" shows below.
    VPanel::InteractResult r = in.interact("##knob", {10, 10}, {20, 20});
    EXPECT_EQ(r.held, 1);
    EXPECT_EQ(r.hovered, 0);
    EXPECT_EQ(r.dragDelta, 25.0f);
    EXPECT_EQ(r.wheel, 0.0f);
    EXPECT_EQ(r.doubleClicked, 0);
    EXPECT_EQ(r.shift, 1);
    // Another widget under the mouse is not hovered while the knob holds the press.
    r = in.interact("##other", {70, 30}, {90, 50});
    EXPECT_EQ(r.hovered, 0);
    EXPECT_EQ(r.held, 0);
    EXPECT_EQ(r.shift, 1);
}

TEST(InputBackend, WheelAndDoubleClickReachTheHoveredWidget) {
    PanelMouseState m;
    InputBackend in(m);
    m.inside = 1;
    m.x = 15, m.y = 15;
    m.wheel = -2;
    m.doubleClicked = 1;
    m.dragAccum = 7;
    const VPanel::InteractResult r = in.interact("##a", {10, 10}, {20, 20});
    EXPECT_EQ(r.hovered, 1);
    EXPECT_EQ(r.held, 0);
    EXPECT_EQ(r.wheel, -2.0f);
    EXPECT_EQ(r.doubleClicked, 1);
    // Seven pixels of drag are pending, but without a capture no widget gets them.
    EXPECT_EQ(r.dragDelta, 0.0f);
    const VPanel::InteractResult off = in.interact("##b", {30, 30}, {40, 40});
    EXPECT_EQ(off.hovered + off.held + off.doubleClicked, 0);
    EXPECT_EQ(off.wheel, 0.0f);
    m.inside = 0;
    EXPECT_EQ(in.interact("##a", {10, 10}, {20, 20}).hovered, 0);
}

// The whole panel through the input backend: a press on a key reports it pressed, the
// release reports it released; the input pass draws nothing.
TEST(InputBackend, APanelPassTurnsAPressIntoASwitchChange) {
    PanelModel model;
    std::vector<std::tuple<int, int, bool>> switches;
    model.onSwitch = [&](int r, int c, bool p) { switches.emplace_back(r, c, p); };
    model.onKnob = [](int, int, std::uint16_t) {};
    uint16_t knobs[32] = {};
    model.knobValues = knobs;
    PanelMouseState m;
    InputBackend in(m);
    // Program key 1 at (258, 855) of the design, at scale 1.
    m.inside = m.down = m.pressed = 1;
    m.x = 258, m.y = 855;
    // A box of exactly the design's size at the origin gives scale 1, so mouse and design
    // coordinates agree.
    VPanel::drawPanel(model, in, {0, 0}, {VPanel::kDesignWidth, VPanel::kDesignHeight});
    m.pressed = 0;
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(switches[0], std::make_tuple(6, 7, true));
    // The test ends the press itself, clearing both down and the capture; a capture left in place
    // would keep the key held and no release would be reported.
    m.down = 0;
    m.capturedId.clear();
    VPanel::drawPanel(model, in, {0, 0}, {VPanel::kDesignWidth, VPanel::kDesignHeight});
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_EQ(switches[1], std::make_tuple(6, 7, false));
}

}  // namespace
