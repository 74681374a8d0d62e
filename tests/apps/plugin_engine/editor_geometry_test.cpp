// The editor's opening width, its height for a width and the panel's rectangle in it.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/plugin_engine/editor/editor_geometry.h"

using namespace vq4keditor;

// The project's width wins if it is at least 700, then the settings' width by the same rule, then
// 1400; the result is capped at 3840. So 650 / 900 gives 900, 650 / 600 gives 1400 and 3841 / 0
// gives 3840. A width that is too small is passed over, not raised to 700.
TEST(EditorGeometry, OpeningWidthFromTheProjectThenTheSettings) {
    struct Case {
        int project, settings, width;
    };
    const Case cases[] = {
        {0, 0, 1400},      {650, 900, 900},       {650, 600, 1400},      {699, 700, 700}, {700, 900, 700},
        {1000, 900, 1000}, {3840, 0, 3840},       {3841, 0, 3840},       {0, 3841, 3840}, {100000, 900, 3840},
        {-5, -1, 1400},    {0, 2000000000, 3840}, {2000000000, 0, 3840},
    };
    for (const Case& c : cases)
        EXPECT_EQ(openingWidth(c.project, c.settings), c.width) << c.project << " / " << c.settings;
}

TEST(EditorGeometry, HeightIsThePanelAtFullWidthUnderTheTabStrip) {
    // 1400 * 951 / 1834 is 725.95; with the strip's 30 that makes 755.95, rounded to 756. The
    // width 3840 gives 2021.19 and so 2021: rounding is to the nearest, not up.
    EXPECT_EQ(heightForWidth(1400), 756);
    EXPECT_EQ(heightForWidth(700), 393);
    EXPECT_EQ(heightForWidth(900), 497);
    EXPECT_EQ(heightForWidth(3840), 2021);
    // Every width in the limits gives a height in the limits.
    for (int w = kMinWidth; w <= kMaxWidth; ++w) {
        ASSERT_GE(heightForWidth(w), kMinHeight) << w;
        ASSERT_LE(heightForWidth(w), kMaxHeight) << w;
    }
}

// The scale is the smaller of (height - 30) / 951 and width / 1834, so the panel keeps its
// proportions.
TEST(EditorGeometry, PanelRectangle) {
    struct Case {
        Rect bounds;
        float scale;
    };
    const Case cases[] = {
        {{0, 0, 1400, 756}, std::min(726.0f / 951.0f, 1400.0f / 1834.0f)},
        {{0, 0, 3840, 2160}, std::min(2130.0f / 951.0f, 3840.0f / 1834.0f)},
        {{0, 0, 700, 380}, std::min(350.0f / 951.0f, 700.0f / 1834.0f)},
        {{10, 20, 2000, 600}, 570.0f / 951.0f},  // limited by the height: centred horizontally
        {{0, 0, 800, 30}, 0.0f},                 // no room under the strip
        {{0, 0, 800, 31}, 1.0f / 951.0f},
    };
    for (const Case& c : cases) {
        const Rect r = panelRect(c.bounds);
        SCOPED_TRACE(testing::Message() << c.bounds.w << " x " << c.bounds.h);
        EXPECT_FLOAT_EQ(r.w, 1834.0f * c.scale);
        EXPECT_FLOAT_EQ(r.h, 951.0f * c.scale);
        // Spare height stays below the panel: at 3840 x 2160 it ends near 2021.
        EXPECT_FLOAT_EQ(r.y, c.bounds.y + 30.0f);
        // Compares the left gap with the right one; in the 2000 wide case both are about 450.
        EXPECT_NEAR(r.x - c.bounds.x, c.bounds.x + c.bounds.w - (r.x + r.w), 1e-3f);  // centred
        EXPECT_LE(r.y + r.h, c.bounds.y + std::max(c.bounds.h, 30.0f) + 1e-3f);
    }
}
