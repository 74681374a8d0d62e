// The drawn panel: frame set-up, section frames, controls and their machine addresses,
// LED cells in use, scaling into the host rectangle and the live-state brackets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "panel_controls.h"
#include "panel_harness.h"

using namespace vpanel_test;

namespace {

// Compares both coordinates with a tolerance, since positions are float products of the scale and
// design units.
bool near(Point a, float x, float y, float eps = 0.02f) { return std::fabs(a.x - x) < eps && std::fabs(a.y - y) < eps; }

}  // namespace

TEST(PanelLayout, FrameStartsWithTheFaceAndItsOutline) {
    PanelHarness h;
    h.frame();
    // Stops the test before calls 0 and 1 are read from too short a log.
    ASSERT_GE(h.backend.calls.size(), 2u);
    const Call& face = h.backend.calls[0];
    EXPECT_EQ(face.op, Op::FillRect);
    // The harness places the panel at the origin in its design size, so the scale is 1 and
    // recorded coordinates equal design coordinates.
    EXPECT_TRUE(near(face.a, 0, 0) && near(face.b, 1834, 951));
    EXPECT_EQ(face.colour, 0xFF72602Cu);
    EXPECT_FLOAT_EQ(face.radius, 8);
    const Call& outline = h.backend.calls[1];
    EXPECT_EQ(outline.op, Op::StrokeRect);
    EXPECT_EQ(outline.colour, 0xFF625C5Au);
    EXPECT_FLOAT_EQ(outline.thickness, 2);
}

TEST(PanelLayout, TwentyFourSectionFramesWithTheirTitles) {
    PanelHarness h;
    h.frame();
    // Section frames are told from other stroked rectangles, such as the panel's outline, by their
    // colour. Drawing order is kept, so the indices below also fix the order of the frames.
    std::vector<Call> frames;
    for (const Call& c : h.backend.of(Op::StrokeRect))
        if (c.colour == 0xFFD6CCB2u) frames.push_back(c);
    ASSERT_EQ(frames.size(), 24u);
    // First, one from the middle and the two drawn last (lamp frame, then the arpeggiator list).
    EXPECT_TRUE(near(frames[0].a, 10, 32) && near(frames[0].b, 205, 178));
    EXPECT_TRUE(near(frames[14].a, 1022, 180) && near(frames[14].b, 1418, 410));
    EXPECT_TRUE(near(frames[22].a, 1352, 70) && near(frames[22].b, 1422, 140));
    EXPECT_TRUE(near(frames[23].a, 1238, 244) && near(frames[23].b, 1392, 344));
    for (const Call& f : frames) {
        EXPECT_FLOAT_EQ(f.radius, 5);
        EXPECT_FLOAT_EQ(f.thickness, 1.6f);
    }
    // Titles are centred on their anchors (the test font is 0.5 x size per character).
    struct Title {
        const char* text;
        float x, y, size;
    };
    // Each x is the middle of the title and each y its top edge.
    const Title titles[] = {
        {"AUDIO IN", 107, 8, 20},        {"POWER / VOLUME", 107, 181, 20}, {"PHONES", 107, 317, 20},
        {"KEYBOARD", 107, 476, 20},      {"SEQ EDIT /", 64, 634, 19},      {"CH PARAM", 150, 634, 19},
        {"BANK / OCTAVE", 107, 786, 20}, {"OSCILLATOR 1", 310, 8, 20},     {"OSCILLATOR 2", 512, 8, 20},
        {"MIXER", 664, 8, 20},           {"FILTER", 815, 8, 20},           {"AMP", 965, 8, 20},
        {"TIMBRE SELECT", 310, 476, 20}, {"MOD SEQUENCE", 563, 476, 20},   {"PORTAMENTO", 815, 476, 20},
        {"ARPEGGIATOR", 1220, 153, 20},  {"LFO 1", 1069, 436, 20},         {"LFO 2", 1171, 436, 20},
        {"EFFECTS", 1322, 436, 20},      {"VIRTUAL PATCH", 1624, 436, 20}, {"EG 1 (FILTER)", 410, 634, 20},
        {"EG 2 (AMP)", 816, 634, 20},
    };
    for (const Title& t : titles) {
        int found = 0;
        for (const Call& c : h.backend.of(Op::Text)) {
            // Half of a width of 0.5 x size per character is 0.25 x size per character. "MIXER" at
            // size 20 is 50 wide and starts at 639, so its centre is 639 + 25 = 664.
            const float centre = c.a.x + 0.25f * c.size * static_cast<float>(c.text.size());
            if (c.text == t.text && c.size == t.size && std::fabs(c.a.y - t.y) < 0.01f &&
                std::fabs(centre - t.x) < 0.01f)
                ++found;
        }
        // Exactly one match is required, so a title drawn twice fails as well as a missing one.
        EXPECT_EQ(found, 1) << t.text;
    }
}

