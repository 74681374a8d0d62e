// Finding the panel font by path.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/emulator/gui/panel_font.h"
#include "gui_test_support.h"

using gui_test::LogCapture;
using gui_test::TempFolder;

TEST(PanelFont, FirstReadableCandidateWins) {
    TempFolder dir;
    std::ofstream(dir / "empty.ttf");
    std::ofstream(dir / "b.ttf") << "font";
    std::ofstream(dir / "c.ttf") << "font";
    LogCapture log;
    EXPECT_EQ(findPanelFont({dir / "a.ttf", dir / "empty.ttf", dir / "b.ttf", dir / "c.ttf"}), dir / "b.ttf");
    EXPECT_TRUE(log.lines.empty());
}

TEST(PanelFont, NoneFoundSaysWhatToInstall) {
    TempFolder dir;
    LogCapture log;
    EXPECT_EQ(findPanelFont({dir / "a.ttf"}), "");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.contains("fonts-dejavu-core"));
    EXPECT_TRUE(log.contains(dir / "a.ttf"));
}

TEST(PanelFont, TheDefaultCandidatesIncludeThePackagedFont) {
    const auto c = panelFontCandidates();
    EXPECT_NE(std::find(c.begin(), c.end(), "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"), c.end());
}
