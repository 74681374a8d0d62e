// The secondary API: address translation of the area table, the HD44780 printer onto a
// connected LCD, the word listing and the engine statistics.
#include <gtest/gtest.h>

#include "core/board/lcd_controller.h"
#include "core/h8s/h8s2350_emulator.h"
#include "tests/support/periph_machine.h"

using namespace mcu;

namespace {

using periph_test::captured;

// The expected values depend on the area table that makeMachine leaves in place, so each address
// is checked first with that table and then again after resetBusController.
TEST(SecondaryApi, AddressTranslationAndAreas) {
    auto m = periph_test::makeMachine();
    EXPECT_EQ(m->translateAddress(0x10000123), 0x000123u);
    // A mapped area swaps its base and keeps the offset: 0x700000FF lands on 0xFF0000FF with
    // offset 0xFF intact. An address that no mapping changes, such as 0x20000000, comes back as it
    // went in.
    EXPECT_EQ(m->translateAddress(0x700000FF), 0xFF0000FFu);
    EXPECT_EQ(m->translateAddress(0x20000000), 0x20000000u);
    EXPECT_EQ(m->findBusArea(0x10000000), 1);
    // After the reset the same address is returned unchanged and its area falls back to 0.
    m->resetBusController();
    EXPECT_EQ(m->translateAddress(0x10000123), 0x10000123u);
    EXPECT_EQ(m->findBusArea(0x10000000), 0);
}

TEST(SecondaryApi, LcdPrinterWritesIntoTheConnectedDisplay) {
    auto m = periph_test::makeMachine();
    LcdController lcd;
    captured([&] { m->connectLcdDisplay(&lcd); });
    // 0xC0 is the set-address command 0x80 with display address 0x40, the start of the second
    // line. lcdCursor counts 40 positions per line, so writing 'A' there moves it from 40 to 41.
    m->lcdCommand(0xC0);
    m->lcdData('A');
    EXPECT_EQ(lcd.getLine(1)[0], 'A');
    EXPECT_EQ(m->lcdCursor, 41);
    const std::string before0 = lcd.getLine(0), before1 = lcd.getLine(1);
    m->lcdCommand(0x94);
    m->lcdData('B');  // column 20: outside the 2 x 20 window, nothing written
    EXPECT_EQ(lcd.getLine(0), before0);
    EXPECT_EQ(lcd.getLine(1), before1);
    // The cursor advances from 20 (0x94 - 0x80) to 21 although no visible cell changed.
    EXPECT_EQ(m->lcdCursor, 21);
    m->lcdData(0x07);  // not printable: ignored, cursor stays
    EXPECT_EQ(m->lcdCursor, 21);
    m->lcdCommand(0x80 + 0x1F);
    EXPECT_EQ(m->lcdCursor, 31);
    // Cleared by hand so that the flag seen below can only come from the clear command.
    lcd.changed = false;
    m->lcdCommand(0x01);
    EXPECT_TRUE(lcd.changed);
    EXPECT_EQ(lcd.getLine(1), std::string(20, ' '));
    EXPECT_EQ(m->lcdCursor, 31);                            // clear keeps the cursor
    EXPECT_EQ(captured([&] { m->lcdCommand(0x55); }), "");  // messages are verbose
}

TEST(SecondaryApi, ListingAndEngineStats) {
    auto m = periph_test::makeMachine();
    const std::string listing = m->disassemble(0x100, 2);
    EXPECT_EQ(listing.substr(0, listing.find('\n')), "Disassembly at 0x100 (2 instructions):");
    EXPECT_NE(listing.find("\n0x0100: 0x"), std::string::npos);
    EXPECT_NE(listing.find("\n0x0102: 0x"), std::string::npos);
    // One newline for the heading and one for each of the two instructions.
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 3);
    // Equal, non-zero counters give 5 / 5, hence the 100.00% ratio expected below.
    m->realInstructions = m->totalInstructions = 5;
    const std::string stats = captured([&] { m->printEngineStats(); });
    EXPECT_NE(stats.find("Stub Instructions Executed: 0\n"), std::string::npos);
    EXPECT_NE(stats.find("Real Instruction Ratio: 100.00%\n"), std::string::npos);
    EXPECT_NE(stats.find("instruction engine is active!\n" + std::string(60, '=') + "\n"), std::string::npos);
    const std::string regs = captured([&] { m->dumpRegisters(); });
    // rfind with start position 0 can only match at the very beginning, so this is a prefix check.
    EXPECT_EQ(regs.rfind("=== H8S/2350 Registers ===\nPC: 0x810\n", 0), 0u) << regs;
    EXPECT_NE(regs.find("\nHalted: NO\n"), std::string::npos);
}

}  // namespace
