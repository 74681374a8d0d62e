/*
 * Drives LcdController byte by byte and checks what it prints, stores and reports. A command byte
 * sets the address, step, display flags or write target; a data byte then goes to whichever memory
 * is selected, text or glyph, and moves that address on. Text changed by data bytes sets the
 * changed flag and calls the text callbacks, while glyph changes have a callback of their own. The
 * table tests build a new controller for each case because address, step and target carry over
 * from one byte to the next.
 */
#include "core/board/lcd_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace mcu;

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

std::string command(LcdController& lcd, std::uint8_t value) {
    CaptureStdout();
    lcd.write(false, value);
    return GetCapturedStdout();
}

void data(LcdController& lcd, const std::string& text) {
    CaptureStdout();
    for (char c : text) lcd.write(true, static_cast<std::uint8_t>(c));
    GetCapturedStdout();
}

struct CommandCase {
    std::uint8_t value;
    const char* line;
};

TEST(LcdController, CommandsPrintTheirLine) {
    const CommandCase cases[] = {
        {0x01, "[LCD] LCD Clear Display\n"},
        {0x02, "[LCD] LCD Return Home\n"},
        {0x03, "[LCD] LCD unknown command\n"},
        {0x00, "[LCD] LCD unknown command\n"},
        {0x06, "[LCD] LCD Entry Mode Set, inc=1, shift=0\n"},
        {0x05, "[LCD] LCD Entry Mode Set, inc=0, shift=1\n"},
        {0x0E, "[LCD] LCD Display ON/OFF, display=1, cursor=1, blinking=0\n"},
        {0x18, "[LCD] LCD Cursor/Display Shift, scrl=2\n"},
        {0x11, "[LCD] LCD unknown command\n"},
        {0x28, "[LCD] LCD Function Set, dl=0, ft=0\n"},
        {0x38, "[LCD] LCD Function Set, dl=1, ft=0\n"},
        {0x39, "[LCD] LCD Function Set, dl=1, ft=1\n"},
        {0x30, "[LCD] LCD unknown command\n"},  // one line
        {0x2C, "[LCD] LCD unknown command\n"},  // 5x10 font
        {0x85, "[LCD] LCD Set DDRAM address line 1, addr=5\n"},
        {0xC3, "[LCD] LCD Set DDRAM address line 2, addr=67\n"},
        {0x94, "[LCD] LCD Set DDRAM address line 2 wrap, addr=20\n"},
        {0xA8, "[LCD] LCD Set DDRAM address INVALID/ignored, addr=40\n"},
        {0xD4, "[LCD] LCD Set DDRAM address INVALID/ignored, addr=84\n"},
        {0x48, ""},  // Set CGRAM Address prints nothing
    };
    for (const auto& c : cases) {
        LcdController lcd;
        EXPECT_EQ(command(lcd, c.value), c.line) << "command 0x" << std::hex << int(c.value);
    }
}

TEST(LcdController, UnknownCommandsChangeNothing) {
    for (std::uint8_t v : {0x00, 0x03, 0x11, 0x12, 0x13, 0x20, 0x30, 0x3C}) {
        LcdController lcd;
        command(lcd, 0x0C);
        // Address 5 is set first because a fresh controller is at 0, where an unwanted reset would
        // not show.
        command(lcd, 0x85);
        const auto before = lcd.ddram();
        command(lcd, v);
        EXPECT_EQ(lcd.ddramAddress(), 5);
        EXPECT_EQ(lcd.fontTableBits(), 0);
        EXPECT_EQ(lcd.dataLength(), 0);
        EXPECT_EQ(lcd.shiftBits(), 0);
        EXPECT_EQ(lcd.step(), 1);
        EXPECT_TRUE(lcd.displayOn());
        EXPECT_EQ(lcd.ddram(), before);
        EXPECT_FALSE(lcd.changed);
    }
}

TEST(LcdController, FunctionSetAndShiftKeepTheirBits) {
    LcdController lcd;
    // 0x3B has bit 4 set for the data length and 3 in its low two bits; 0x1C below has 3 in bits
    // 3-2.
    command(lcd, 0x3B);
    EXPECT_EQ(lcd.dataLength(), 1);
    EXPECT_EQ(lcd.fontTableBits(), 3);
    command(lcd, 0x1C);
    EXPECT_EQ(lcd.shiftBits(), 3);
    EXPECT_EQ(lcd.ddramAddress(), 0);  // a shift moves neither address nor text
    command(lcd, 0x08);
    EXPECT_FALSE(lcd.displayOn());
    EXPECT_FALSE(lcd.cursorOn());
    command(lcd, 0x0F);
    EXPECT_TRUE(lcd.displayOn() && lcd.cursorOn() && lcd.blinkOn());
}

