// Pointer input on the panel: knob drags, wheel and double-click turn into value changes;
// keys report presses and releases, and Shift-click latches them.
#include <gtest/gtest.h>

#include "panel_harness.h"

using namespace vpanel_test;

namespace {

constexpr float kCutX = 765, kCutY = 122;  // the filter cutoff knob: mux 3, channel 7, slot 31
// The index into PanelHostState::knobs is mux * 8 + channel, so mux 3, channel 7 gives 3 * 8 + 7 =
// 31.
constexpr int kCut = 31;

// Presses on the cutoff knob and drags it vertically by `pixels` design units in one move.
void dragCutoff(PanelHarness& h, float pixels, bool shift = false) {
    // The drag needs three frames: the press sets the starting point, the move with the button
    // still down changes the value, and the release at the same spot must add nothing.
    h.frame(h.at(kCutX, kCutY, true, shift));
    h.frame(h.at(kCutX, kCutY + pixels, true, shift));
    h.frame(h.at(kCutX, kCutY + pixels, false, shift));
}

}  // namespace

TEST(PanelKnobInput, DraggingTurnsTheKnob) {
    struct Case {
        const char* name;
        std::uint16_t start;
        float pixels;  // positive: down
        bool shift;
        std::uint16_t end;
    };
    // A drag changes the value by 4 per design unit, or by 1 with Shift, and up is positive. From
    // 500, ten units up give 500 + 40 = 540. From 1020 the sum would be 1060 and stops at 1023.
    // With Shift, 0.6 units up is less than one step, so 500 stays.
    const Case cases[] = {
        {"up 10 raises by 40", 500, -10, false, 540},  {"up 10 with Shift raises by 10", 500, -10, true, 510},
        {"down 10 lowers by 40", 500, 10, false, 460}, {"clamped at the top", 1020, -10, false, 1023},
        {"clamped at the bottom", 3, 10, false, 0},    {"fractions truncate towards zero", 500, -0.6f, true, 500},
    };
    for (const Case& c : cases) {
        // A fresh harness per case keeps the event log and the held knob of one drag out of the
        // next.
        PanelHarness h;
        h.knobs[kCut] = c.start;
        dragCutoff(h, c.pixels, c.shift);
        EXPECT_EQ(h.knobs[kCut], c.end) << c.name;
        // A drag that leaves the value as it was must not call onKnob either.
        if (c.end == c.start) {
            EXPECT_TRUE(h.knobEvents.empty()) << c.name;
        } else {
            // One event for all three frames shows that neither the press nor the release reports
            // a value. The ASSERT also protects the index on the next line.
            ASSERT_EQ(h.knobEvents.size(), 1u) << c.name;
            EXPECT_EQ(h.knobEvents[0], (KnobEvent{3, 7, c.end})) << c.name;
        }
    }
}

TEST(PanelKnobInput, DraggingAtTheLimitReportsNothing) {
    PanelHarness h;
    h.knobs[kCut] = 1023;
    // 1023 + 80 is clamped back to 1023, which equals the old value and so is no change to report.
    dragCutoff(h, -20);
    EXPECT_EQ(h.knobs[kCut], 1023);
    EXPECT_TRUE(h.knobEvents.empty());
}

TEST(PanelKnobInput, AHeldKnobFollowsThePointerOutsideItsArea) {
    PanelHarness h;
    h.knobs[kCut] = 100;
    h.frame(h.at(kCutX, kCutY, true));
    // Only the vertical distance counts: 50 units up make 100 + 200 = 300, and the next frame's 10
    // more make 340. The 200 units sideways add nothing.
    h.frame(h.at(kCutX + 200, kCutY - 50, true));  // far off the knob, over the resonance knob's row
    h.frame(h.at(kCutX + 200, kCutY - 60, true));
    EXPECT_EQ(h.knobs[kCut], 100 + 4 * 60);
    // The pointer backend remembers the id of the pressed control until the button is up, which
    // keeps the drag on this knob while the pointer is elsewhere.
    EXPECT_EQ(h.backend.pointer.held(), "##cut");
    for (const KnobEvent& e : h.knobEvents) EXPECT_EQ(e.channel, 7);
    h.frame(h.at(kCutX + 200, kCutY - 60, false));
    EXPECT_EQ(h.backend.pointer.held(), "");
}

TEST(PanelKnobInput, WheelAndDoubleClick) {
    struct Case {
        const char* name;
        float wheel;
        bool shift, doubleClick;
        std::uint16_t end;
    };
    // A wheel notch is worth 16, or 1 with Shift: 300 + 16 = 316, 300 + 1 = 301 and 300 - 2 * 16 =
    // 268. A double-click sets 512 whatever the wheel says, so three notches in the same frame do
    // not add 48.
    const Case cases[] = {
        {"one notch", 1, false, false, 316},
        {"one notch with Shift", 1, true, false, 301},
        {"two notches back", -2, false, false, 268},
        {"double-click centres the knob", 0, false, true, 512},
        {"double-click wins over the wheel", 3, false, true, 512},
    };
    for (const Case& c : cases) {
        PanelHarness h;
        h.knobs[kCut] = 300;
        // The button stays up here, as hovering is enough for the wheel and the double-click.
        VPanel::PointerInput in = h.at(kCutX, kCutY, false, c.shift);
        in.wheel = c.wheel;
        in.doubleClicked = c.doubleClick;
        h.frame(in);
        EXPECT_EQ(h.knobs[kCut], c.end) << c.name;
    }
}

