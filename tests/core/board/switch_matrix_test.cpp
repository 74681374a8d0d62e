/*
 * Checks how the switch matrix turns selected rows and pressed switches into column bits. A test
 * installs a reader that answers for one switch number, selects rows with setTLines(), and then
 * calls scanColumns() or debounce(), which ask that reader. Switches are numbered row x 6 +
 * column, over eight rows and six columns. The last test puts PanelInputs behind the reader, so a
 * host's press travels the whole way to the scan.
 */
#include "core/board/switch_matrix.h"

#include "core/board/panel_inputs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace mcu;

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using VQ4400::VQ4400Button;

// A reader as the runner installs it: the host's pressed switches.
SwitchMatrix::Reader pressedSet(std::set<int>* pressed) {
    // Holds the pointer, not a copy, so a test can change the set after installing the reader; the
    // set must outlive its use by the matrix.
    return [pressed](VQ4400Button b) { return pressed->count(static_cast<int>(b)) > 0; };
}

TEST(SwitchMatrix, ScanOrsTheSelectedRows) {
    std::set<int> pressed = {0, 13};  // row 0 column 0, row 2 column 1
    SwitchMatrix m;
    m.setReader(pressedSet(&pressed));
    struct Case {
        std::uint8_t tLines, result;
    };
    // 0x05 selects rows 0 and 2, so columns 0 and 1 are ORed to 0x03; 0x02 selects row 1, where
    // nothing is pressed.
    const Case cases[] = {{0x05, 0x03}, {0x01, 0x01}, {0x04, 0x02}, {0x02, 0x00}, {0x00, 0x00}, {0xFF, 0x03}};
    for (const auto& c : cases) {
        m.setTLines(c.tLines);
        EXPECT_EQ(m.scanColumns(), c.result) << int(c.tLines);
    }
    pressed = {47};  // row 7 column 5
    m.setTLines(0x80);
    EXPECT_EQ(m.scanColumns(), 0x20);
}

TEST(SwitchMatrix, ScanAsksOnlySwitchesOfSelectedRows) {
    std::set<int> asked;
    SwitchMatrix m;
    m.setReader([&](VQ4400Button b) {
        asked.insert(static_cast<int>(b));
        return false;
    });
    // 0x82 selects rows 1 and 7, hence switches 6 to 11 and 42 to 47.
    m.setTLines(0x82);
    m.scanColumns();
    EXPECT_EQ(asked, (std::set<int>{6, 7, 8, 9, 10, 11, 42, 43, 44, 45, 46, 47}));
}

TEST(SwitchMatrix, NoReaderReadsReleased) {
    SwitchMatrix m;
    m.setTLines(0xFF);
    EXPECT_FALSE(m.readSwitch(3));
    EXPECT_EQ(m.scanColumns(), 0);
}

TEST(SwitchMatrix, VerboseLinesNameTheButtons) {
    std::set<int> pressed = {0, 13};
    SwitchMatrix m;
    m.setReader(pressedSet(&pressed));
    m.setVerbose(true);
    CaptureStdout();
    m.setTLines(0x05);
    m.scanColumns();
    EXPECT_EQ(GetCapturedStdout(),
              "[Switch Matrix] T-Lines = 0x5 (scanning row 0 2 )\n"
              "[Switch Matrix] Button pressed: EXIT (row=0, col=0)\n"
              "[Switch Matrix] Button pressed: LFO2_SELECT (row=2, col=1)\n"
              "[Switch Matrix] D-Lines = 0x3 (pressed buttons in columns 0 1 )\n");
    m.setVerbose(false);
    CaptureStdout();
    m.scanColumns();
    EXPECT_EQ(GetCapturedStdout(), "");
}

TEST(SwitchMatrix, DebounceAcceptsChangesOncePerWindow) {
    std::set<int> pressed;
    SwitchMatrix m;
    m.setReader(pressedSet(&pressed));
    m.setTLines(0x01);
    EXPECT_EQ(m.debounce(5), 0);  // within the first window of time 0
    // A scan without a change starts no new window, so the press at 11 is accepted only one unit
    // later.
    EXPECT_EQ(m.debounce(10), 0);
    pressed = {2};
    EXPECT_EQ(m.debounce(11), 0x04);  // accepted at 11
    pressed = {};
    EXPECT_EQ(m.debounce(20), 0x04);  // 9 units later: not scanned
    EXPECT_EQ(m.debounce(21), 0x00);
    pressed = {2};
    // Only 4 units after the release accepted at 21, so the press has to wait.
    EXPECT_EQ(m.debounce(25), 0x00);
    EXPECT_EQ(m.debounce(0), 0x04);  // the unsigned difference wraps past the window
}

TEST(SwitchMatrix, SwitchIndex) {
    EXPECT_EQ(SwitchMatrix::switchIndex(0, 0), 0);
    EXPECT_EQ(SwitchMatrix::switchIndex(2, 1), 13);
    EXPECT_EQ(SwitchMatrix::switchIndex(7, 5), 47);
    // A column above 5 or a row above 7 gives 0, the same number as row 0, column 0.
    EXPECT_EQ(SwitchMatrix::switchIndex(7, 6), 0);
    EXPECT_EQ(SwitchMatrix::switchIndex(8, 0), 0);
}

TEST(SwitchMatrix, HostPressReachesTheScanThroughTheReader) {
    // A host sets the switch by its (row, column) on the panel inputs; the reader maps the
    // matrix's switch number t x 6 + d onto them.
    PanelInputs inputs;
    SwitchMatrix m;
    m.setReader([&](VQ4400Button b) {
        const auto n = static_cast<unsigned>(b);
        // For switch 22 this reads row 22 / 6 = 3 and bit 22 % 6 = 4, matching the press set
        // below.
        return (inputs.switchRow(n / 6) >> (n % 6)) & 1;
    });
    inputs.setSwitchInput(3, 4, true);  // switch 22, AMP_EG2
    m.setTLines(0x08);
    EXPECT_EQ(m.scanColumns(), 0x10);
    // The rows stay selected, so the next scan alone picks up the release.
    inputs.setSwitchInput(3, 4, false);
    EXPECT_EQ(m.scanColumns(), 0x00);
}

}  // namespace
