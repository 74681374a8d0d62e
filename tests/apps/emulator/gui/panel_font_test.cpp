// Finding the panel font by path.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/emulator/gui/panel_font.h"
#include "gui_test_support.h"

using gui_test::LogCapture;
using gui_test::TempDir;

// Gives findPanelFont() lists of paths in a temporary folder and checks the returned path and the
// captured log lines. One case has a usable file, one has none, and the last looks only at the
// default list.
TEST(PanelFont, FirstReadableCandidateWins) {
    TempDir dir;
    // The temporary stream closes at once, leaving a file of zero bytes that must be passed over.
    std::ofstream(dir.file("empty.ttf"));
    std::ofstream(dir.file("b.ttf")) << "font";
    std::ofstream(dir.file("c.ttf")) << "font";
    LogCapture log;
    EXPECT_EQ(findPanelFont({dir.file("a.ttf"), dir.file("empty.ttf"), dir.file("b.ttf"), dir.file("c.ttf")}),
              dir.file("b.ttf"));
    EXPECT_TRUE(log.lines.empty());
}

TEST(PanelFont, NoneFoundSaysWhatToInstall) {
    TempDir dir;
    LogCapture log;
    EXPECT_EQ(findPanelFont({dir.file("a.ttf")}), "");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.contains("fonts-dejavu-core"));
    EXPECT_TRUE(log.contains(dir.file("a.ttf")));
}

TEST(PanelFont, TheDefaultCandidatesIncludeThePackagedFont) {
    const auto c = panelFontCandidates();
    // Compares path text only, so the font need not be installed.
    EXPECT_NE(std::find(c.begin(), c.end(), "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"), c.end());
}