TEST(PanelLayout, EveryControlHasAUniqueIdAndItsHitArea) {
    PanelHarness h;
    h.frame();
    const auto interacts = h.backend.of(Op::Interact);
    std::set<std::string> ids;
    for (const Call& c : interacts) {
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        EXPECT_EQ(c.text.rfind("##", 0), 0u) << c.text;
        // A set refuses a second equal id. Hit testing and interactOf() both tell controls apart
        // by this text, so two controls sharing one could not be separated.
        EXPECT_TRUE(ids.insert(c.text).second) << "duplicate " << c.text;
    }
    const auto knobs = panelKnobs();
    const auto keys = panelKeys();
    // With equal counts, finding each listed control below also proves that the panel draws no
    // unlisted one.
    EXPECT_EQ(interacts.size(), knobs.size() + keys.size());
    for (const KnobSpot& k : knobs) {
        const Call* c = h.backend.interactOf(k.id);
        ASSERT_NE(c, nullptr) << k.id;
        // The hit area is a square reaching 1.25 radii from the centre, so a knob of radius 20
        // answers within 25 units each way, a little beyond its drawn edge.
        const float half = 1.25f * k.radius;
        EXPECT_TRUE(near(c->a, k.x - half, k.y - half) && near(c->b, k.x + half, k.y + half)) << k.id;
    }
    for (const KeySpot& k : keys) {
        const Call* c = h.backend.interactOf(k.id);
        ASSERT_NE(c, nullptr) << k.id;
        // A key's table position is its centre, so the corners lie half the width and height away.
        EXPECT_TRUE(near(c->a, k.x - k.w / 2, k.y - k.h / 2) && near(c->b, k.x + k.w / 2, k.y + k.h / 2)) << k.id;
    }
}

TEST(PanelLayout, EachKnobReportsItsMachineAddress) {
    std::set<int> slots;
    for (const KnobSpot& k : panelKnobs()) {
        // A negative mux marks a knob without a machine address. It has no slot, and mux * 8 +
        // channel would index before the array.
        if (k.mux < 0) continue;
        PanelHarness h;
        VPanel::PointerInput in = h.at(k.x, k.y);
        // One notch from the harness's start value of 512 gives 512 + 16 = 528 for each knob, and
        // the event's mux and channel then show which input it drives.
        in.wheel = 1.0f;
        h.frame(in);
        ASSERT_EQ(h.knobEvents.size(), 1u) << k.id;
        EXPECT_EQ(h.knobEvents[0], (KnobEvent{k.mux, k.channel, 528})) << k.id;
        EXPECT_EQ(h.knobs[k.mux * 8 + k.channel], 528) << k.id;
        slots.insert(k.mux * 8 + k.channel);
    }
    // Two knobs on the same slot would collapse into one set entry and leave fewer than 32.
    EXPECT_EQ(slots.size(), 32u) << "every knob input has exactly one knob";
}

TEST(PanelLayout, LevelKnobsChangeTheirFloatsAndFlagsWithoutCallbacks) {
    struct Case {
        const char* id;
        float x, y;
        // A pointer to member lets one loop body read whichever float the case is about. Members
        // inherited from PanelHostState convert to this type.
        float PanelHarness::*level;
        bool volumeFlag;
    };
    for (const Case& c :
         {Case{"##vol", 105, 268, &PanelHarness::volume, true}, Case{"##in1", 57, 122, &PanelHarness::in1, false},
          Case{"##in2", 157, 122, &PanelHarness::in2, false}}) {
        PanelHarness h;
        h.volume = h.in1 = h.in2 = 0.5f;
        VPanel::PointerInput in = h.at(c.x, c.y);
        in.wheel = 1.0f;
        h.frame(in);
        EXPECT_TRUE(h.knobEvents.empty()) << c.id;
        // The level is turned into knob steps and back: 0.5 * 1023 = 511.5 rounds to 512, one
        // notch makes 528, and 528 / 1023 is about 0.516.
        EXPECT_FLOAT_EQ(h.*c.level, (512.0f + 16.0f) / 1023.0f) << c.id;
        EXPECT_EQ(h.model.volumeChanged, c.volumeFlag ? 1 : 0) << c.id;
        // Both audio inputs share one flag, while the volume has its own, and a change must raise
        // just the one that belongs to it.
        EXPECT_EQ(h.model.audioInChanged, c.volumeFlag ? 0 : 1) << c.id;
    }
}

