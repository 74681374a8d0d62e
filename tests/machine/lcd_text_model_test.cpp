// The LCD text model: table cases of instruction and data sequences against the text,
// cursor and flags a reader sees in the snapshot.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "machine/lcd_text_model.h"

namespace {

// Replays short lists of instruction and data bytes into a new LcdTextModel and compares the text,
// cursor, flags and CGRAM that come out with hand-worked results. An Op is one byte plus the
// choice between data and command; cmd, text and seq build lists of them and feed plays a list in
// order. Some tests call the model directly, to check the address map and the stepping on their
// own. One test runs a writer thread against a reader taking snapshots.
struct Op {
    bool data;
    uint8_t byte;
};
Op cmd(uint8_t b) { return {false, b}; }
std::vector<Op> text(const std::string& s) {
    std::vector<Op> ops;
    for (char c : s) ops.push_back({true, static_cast<uint8_t>(c)});
    return ops;
}
// Joins the parts in the order given; a braced {cmd(0x01)} in a call is itself a list of one Op,
// so single commands and whole texts can be mixed.
std::vector<Op> seq(std::initializer_list<std::vector<Op>> parts) {
    std::vector<Op> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

void feed(LcdTextModel& lcd, const std::vector<Op>& ops) {
    for (const Op& op : ops) op.data ? lcd.data(op.byte) : lcd.command(op.byte);
}

const std::string kSpaces(16, ' ');

TEST(LcdTextModel, CommandAndDataSequences) {
    struct Case {
        const char* name;
        std::vector<Op> ops;
        std::string line1, line2;
        uint8_t address;
        int onLine2, column;
    };
    const std::string sixteen = "ABCDEFGHIJKLMNOP", other = "abcdefghijklmnop";
    const Case cases[] = {
        {"before the first clear", {}, "", "", 0, 0, 0},
        {"clear gives spaces", {cmd(0x01)}, kSpaces, kSpaces, 0, 0, 0},
        {"text from home", seq({{cmd(0x01)}, text("HELLO")}), "HELLO" + std::string(11, ' '), kSpaces, 5, 0, 5},
        {"16 characters continue on line 2", seq({{cmd(0x01)}, text(sixteen)}), sixteen, kSpaces, 0x40, 1, 0},
        {"16 more wrap to line 1", seq({{cmd(0x01)}, text(sixteen), text(other), text("Z")}), "Z" + sixteen.substr(1),
         other, 0x01, 0, 1},
        {"line 2 address", seq({{cmd(0x01), cmd(0xC0 | 3)}, text("X")}), kSpaces, "   X" + std::string(12, ' '), 0x44,
         1, 4},
        {"decrement leaves line 2 for 0x3F", seq({{cmd(0x01), cmd(0xC0), cmd(0x04)}, text("AB")}),
         "B" + std::string(15, ' '), "A" + std::string(15, ' '), 0x3E, 0, 0},
        {"decrement from 0 wraps to 0xFF", seq({{cmd(0x01), cmd(0x04)}, text("AB")}), "B" + std::string(15, ' '),
         kSpaces, 0xFE, 0, 0},
        {"address outside both windows writes line 1 column 0", seq({{cmd(0x01), cmd(0x80 | 0x20)}, text("Q")}),
         "Q" + std::string(15, ' '), kSpaces, 0x21, 0, 0},
        {"home", seq({{cmd(0x01)}, text("HELLO"), {cmd(0x02)}, text("J")}), "JELLO" + std::string(11, ' '), kSpaces, 1,
         0, 1},
        {"clear keeps the entry direction", seq({{cmd(0x04), cmd(0x01), cmd(0x85)}, text("AB")}),
         "    BA" + std::string(10, ' '), kSpaces, 3, 0, 3},
        {"CGRAM data stays out of the text", seq({{cmd(0x01), cmd(0x40)}, text("XYZ")}), kSpaces, kSpaces, 0, 0, 0},
        {"DDRAM address ends CGRAM mode", seq({{cmd(0x01), cmd(0x40), cmd(0x81)}, text("K")}),
         " K" + std::string(14, ' '), kSpaces, 2, 0, 2},
        {"home ends CGRAM mode", seq({{cmd(0x01), cmd(0x48), cmd(0x02)}, text("K")}), "K" + std::string(15, ' '),
         kSpaces, 1, 0, 1},
    };
    for (const Case& c : cases) {
        LcdTextModel lcd;
        feed(lcd, c.ops);
        const LcdSnapshot s = lcd.snapshot();
        // The conversion stops at the first NUL, which is how the row without a clear gives an
        // empty line.
        EXPECT_EQ(std::string(s.line1.data()), c.line1) << c.name;
        EXPECT_EQ(std::string(s.line2.data()), c.line2) << c.name;
        EXPECT_EQ(s.line1[16], '\0');
        EXPECT_EQ(s.line2[16], '\0');
        EXPECT_EQ(lcd.addressCounter(), c.address) << c.name;
        EXPECT_EQ(s.cursorOnLine2, c.onLine2) << c.name;
        EXPECT_EQ(s.cursorColumn, c.column) << c.name;
    }
}

TEST(LcdTextModel, DisplayControlInstructions) {
    struct Case {
        uint8_t instruction;
        bool on, cursor, blink;
    };
    // Each applied after 0x0F (all on) and after 0x08 (all off).
    const Case cases[] = {
        {0x08, false, false, false}, {0x0C, true, false, false},  {0x0E, true, true, false},
        {0x0F, true, true, true},    {0x0D, false, false, false},  // 0x0D: unchanged (see below)
    };
    for (const Case& c : cases) {
        // Both starting states are needed: from 0x08 alone, an instruction that is ignored looks
        // the same as one that turns everything off.
        for (uint8_t start : {0x0F, 0x08}) {
            LcdTextModel lcd;
            lcd.command(start);
            lcd.command(c.instruction);
            const LcdSnapshot s = lcd.snapshot();
            const bool unchanged = c.instruction == 0x0D;
            // All three flags as the start instruction left them, which is what must still stand
            // after 0x0D; the false values in its table row are not used.
            const bool all = start == 0x0F;
            EXPECT_EQ(s.displayOn, unchanged ? all : c.on) << int(c.instruction) << "/" << int(start);
            EXPECT_EQ(s.cursorOn, unchanged ? all : c.cursor);
            EXPECT_EQ(s.blinkOn, unchanged ? all : c.blink);
        }
    }
}

// Instructions without a meaning here change nothing at all.
TEST(LcdTextModel, OtherInstructionsChangeNothing) {
    std::vector<uint8_t> others = {0x03, 0x05, 0x07, 0x09, 0x0A, 0x0B, 0x0D};
    for (int c = 0x10; c <= 0x3F; ++c) others.push_back(static_cast<uint8_t>(c));
    LcdTextModel reference;
    // Address 3 gets A and address 4 gets B, with the display and cursor on and blink off.
    feed(reference, seq({{cmd(0x01), cmd(0x0E), cmd(0x83)}, text("AB")}));
    const LcdSnapshot expected = reference.snapshot();
    for (uint8_t c : others) {
        LcdTextModel lcd;
        // The instruction under test goes between A and B, so a changed address, direction or
        // CGRAM mode would also show in where B ends up.
        feed(lcd, seq({{cmd(0x01), cmd(0x0E), cmd(0x83)}, text("A"), {cmd(c)}, text("B")}));
        const LcdSnapshot s = lcd.snapshot();
        EXPECT_EQ(std::memcmp(&s, &expected, sizeof s), 0) << std::hex << int(c);
    }
}

// Only the low five bits of a CGRAM byte are kept: 0xFF reads back as 0x1F and 0x2A as 0x0A. The
// index rises after each write and runs from 0 to 63.
TEST(LcdTextModel, CgramWrites) {
    LcdTextModel lcd;
    lcd.command(0x40 | 5);
    lcd.data(0xFF);
    lcd.data(0x2A);
    LcdSnapshot s = lcd.snapshot();
    EXPECT_EQ(s.cgram[5], 0x1F);
    EXPECT_EQ(s.cgram[6], 0x0A);
    lcd.command(0x40 | 63);
    lcd.data(0x11);
    lcd.data(0x12);  // wraps to index 0
    s = lcd.snapshot();
    EXPECT_EQ(s.cgram[63], 0x11);
    EXPECT_EQ(s.cgram[0], 0x12);
    EXPECT_EQ(std::string(s.line1.data()), "");  // no text written
}

TEST(LcdTextModel, DataStampsTheUpdateTimeCommandsDoNot) {
    LcdTextModel lcd;
    lcd.command(0x01);
    // Zero stands for no data written yet; the clear before it must not count as an update.
    EXPECT_EQ(lcd.lastUpdateMs(), 0);
    lcd.data('A');
    EXPECT_GT(lcd.lastUpdateMs(), 0);
}

TEST(LcdTextModel, AddressMapAndSteps) {
    struct Case {
        uint8_t address;
        int line, column;
    };
    const Case cases[] = {{0x00, 0, 0}, {0x0F, 0, 15}, {0x10, 0, 0}, {0x3F, 0, 0},
                          {0x40, 1, 0}, {0x4F, 1, 15}, {0x50, 0, 0}, {0xFF, 0, 0}};
    for (const Case& c : cases) {
        const LcdTextModel::Cell cell = LcdTextModel::addressToCell(c.address);
        EXPECT_EQ(cell.line, c.line) << int(c.address);
        EXPECT_EQ(cell.column, c.column) << int(c.address);
    }
    LcdTextModel lcd;
    lcd.command(0x8F);
    lcd.advanceAddress();
    EXPECT_EQ(lcd.addressCounter(), 0x40);
    lcd.command(0xCF);
    lcd.advanceAddress();
    EXPECT_EQ(lcd.addressCounter(), 0x00);
    lcd.command(0x01);
    lcd.data('x');
    // Called directly, clear must do what instruction 0x01 does: remove the x and take the address
    // from 1 back to 0.
    lcd.clear();
    EXPECT_EQ(std::string(lcd.snapshot().line1.data()), kSpaces);
    EXPECT_EQ(lcd.addressCounter(), 0);
}

// A writer on the stepping thread and a reader taking snapshots: each snapshot holds
// whole characters of what was written and stays terminated.
TEST(LcdTextModel, SnapshotsWhileWriting) {
    LcdTextModel lcd;
    // Clearing before the thread starts fills the line with spaces, so the reader never meets the
    // NULs of an uncleared line.
    lcd.command(0x01);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            lcd.command(0x80);
            for (int c = 0; c < 16; ++c) lcd.data(i % 2 ? 'A' : 'B');
        }
        done = true;
    });
    int snapshots = 0;
    while (!done.load()) {
        const LcdSnapshot s = lcd.snapshot();
        ASSERT_EQ(s.line1[16], '\0');
        // A snapshot may fall in the middle of a pass and hold both letters, so each character is
        // checked by itself.
        for (int c = 0; c < 16; ++c) ASSERT_TRUE(s.line1[c] == 'A' || s.line1[c] == 'B' || s.line1[c] == ' ');
        ++snapshots;
    }
    writer.join();
    EXPECT_GT(snapshots, 0);
    // The last pass has i = 19999, which is odd, so it leaves 16 times A. The join above makes
    // sure that pass is over.
    EXPECT_EQ(std::string(lcd.snapshot().line1.data()), std::string(16, 'A'));
}

TEST(LcdTextModel, ProcessModelIsOne) { EXPECT_EQ(&lcdTextModel(), &lcdTextModel()); }

}  // namespace