// Unwritten cells are NUL, not spaces. The display counts as on before any command arrives, and
// bootstrap depends on that state when it decides whether to run.
TEST(LcdController, FreshControllerHoldsNulCells) {
    LcdController lcd;
    EXPECT_EQ(lcd.getLine(0), std::string(20, '\0'));
    EXPECT_EQ(lcd.getLine(1), std::string(20, '\0'));
    EXPECT_EQ(lcd.getLine(2), "");
    EXPECT_EQ(lcd.getLine(-1), "");
    EXPECT_TRUE(lcd.displayOn());
    EXPECT_FALSE(lcd.changed);
}

// Address after one data byte at `start` with the given step.
struct StepCase {
    std::uint8_t entryMode;
    std::uint8_t setAddress;  // Set DDRAM Address command
    int next;
};

// The visible cells form one ring, 0x00-0x13 followed by 0x40-0x53. Entry mode 0x06 steps forward
// and 0x04 back, so a backward step from 0x00 lands on 0x53.
TEST(LcdController, DataAddressRingsThroughBothLines) {
    const StepCase cases[] = {
        {0x06, 0x93, 0x40},                      // last cell of line 1 -> first of line 2
        {0x06, 0xD3, 0x00},                      // last cell of line 2 -> first of line 1
        {0x06, 0x80, 0x01}, {0x04, 0x80, 0x53},  // stepping back from 0x00
        {0x04, 0xC0, 0x13},                      // stepping back from 0x40
        {0x04, 0xC5, 0x44},
    };
    for (const auto& c : cases) {
        LcdController lcd;
        command(lcd, c.entryMode);
        command(lcd, c.setAddress);
        data(lcd, "x");
        EXPECT_EQ(lcd.ddramAddress(), c.next) << "from command 0x" << std::hex << int(c.setAddress);
    }
}

TEST(LcdController, CellsOfBothLinesAndTheWrapAddresses) {
    LcdController lcd;
    command(lcd, 0x93);
    data(lcd, "AB");  // 0x13 then 0x40
    EXPECT_EQ(lcd.getLine(0)[19], 'A');
    EXPECT_EQ(lcd.getLine(1)[0], 'B');
    command(lcd, 0x94);  // line 2 wrap: 0x14 names 0x40
    EXPECT_EQ(lcd.ddramAddress(), 0x40);
    data(lcd, "C");
    EXPECT_EQ(lcd.getLine(1)[0], 'C');
}

// The two effects of the command are separate: address 40 is refused and 5 stays, yet the target
// leaves CGRAM, so the next data byte goes to text cell 5.
TEST(LcdController, InvalidAddressKeepsAddressButSelectsDdram) {
    LcdController lcd;
    command(lcd, 0x85);
    command(lcd, 0x40);  // CGRAM
    ASSERT_EQ(lcd.writeTarget(), LcdController::WriteTarget::CGRAM);
    EXPECT_EQ(command(lcd, 0xA8), "[LCD] LCD Set DDRAM address INVALID/ignored, addr=40\n");
    EXPECT_EQ(lcd.ddramAddress(), 5);
    EXPECT_EQ(lcd.writeTarget(), LcdController::WriteTarget::DDRAM);
}

TEST(LcdController, CharacterWrittenOncePerChange) {
    LcdController lcd;
    std::vector<std::pair<int, int>> written;
    int textChanges = 0;
    lcd.characterWritten = [&](std::uint8_t a, std::uint8_t v) { written.emplace_back(a, v); };
    lcd.textChanged = [&] { ++textChanges; };
    command(lcd, 0xC2);
    data(lcd, "Q");
    // The address moved on to 0x43 after the first Q, so it is set again to hit the same cell.
    command(lcd, 0xC2);
    data(lcd, "Q");  // same character again: silent
    EXPECT_EQ(written, (std::vector<std::pair<int, int>>{{0x42, 'Q'}}));
    EXPECT_EQ(textChanges, 1);
    EXPECT_TRUE(lcd.changed);
}

TEST(LcdController, ClearDisplayAndReturnHome) {
    LcdController lcd;
    int textChanges = 0;
    lcd.textChanged = [&] { ++textChanges; };
    // Step, address and target are all moved off the values that Clear Display restores, so each
    // check below means something. The whole clear counts as one text change, not one per cell.
    command(lcd, 0x04);  // step -1
    command(lcd, 0xC5);
    command(lcd, 0x40);  // CGRAM target
    command(lcd, 0x01);
    EXPECT_EQ(lcd.ddramAddress(), 0);
    EXPECT_EQ(lcd.step(), 1);
    EXPECT_EQ(lcd.writeTarget(), LcdController::WriteTarget::DDRAM);
    EXPECT_EQ(lcd.getLine(0), std::string(20, ' '));
    EXPECT_EQ(lcd.getLine(1), std::string(20, ' '));
    EXPECT_EQ(textChanges, 1);

    // Two letters add two changes to the one from the clear, making 3; Return Home adds none. The
    // changed flag is reset by hand before it, since the letters had set it.
    data(lcd, "HI");
    command(lcd, 0x04);
    lcd.changed = false;
    command(lcd, 0x02);
    EXPECT_EQ(lcd.ddramAddress(), 0);
    EXPECT_EQ(lcd.step(), -1);  // Return Home keeps the step
    EXPECT_EQ(lcd.getLine(0).substr(0, 2), "HI");
    EXPECT_FALSE(lcd.changed);
    EXPECT_EQ(textChanges, 3);
}

