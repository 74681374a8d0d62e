// Pointer positions on the design map to the right knob, key or nothing, at several host
// rectangles (the panel is scaled uniformly and anchored at the rectangle's top-left).
#include <gtest/gtest.h>

#include <string>

#include "panel_harness.h"

using namespace vpanel_test;

namespace {

struct HitCase {
    float x, y;            // design units
    const char* expected;  // "" for nothing
};

// Knob hit areas reach 1.25 radii from the centre (30 units for radius 24); keys cover
// their rectangle.
const HitCase kHits[] = {
    {765, 122, "##cut"},
    {765 + 29.5f, 122 - 29.5f, "##cut"},
    {765 + 30.5f, 122, ""},
    {765, 122 + 30.5f, ""},
    {57, 122, "##in1"},
    {57 + 27, 122, "##in1"},
    {57 + 28, 122, ""},
    {105, 268, "##vol"},
    {1777.99f, 730, "##vp3"},
    {966.99f, 730, "##eg23"},
    {663, 730, "##eg20"},
    {311, 272, "##o1wave"},
    {311 - 37.5f, 272 - 16.5f, "##o1wave"},
    {311 + 38.5f, 272, ""},
    {70, 572, "##kbd"},
    {1745, 313, "##write"},
    {1745, 313 + 15.5f, ""},
    {1587, 395, "##global"},
    {258, 855, "##prog0"},
    {258 + 8 * 101.33f, 855 + 35, "##prog8"},
    {1777.95f, 855, "##prog15"},
    {258 + 36.5f, 855, ""},
    {1600, 100, ""},
    {1387, 123, ""},
    {900, 940, ""},
    {20, 20, ""},
    {1300, 300, ""},
};

struct Host {
    const char* name;
    Point position, size;
};

const Host kHosts[] = {
    {"design size", {0, 0}, {1834, 951}},
    {"half scale, offset, extra height", {40, 30}, {917, 951}},
    {"one and a half, wider than the design", {10, 5}, {3000, 1426.5f}},
};

}  // namespace

TEST(PanelHitTest, PointsMapToTheirControlAtEveryHostSize) {
    for (const Host& host : kHosts) {
        for (const HitCase& c : kHits) {
            PanelHarness h;
            h.position = host.position;
            h.size = host.size;
            h.frame(h.at(c.x, c.y));
            EXPECT_EQ(h.backend.pointer.hovered(), c.expected) << host.name << ": design point " << c.x << "," << c.y;
        }
    }
}

TEST(PanelHitTest, APointerOffThePanelTouchesNothing) {
    PanelHarness h;
    h.position = {40, 30};
    h.size = {917, 951};
    // Below the scaled panel, inside the host rectangle.
    VPanel::PointerInput in;
    in.position = {300, 30 + 475.5f + 100};
    in.primaryDown = true;
    h.frame(in);
    EXPECT_EQ(h.backend.pointer.hovered(), "");
    EXPECT_EQ(h.backend.pointer.held(), "");
    EXPECT_TRUE(h.switches.empty());
}

TEST(PanelHitTest, AWidgetAwayFromThePointerAnswersAllZero) {
    VPanel::HitTestBackend b;
    VPanel::PointerInput in;
    in.position = {500, 500};
    in.wheel = 3;
    in.doubleClicked = true;
    b.beginFrame(in);
    const VPanel::InteractResult r = b.interact("##far", {0, 0}, {10, 10});
    EXPECT_EQ(r.held, 0);
    EXPECT_EQ(r.hovered, 0);
    EXPECT_EQ(r.doubleClicked, 0);
    EXPECT_EQ(r.shift, 0);
    EXPECT_EQ(r.dragDelta, 0.0f);
    EXPECT_EQ(r.wheel, 0.0f);
}