TEST(PanelLayout, EachKeyReportsItsMachineAddress) {
    std::set<int> addresses;
    for (const KeySpot& k : panelKeys()) {
        PanelHarness h;
        // A click is a press frame and a release frame, hence exactly two events, in that order.
        h.click(k.x, k.y);
        ASSERT_EQ(h.switches.size(), 2u) << k.id;
        EXPECT_EQ(h.switches[0], (SwitchEvent{k.row, k.column, true})) << k.id;
        EXPECT_EQ(h.switches[1], (SwitchEvent{k.row, k.column, false})) << k.id;
        // Row and column are packed into one number, so two keys wired to the same address would
        // make the set smaller than the key table.
        addresses.insert(k.row * 8 + k.column);
    }
    EXPECT_EQ(addresses.size(), panelKeys().size());
}

TEST(PanelLayout, LedCellsInUseAreMarkedPresentAndNoOthers) {
    // Holds (row, column) pairs of the LED matrix, 8 rows of 12. A cell listed twice counts once.
    std::set<std::pair<int, int>> expected;
    for (int r = 0; r < 8; ++r) expected.insert({r, 9}), expected.insert({r, 10});
    for (int r = 0; r < 4; ++r) expected.insert({r, 8});
    for (int r : {0, 1, 4, 5, 6, 7}) expected.insert({r, 11});
    for (int c = 0; c < 8; ++c) expected.insert({0, c}), expected.insert({1, c});
    // Lamps of the lamp table and the keys' own lamps.
    for (auto cell : {std::pair{2, 4}, {3, 4}, {4, 4}, {5, 4}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {3, 6}, {4, 6},
                      {5, 6},          {2, 7}, {3, 7}, {3, 3}, {7, 6}, {7, 7}, {2, 2}, {3, 2}, {4, 2}, {2, 3},
                      {5, 3},          {5, 2}, {6, 1}, {7, 0}, {6, 0}, {6, 8}, {4, 7}, {4, 3}, {7, 3}, {7, 4},
                      {7, 5},          {7, 8}, {6, 4}, {6, 5}, {7, 1}, {6, 6}, {6, 7}, {5, 7}, {6, 2}})
        expected.insert(cell);

    PanelHarness h;
    // Starting with all flags set proves that drawing also clears cells not in use. From the
    // default of 0, a leftover flag would go unnoticed.
    h.present.fill(1);
    h.frame();
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 12; ++c)
            EXPECT_EQ(h.present[r * 12 + c], expected.count({r, c}) ? 1 : 0) << "LED row " << r << " col " << c;
}

TEST(PanelLayout, HalfScaleStaysInsideTheScaledDesign) {
    PanelHarness h;
    h.position = {40, 30};
    // The host area fits the width at 917 / 1834 = 0.5 and the height at 951 / 951 = 1. The
    // smaller ratio wins, so the panel covers 917 x 475.5 and the lower half of the area stays
    // empty.
    h.size = {917, 951};
    EXPECT_FLOAT_EQ(h.scale(), 0.5f);
    h.frame();
    // The bounds are widened by 0.01 for float rounding.
    const float x0 = 40 - 0.01f, y0 = 30 - 0.01f, x1 = 40 + 917 + 0.01f, y1 = 30 + 475.5f + 0.01f;
    auto inside = [&](Point p) { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; };
    for (const Call& c : h.backend.calls) {
        // Rectangles and lines have both ends checked. Circles and texts carry one point, so their
        // centre or top-left corner is tested and not their extent. Tooltip and glow calls have no
        // position.
        switch (c.op) {
            case Op::FillRect:
            case Op::StrokeRect:
            case Op::Line:
            case Op::Interact:
            case Op::Custom: EXPECT_TRUE(inside(c.a) && inside(c.b)) << static_cast<int>(c.op) << " " << c.text; break;
            case Op::FillCircle:
            case Op::StrokeCircle:
            case Op::Text: EXPECT_TRUE(inside(c.a)) << c.text; break;
            default: break;
        }
    }
    const Call& face = h.backend.calls[0];
    EXPECT_TRUE(near(face.b, 40 + 917, 30 + 475.5f));
}

