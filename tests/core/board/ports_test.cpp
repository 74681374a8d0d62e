// Ports with their board meaning, driven through the bus: the model strap, LED duty from
// the P1DR row select and the LED data lines, the switch columns on ports 5 and 6 following
// the host's switch mask, and the four-bit LCD bus on P2DR into the GPIO LCD adapter.
#include <gtest/gtest.h>

#include <vector>

#include "core/board/gpio_lcd_adapter.h"
#include "tests/support/periph_machine.h"

using namespace mcu;

namespace {

using namespace periph_test;

class Ports : public MachineTest {
protected:
    void at(uint64_t cycle) { m->m_cycles = cycle; }
};

TEST_F(Ports, PortAStrapOfTheKeyboardEdition) {
    EXPECT_EQ(read(0xFFFF59), 0xFF);
    write(0xFFFEB9, 0x20);  // PADDR: PA5 output
    write(0xFFFF69, 0x00);
    EXPECT_EQ(read(0xFFFF59), 0xDF);
    write(0xFFFF69, 0x20);
    EXPECT_EQ(read(0xFFFF59), 0xFF);
    const std::string out = captured([&] { m->writeByte(0xFFFF59, 0x00); });
    EXPECT_NE(out.find("[PORTA-RO-WRITE] 0x00"), std::string::npos);
    EXPECT_EQ(read(0xFFFF59), 0xFF);
}

TEST_F(Ports, LedDutyOfARowFromDataLinesAndP1drLines) {
    at(0);
    write(0xFFFF60, 2 << 5 | 0x01);  // row 2, line 8 on
    write(0x200000, 0x08);           // line 3 on
    at(10000);
    write(0x200000, 0x00);
    at(20000);
    write(0xFFFF60, 0x10);  // row 0, mute
    const LedDutySnapshot s = m->snapshotLedDuty();
    EXPECT_FLOAT_EQ(s.duty[2][3], 0.5f);
    EXPECT_FLOAT_EQ(s.duty[2][8], 1.0f);
    EXPECT_FLOAT_EQ(s.duty[2][0], 0.0f);
    EXPECT_EQ(s.mute, 1);
}

TEST_F(Ports, RowSelectedForLessThanAMillisecondRepeatsItsLastDuty) {
    at(0);
    write(0xFFFF60, 2 << 5);
    write(0x200000, 0xFF);
    at(20000);
    write(0xFFFF60, 0);
    EXPECT_FLOAT_EQ(m->snapshotLedDuty().duty[2][5], 1.0f);
    // 5,000 cycles more of row 2 with its lines dark: below the window, the cache answers.
    write(0x200000, 0x00);
    write(0xFFFF60, 2 << 5);
    at(25000);
    write(0xFFFF60, 0);
    EXPECT_FLOAT_EQ(m->snapshotLedDuty().duty[2][5], 1.0f);
    // Another 5,000: the window is full and the dark time shows.
    write(0xFFFF60, 2 << 5);
    at(30000);
    write(0xFFFF60, 0);
    EXPECT_FLOAT_EQ(m->snapshotLedDuty().duty[2][5], 0.0f);
}

TEST_F(Ports, OddLedWindowAddressesDoNotLatch) {
    at(0);
    write(0xFFFF60, 1 << 5);
    write(0x300001, 0xFF);
    at(20000);
    write(0xFFFF60, 0);
    EXPECT_FLOAT_EQ(m->snapshotLedDuty().duty[1][0], 0.0f);
}

struct ColumnCase {
    uint8_t p5dr;
    std::vector<std::pair<int, int>> pressed;  // (row, column)
    uint8_t p6ddr, p6dr;
    uint8_t expected;
};

class SwitchColumns : public Ports, public ::testing::WithParamInterface<ColumnCase> {};

TEST_P(SwitchColumns, Port6ReadsTheSelectedRow) {
    const ColumnCase& c = GetParam();
    for (auto [row, column] : c.pressed) m->setSwitchInput(row, column, true);
    write(0xFFFEB5, c.p6ddr);
    write(0xFFFF65, c.p6dr);
    write(0xFFFF64, c.p5dr);
    EXPECT_EQ(read(0xFFFF55), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, SwitchColumns,
                         ::testing::Values(ColumnCase{0x02, {{2, 5}}, 0, 0, 0xDF},
                                           ColumnCase{0x0A, {{2, 5}}, 0, 0, 0xFF},  // G set: rows disabled
                                           ColumnCase{0x00, {}, 0, 0, 0xFE}, ColumnCase{0x00, {{0, 3}}, 0, 0, 0xF6},
                                           ColumnCase{0x03, {{2, 5}}, 0, 0, 0xFF},  // another row
                                           ColumnCase{0x06, {{6, 0}, {6, 7}}, 0, 0, 0x7E},
                                           ColumnCase{0x07, {{6, 0}}, 0, 0, 0xFF},  // row 7 has no switches
                                           ColumnCase{0x02, {{2, 5}}, 0xF0, 0x30, 0x3F}));

TEST_F(Ports, SwitchReleasedByTheHostReadsHighAgain) {
    write(0xFFFF64, 0x04);
    m->setSwitchInput(4, 1, true);
    EXPECT_EQ(read(0xFFFF55), 0xFD);
    m->setSwitchInput(4, 1, false);
    EXPECT_EQ(read(0xFFFF55), 0xFF);
}

TEST_F(Ports, Port5ReadsOutputsAndInputsOfTheLowNibble) {
    write(0xFFFEB4, 0x03);  // P5DDR: bits 0-1 outputs
    write(0xFFFF64, 0x0E);
    EXPECT_EQ(read(0xFFFF54), 0x0E);  // bit 1 driven high, bit 0 low, inputs 2-3 high
    EXPECT_EQ(read(0xFFFF64), 0x0E);
}

TEST_F(Ports, LcdNibblesWithEPulsesReachTheAdapter) {
    m->gpioLcdAdapter = std::make_unique<GpioLcdAdapter>();
    std::vector<std::pair<char, uint8_t>> got;
    m->gpioLcdAdapter->setDataCallback([&](uint8_t b) { got.emplace_back('D', b); });
    m->gpioLcdAdapter->setCommandCallback([&](uint8_t b) { got.emplace_back('C', b); });
    auto nibble = [&](uint8_t rs, uint8_t n) {
        write(0xFFFF61, rs | n);
        write(0xFFFF61, rs | 0x10 | n);  // E rises
        write(0xFFFF61, rs | n);
    };
    nibble(0x40, 0x3);
    EXPECT_TRUE(got.empty());
    nibble(0x40, 0x8);
    nibble(0x00, 0x0);
    nibble(0x00, 0x1);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], std::make_pair('D', uint8_t{0x38}));
    EXPECT_EQ(got[1], std::make_pair('C', uint8_t{0x01}));
    EXPECT_EQ(read(0xFFFF61), 0x01);  // P2DR reads back
    EXPECT_EQ(read(0xFF0003), 0x01);  // and is the port file's pair-1 DR
}

TEST_F(Ports, KnobInputsAreLimitedAndShared) {
    m->setKnobInput(1, 2, 5000);
    EXPECT_EQ(m->panelInputs.knobInput(1, 2), 1023);
    m->setKnobInput(4, 0, 10);  // out of range: nothing
    EXPECT_EQ(m->panelInputs.knobInput(3, 0), 0);
}

}  // namespace
