// The panel timeline's records, texts and reports.
#include <gtest/gtest.h>

#include <thread>

#include "machine/panel_timeline.h"
#include "support/temp_dir.h"

namespace {

// LCD records and frames share one running number: four recordLcd and three recordFrame calls make
// 7. The frame of type 16 is the one DDRAM write, and the four LCD texts give three changes. In
// the exported text the first change is therefore frame 2 and the first knob read is #3.
TEST(PanelTimeline, TheScriptedExportRun) {
    PanelTimeline t;
    const char* top = "TAVI VQ4400";
    t.recordLcd(top, "    Ready    ");
    EXPECT_TRUE(t.changes().empty()) << "the first record records no change";
    t.recordLcd(top, "  VCO1 WAVE  ");
    t.recordFrame(2, {0x12, 0x34}, "IN");
    t.recordLcd(top, "     SAW     ");
    t.recordFrame(16, {'S', 'A', 'W'}, "OUT");
    t.recordLcd(top, "  VCO1 PITCH ");
    t.recordFrame(3, {0x01}, "IN");
    const TimelineStats s = t.getStats();
    EXPECT_EQ(s.totalFrames, 7u);
    EXPECT_EQ(s.ddramWrites, 1u);
    EXPECT_EQ(s.lcdChanges, 3u);
    EXPECT_EQ(s.recentEvents, 3u);
    EXPECT_EQ(t.events()[0].description, "VR_READ [2 bytes]");
    EXPECT_EQ(t.events()[2].description, "SW_READ [1 bytes]");
    vq4k_test::TempDir dir;
    // The export takes a base name and adds ".txt" to it.
    ASSERT_TRUE(t.exportTimeline(dir.file("tl")));
    const std::string text = vq4k_test::readText(dir.file("tl.txt"));
    EXPECT_NE(text.find("Total Frames: 7\nDDRAM Writes: 1\nLCD Changes: 3\n\n"), std::string::npos);
    EXPECT_NE(text.find(" IN 0x02 VR_READ [2 bytes] (#3)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ms] Frame #   2 "), std::string::npos) << text;
    EXPECT_NE(text.find("  L1: [    Ready    ] -> [  VCO1 WAVE  ]\n"), std::string::npos);
}

TEST(PanelTimeline, ChangeDescriptions) {
    struct Case {
        std::vector<uint8_t> positions;
        const char* text;
    };
    const Case cases[] = {{{}, "No changes detected"},
                          {{31}, "1 char changed at pos 31"},
                          {{3, 17}, "2 chars changed at pos 3,17"},
                          {{1, 2, 3, 4}, "4 chars changed at pos 1,2,3,4"},
                          {{1, 2, 3, 4, 5}, "5 chars changed"}};
    for (const Case& c : cases) {
        TimelineLcdChange change;
        change.positions = c.positions;
        EXPECT_EQ(PanelTimeline::describeLcdChange(change), c.text);
    }
    PanelTimeline t;
    t.recordLcd("A", "0123456789abcdef");
    t.recordLcd("A", "0123456789abcdeX");
    ASSERT_EQ(t.changes().size(), 1u);
    EXPECT_EQ(t.changes()[0].positions, std::vector<uint8_t>{31});
    // Types without a name are shown as two hexadecimal digits: 5 as 0x05 and 200 as 0xC8.
    EXPECT_EQ(PanelTimeline::eventTypeName(5), "UNKNOWN_0x05");
    EXPECT_EQ(PanelTimeline::eventTypeName(200), "UNKNOWN_0xC8");
}

TEST(PanelTimeline, TheSequenceListsOnlySwitchAndKnobReadsInTheWindow) {
    PanelTimeline t;
    t.recordFrame(3, {0x01}, "IN");
    // This frame lies inside the 5000 ms window, so its absence from the text is due to its type
    // and not its age.
    t.recordFrame(16, {0x41}, "OUT");
    t.recordFrame(2, {0x7F, 0x12}, "IN");
    const std::string text = t.sequenceText(5000);
    EXPECT_NE(text.find("SW_READ [1 bytes] Data: 0x01 \n"), std::string::npos) << text;
    EXPECT_NE(text.find("VR_READ [2 bytes] Data: 0x7F 0x12 \n"), std::string::npos);
    EXPECT_EQ(text.find("LCD_DDRAM"), std::string::npos);
    // After 30 ms the reads are older than the 10 ms window, and "READ" would match the name of
    // either kind.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(t.sequenceText(10).find("READ"), std::string::npos);
}

TEST(PanelTimeline, HistoriesAreBoundedAndReportsFailWithoutAFolder) {
    PanelTimeline t;
    // The 1001st record pushes out the oldest snapshot, "0", so "1" is now in front. The first
    // record makes no change entry, so the changes come to exactly 1000.
    for (int i = 0; i < 1001; ++i) t.recordLcd(std::to_string(i).c_str(), "");
    EXPECT_EQ(t.lcdSnapshots().size(), 1000u);
    EXPECT_EQ(t.lcdSnapshots().front().line1, "1");
    EXPECT_EQ(t.changes().size(), 1000u);
    EXPECT_EQ(PanelTimeline().lcdDiffText(), "LCD Diff: No changes detected");
    // A missing folder makes the export return false; it is not created.
    EXPECT_FALSE(t.exportTimeline("/nonexistent-folder/tl"));
    EXPECT_FALSE(t.exportSequence("/nonexistent-folder/tl", 5000));
}

}  // namespace