TEST(PanelLayout, TextsWithoutSizeAreDrawnAtTheirAnchors) {
    PanelHarness h;
    // With a measured size of zero, centring and right alignment shift nothing, so each text lands
    // on its anchor and the anchors can be read straight from the log.
    h.backend.zeroTextSize = true;
    h.frame();
    PanelHarness sized;
    sized.frame();
    // Equal counts show that a text measuring zero is still drawn.
    EXPECT_EQ(h.backend.of(Op::Text).size(), sized.backend.of(Op::Text).size());
    // Returns the first match as a pointer into the call log, which the next frame() clears.
    auto find = [&](const std::string& t) -> const Call* {
        for (const Call& c : h.backend.calls)
            if (c.op == Op::Text && c.text == t) return &c;
        return nullptr;
    };
    struct Anchor {
        const char* text;
        float x, y;
    };
    // The last two x values are given to two decimals, and the check below uses a wider tolerance
    // of 0.05.
    for (const Anchor& a : {Anchor{"ARPEGGIATOR", 1220, 153}, Anchor{"CH PARAM", 150, 634}, Anchor{"1 /", 57, 70},
                            Anchor{": VOCODER PARAMETER", 66, 446}, Anchor{"TRIGGER", 1354, 328},
                            Anchor{"PATCH 4", 1777.99f, 683}, Anchor{"16", 1777.95f, 784}}) {
        const Call* c = find(a.text);
        ASSERT_NE(c, nullptr) << a.text;
        EXPECT_TRUE(near(c->a, a.x, a.y, 0.05f)) << a.text << " at " << c->a.x << "," << c->a.y;
    }
}

TEST(PanelLayout, LegendAlignmentAndBoxes) {
    PanelHarness h;
    h.frame();
    // Matches the row as well as the text, so that the same word drawn elsewhere on the panel is
    // not picked up.
    auto textCall = [&](const std::string& t, float y) -> const Call* {
        for (const Call& c : h.backend.calls)
            if (c.op == Op::Text && c.text == t && std::fabs(c.a.y - y) < 0.01f) return &c;
        return nullptr;
    };
    // Centred: half the width left of the anchor. Right-aligned: the whole width.
    const Call* title = textCall("MIXER", 8);
    ASSERT_NE(title, nullptr);
    // "MIXER" is 50 wide at size 20, so it starts at 664 - 25 = 639.
    EXPECT_FLOAT_EQ(title->a.x, 664 - 0.5f * 20 * 5 / 2);
    EXPECT_EQ(title->colour, 0xFFF4F2ECu);
    const Call* right = textCall("2 /", 70);
    ASSERT_NE(right, nullptr);
    // Three characters at size 15 are 22.5 wide, so the text starts at 127.5 and ends at its
    // anchor, 150.
    EXPECT_FLOAT_EQ(right->a.x, 150 - 0.5f * 15 * 3);
    // A boxed legend: a light box padded 3 units around the text, then the text in the dark colour.
    const Call* boxedText = textCall("VOICE", 70);
    ASSERT_NE(boxedText, nullptr);
    EXPECT_EQ(boxedText->colour, 0xFF72602Cu);
    // Turns the pointer back into an iterator by comparing addresses, which works because
    // textCall() points into this same vector.
    const auto it =
        std::find_if(h.backend.calls.begin(), h.backend.calls.end(), [&](const Call& c) { return &c == boxedText; });
    // The box is the call directly before its text. In the reverse order the fill would cover the
    // letters.
    const Call& box = *(it - 1);
    EXPECT_EQ(box.op, Op::FillRect);
    EXPECT_EQ(box.colour, 0xFFE2DCCEu);
    EXPECT_TRUE(near(box.a, boxedText->a.x - 3, 70 - 0.9f));
    // "VOICE" is 37.5 wide at size 15, so the box is 43.5 wide with its padding and runs from y =
    // 69.1 to 85.9.
    EXPECT_TRUE(near(box.b, boxedText->a.x + 0.5f * 15 * 5 + 3, 70 + 15 + 0.9f));
}

TEST(PanelLayout, LiveStateBracketsAreClosedAndNeverNested) {
    PanelHarness h;
    h.frame();
    bool open = false;
    int brackets = 0;
    for (const Call& c : h.backend.calls) {
        if (c.op != Op::Glow) continue;
        // An "on" while a bracket is open means nesting, and an "off" while none is open means a
        // stray end. Both show up as c.on equal to open.
        EXPECT_NE(c.on, open) << "nested or unopened bracket";
        open = c.on;
        // Adds 1 for each opening and 0 for each closing.
        brackets += c.on;
    }
    // A bracket still open at the end would let the live state run on past the panel.
    EXPECT_FALSE(open);
    // Every lamp (32 + 16 + 4), knob (35) and key (49) brackets its live part once.
    EXPECT_EQ(brackets, 32 + 16 + 4 + 35 + 49);
}

TEST(PanelLayout, LcdWindowHandsItsRectangleToTheHost) {
    PanelHarness h;
    h.frame();
    const auto custom = h.backend.of(Op::Custom);
    // The panel leaves the display's content to the host and passes on just the rectangle, 306 x
    // 90 units, in one call per frame.
    ASSERT_EQ(custom.size(), 1u);
    EXPECT_TRUE(near(custom[0].a, 1474, 62) && near(custom[0].b, 1780, 152));
}
