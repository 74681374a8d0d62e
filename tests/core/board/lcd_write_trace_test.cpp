/*
 * Checks the text of a trace line, the environment switch that allows printing, and the ring of
 * recent LCD bytes. The switch is read once per process, so the two switch tests, which expect
 * opposite answers, must each run in a process of their own. The ring test likewise needs a
 * process in which no byte has been recorded yet.
 */
#include "core/board/lcd_write_trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace mcu;

namespace {

std::string line(bool isData, std::uint8_t v, LcdWriteSource s) {
    char buf[64];
    formatLcdTraceLine(buf, sizeof buf, isData, v, s);
    return buf;
}

// The quoted character is added only to data bytes that print: 0x20 and 0x41 get one, 0x1F and
// 0x7F do not, nor does command 0x41.
TEST(LcdWriteTrace, LineNamesSourceKindAndPrintableCharacter) {
    EXPECT_EQ(line(false, 0x01, LcdWriteSource::GPIO), "[LCD] GPIO CMD 0x1\n");
    EXPECT_EQ(line(true, 0x41, LcdWriteSource::PANEL_MP), "[LCD] PANEL_MP DATA 0x41 ('A')\n");
    EXPECT_EQ(line(true, 0x7F, LcdWriteSource::DIRECT), "[LCD] DIRECT DATA 0x7F\n");
    EXPECT_EQ(line(true, 0x1F, LcdWriteSource::GPIO), "[LCD] GPIO DATA 0x1F\n");
    EXPECT_EQ(line(false, 0x41, LcdWriteSource::GPIO), "[LCD] GPIO CMD 0x41\n");
    EXPECT_EQ(line(true, 0x20, static_cast<LcdWriteSource>(7)), "[LCD] UNKNOWN DATA 0x20 (' ')\n");
}

TEST(LcdWriteTrace, SwitchOnPrintsTheLine) {
    ::setenv("VQ4K_LCDTRACE", "1", 1);
    ASSERT_TRUE(isLcdTraceEnabled());
    testing::internal::CaptureStdout();
    traceLcdWrite(true, 'H', LcdWriteSource::GPIO);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[LCD] GPIO DATA 0x48 ('H')\n");
}

TEST(LcdWriteTrace, SwitchBeginningWithZeroIsOffAndReadOnce) {
    ::setenv("VQ4K_LCDTRACE", "0yes", 1);
    EXPECT_FALSE(isLcdTraceEnabled());
    ::setenv("VQ4K_LCDTRACE", "1", 1);
    EXPECT_FALSE(isLcdTraceEnabled());  // read once per process
    testing::internal::CaptureStdout();
    traceLcdWrite(false, 0x01, LcdWriteSource::GPIO);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(LcdWriteTrace, RecentRingKeepsTheLast256InOrder) {
    EXPECT_TRUE(recentLcdBytes().empty());
    EXPECT_EQ(recordRecentByte(0xAA), 0);
    EXPECT_EQ(recordRecentByte(0xBB), 1);
    EXPECT_EQ(recentLcdBytes(), (std::vector<std::uint8_t>{0xAA, 0xBB}));
    // With 302 bytes recorded, the oldest 46 are gone: 0xAA, 0xBB and i = 0 to 43. The ring
    // therefore starts at i = 44, and the stored values wrap past 255.
    for (int i = 0; i < 300; ++i) recordRecentByte(static_cast<std::uint8_t>(i));
    const auto recent = recentLcdBytes();
    ASSERT_EQ(recent.size(), 256u);
    EXPECT_EQ(recentLcdByteCount(), 302u);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(recent[i], static_cast<std::uint8_t>(44 + i)) << i;
}

}  // namespace