TEST(LcdController, CgramWritesWrapAndGlyphsReadBack) {
    LcdController lcd;
    int glyphChanges = 0;
    int textChanges = 0;
    lcd.glyphsChanged = [&] { ++glyphChanges; };
    lcd.textChanged = [&] { ++textChanges; };
    // 0x7F is 0x40 plus address 63, which is row 7 of glyph 7 (7 * 8 + 7). The next byte lands on
    // address 0, row 0 of glyph 0, and the third finds 0x00 already at address 1, so only two
    // changes are reported.
    command(lcd, 0x7F);  // CGRAM address 63
    lcd.write(true, 0x1F);
    EXPECT_EQ(lcd.cgramAddress(), 0);
    lcd.write(true, 0x11);
    lcd.write(true, 0x00);  // unchanged byte: no callback
    EXPECT_EQ(glyphChanges, 2);
    EXPECT_EQ(textChanges, 0);
    EXPECT_FALSE(lcd.changed);

    std::uint8_t rows[8] = {};
    ASSERT_TRUE(lcd.getGlyph(7, rows));
    EXPECT_EQ(rows[7], 0x1F);
    ASSERT_TRUE(lcd.getGlyph(0, rows));
    EXPECT_EQ(rows[0], 0x11);
    // A glyph number outside 0-7 must leave the caller's buffer alone, which the nonzero filler
    // makes visible.
    std::uint8_t untouched[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(lcd.getGlyph(8, untouched));
    EXPECT_EQ(untouched[0], 1);
    EXPECT_FALSE(lcd.getGlyph(-1, untouched));
}

// setLine sets the changed flag but calls nothing, so code that relies on the callbacks alone will
// not notice it. Cells after the short "ab" hold NUL, while clearText fills with spaces.
TEST(LcdController, SetLineAndClearTextCallNoCallback) {
    LcdController lcd;
    int calls = 0;
    lcd.textChanged = [&] { ++calls; };
    lcd.characterWritten = [&](std::uint8_t, std::uint8_t) { ++calls; };
    lcd.setLine(1, "a line longer than twenty cells");
    EXPECT_EQ(lcd.getLine(1), "a line longer than t");
    EXPECT_TRUE(lcd.changed);
    lcd.setLine(0, "ab");
    EXPECT_EQ(lcd.getLine(0), std::string("ab") + std::string(18, '\0'));
    lcd.clearText();
    EXPECT_EQ(lcd.getLine(0), std::string(20, ' '));
    EXPECT_EQ(calls, 0);
}

TEST(LcdController, BootstrapDisabledDoesNothing) {
    LcdController lcd;
    CaptureStdout();
    CaptureStderr();
    lcd.bootstrap({false, 25, true});
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(GetCapturedStdout(), "");
}

// A new controller has its display on, so the sequence is skipped and the twenty NUL cells are
// printed as dots. In the second half command 0x08 switches the display off, which lets the four
// steps run; after their clear the content line shows spaces instead.
TEST(LcdController, BootstrapRunsTheSequenceOnlyWhenTheDisplayIsOff) {
    LcdController on;
    CaptureStdout();
    CaptureStderr();
    on.bootstrap({true, 0, true});
    std::string err = GetCapturedStderr();
    GetCapturedStdout();
    EXPECT_NE(err.find("[LCD-BOOT] Display already ON - skipping bootstrap sequence\n"), std::string::npos);
    EXPECT_NE(err.find("  DDRAM content: ....................\n"), std::string::npos);

    LcdController off;
    command(off, 0x08);
    CaptureStdout();
    CaptureStderr();
    off.bootstrap({true, 0, true});
    err = GetCapturedStderr();
    GetCapturedStdout();
    for (const char* line :
         {"[LCD-BOOT] Bootstrap diagnostics - BEFORE:\n", "  Display ON: NO\n",
          "[LCD-BOOT] Step 1: Function Set (0x38) - OK\n", "[LCD-BOOT] Step 2: Display ON (0x0C) - OK\n",
          "[LCD-BOOT] Step 3: Clear Display (0x01) - OK\n", "[LCD-BOOT] Step 4: Entry Mode Set (0x06) - OK\n",
          "[LCD-BOOT] Bootstrap sequence completed after 0 ms delay\n", "  Display ON: YES\n",
          "  DDRAM content:                     \n", "[LCD-BOOT] Bootstrap diagnostics complete\n"})
        EXPECT_NE(err.find(line), std::string::npos) << line;
    EXPECT_TRUE(off.displayOn());
    EXPECT_EQ(off.getLine(0), std::string(20, ' '));
}

}  // namespace