TEST(PanelKnobInput, TooltipShowsTheValueWhileHovered) {
    PanelHarness h;
    h.knobs[kCut] = 700;
    h.frame(h.at(kCutX, kCutY));
    EXPECT_EQ(h.backend.pointer.tooltipText(), "700 / 1023");
    // This point is outside the knob's hit area, so the text of the frame before must not linger.
    h.frame(h.at(kCutX + 100, kCutY + 100));
    EXPECT_EQ(h.backend.pointer.tooltipText(), "");
}

TEST(PanelKnobInput, ThePointerShowsTheNewValueInTheSameFrame) {
    PanelHarness h;
    h.knobs[kCut] = 0;
    VPanel::PointerInput in = h.at(kCutX, kCutY);
    // 64 notches of 16 make 1024, one more than the range, so the value ends clamped at 1023.
    in.wheel = 64;  // 0 -> 1023: the pointer ends at the lower right of the sweep
    h.frame(in);
    const auto lines = h.backend.of(Op::Line);
    // The pointer line is recognised by its colour and by starting within 10 units of the knob's
    // centre. It points into the local copy `lines`, which must outlive it.
    const Call* pointer = nullptr;
    for (const Call& l : lines)
        if (l.colour == 0xFFF5F5F5u && std::abs(l.a.x - kCutX) < 10 && std::abs(l.a.y - kCutY) < 10) pointer = &l;
    ASSERT_NE(pointer, nullptr);
    EXPECT_GT(pointer->b.x, kCutX + 10);  // 45 degrees below the horizontal, to the right
    // Screen y grows downwards, so a larger y means lower on the panel.
    EXPECT_GT(pointer->b.y, kCutY + 10);
}

TEST(PanelSwitchInput, PlainClickReportsPressThenRelease) {
    PanelHarness h;
    h.frame(h.at(70, 572, true));  // ##kbd
    EXPECT_EQ(h.switches, (std::vector<SwitchEvent>{{0, 4, true}}));
    h.frame(h.at(70, 572, true));
    EXPECT_EQ(h.switches.size(), 1u) << "holding reports nothing new";
    h.frame(h.at(70, 572, false));
    EXPECT_EQ(h.switches, (std::vector<SwitchEvent>{{0, 4, true}, {0, 4, false}}));
    // The model's own switch state has to go back to 0 along with the release callback.
    EXPECT_EQ(h.model.switchState[0][4], 0);
}

TEST(PanelSwitchInput, ShiftClickLatchesUntilTheNextPlainClick) {
    PanelHarness h;
    h.click(70, 572, true);
    EXPECT_EQ(h.switches, (std::vector<SwitchEvent>{{0, 4, true}})) << "latched: nothing on release";
    EXPECT_EQ(h.model.switchLatched[0][4], 1);
    // A frame with the pointer away from the panel shows that the latch does not depend on
    // hovering.
    h.frame();
    EXPECT_EQ(h.switches.size(), 1u);

    // The latched key already counts as pressed, so a second press event would be a duplicate. The
    // plain click ends the latch when the button comes up.
    h.frame(h.at(70, 572, true));
    EXPECT_EQ(h.switches.size(), 1u) << "still pressed on the plain press";
    h.frame(h.at(70, 572, false));
    EXPECT_EQ(h.switches, (std::vector<SwitchEvent>{{0, 4, true}, {0, 4, false}}));
    EXPECT_EQ(h.model.switchLatched[0][4], 0);
}

TEST(PanelSwitchInput, ShiftClickOnALatchedKeyReleasesIt) {
    PanelHarness h;
    h.click(70, 572, true);
    // The second Shift-click sends the missing release, so the log holds one balanced pair after
    // both clicks.
    h.click(70, 572, true);
    EXPECT_EQ(h.switches, (std::vector<SwitchEvent>{{0, 4, true}, {0, 4, false}}));
}

TEST(PanelSwitchInput, NinthProgramKeyAndItsLamp) {
    PanelHarness h;
    // The program keys are 101.33 units apart, starting at x = 258, so the ninth is at 258 +
    // 810.64 = 1068.64.
    const float x = 258 + 8 * 101.33f;
    h.frame(h.at(x, 855, true));
    EXPECT_EQ(h.switches, (std::vector<SwitchEvent>{{5, 7, true}}));
    // The present flags start at 0, so a 1 at index 12 (LED row 1, column 0) was set by drawing
    // the panel.
    EXPECT_EQ(h.present[1 * 12 + 0], 1);
}

TEST(PanelSwitchInput, AKeyPressedOffItAndDraggedOnIsNotPressed) {
    PanelHarness h;
    // The button goes down away from the key and stays down while the pointer moves onto it. A key
    // reacts to a press that starts on it, not to a held button arriving.
    h.frame(h.at(900, 940, true));
    h.frame(h.at(70, 572, true));
    h.frame(h.at(70, 572, false));
    EXPECT_TRUE(h.switches.empty());
}
