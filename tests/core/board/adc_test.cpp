// The A/D converter through its registers: single and scan conversions with their timing,
// the knob groups behind AN4-AN7 at the multiplexer input P1DR selects, ADF and ADI.
#include <gtest/gtest.h>

#include "tests/support/periph_machine.h"

using namespace mcu;

namespace {

using namespace periph_test;

constexpr uint32_t ADDRA = 0xFFFF90, ADCSR = 0xFFFF98, ADCR = 0xFFFF99;

class Adc : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        m->restoreCcr(0x80);  // ADI stays pending for the checks
    }
    uint16_t result(int n) { return static_cast<uint16_t>(read(ADDRA + 2 * n) << 8 | read(ADDRA + 2 * n + 1)); }
    void run(uint32_t cycles) {
        captured([&] { m->tickPeripheralsNow(cycles); });
    }
};

TEST_F(Adc, SingleConversionOfAKnobGroupTakes266States) {
    m->setKnobInput(1, 3, 0x155);
    write(0xFFFF60, 3 << 5);  // ADSEL 3
    write(ADCSR, 0x65);       // ADIE, ADST, AN5
    run(265);
    EXPECT_EQ(result(1), 0);
    EXPECT_EQ(read(ADCSR) & 0xA0, 0x20);
    run(1);
    EXPECT_EQ(result(1), 0x155 << 6);
    EXPECT_EQ(read(ADCSR), 0xC5);  // ADF set, ADST cleared
    EXPECT_TRUE(m->irqPending(28));
    EXPECT_FALSE(m->adcBusy);
}

TEST_F(Adc, CksHalvesTheConversionTime) {
    m->setKnobInput(0, 0, 7);
    write(ADCSR, 0x2C);  // ADST, CKS, AN4
    run(133);
    EXPECT_EQ(read(ADCSR) & 0x80, 0x00);
    run(1);
    EXPECT_EQ(read(ADCSR) & 0x80, 0x80);
    EXPECT_FALSE(m->irqPending(28));  // ADIE clear
    EXPECT_EQ(result(0), 7 << 6);
}

TEST_F(Adc, FullScaleAndZeroResultBytes) {
    m->setKnobInput(2, 0, 1023);
    write(ADCSR, 0x26);
    run(266);
    EXPECT_EQ(read(0xFFFF94), 0xFF);
    EXPECT_EQ(read(0xFFFF95), 0xC0);
    m->setKnobInput(2, 0, 0);
    write(ADCSR, 0x26);
    run(266);
    EXPECT_EQ(read(0xFFFF94), 0x00);
    EXPECT_EQ(read(0xFFFF95), 0x00);
}

TEST_F(Adc, FixedInputsReadGroundAndFullScale) {
    write(ADCSR, 0x22);
    run(266);
    EXPECT_EQ(result(2), 0x3FF << 6);
    write(ADCSR, 0x20);
    run(266);
    EXPECT_EQ(result(0), 0);
}

TEST_F(Adc, ScanConvertsEachChannelAndStartsAgain) {
    for (uint32_t g = 0; g < 3; ++g) m->setKnobInput(g, 1, static_cast<uint16_t>(100 * (g + 1)));
    write(0xFFFF60, 1 << 5);
    write(ADCSR, 0x76);  // ADIE, ADST, SCAN, CH 6
    run(266);
    EXPECT_EQ(result(0), 100 << 6);
    EXPECT_EQ(read(ADCSR) & 0x80, 0);
    run(266);
    EXPECT_EQ(result(1), 200 << 6);
    EXPECT_EQ(result(2), 0);
    run(266);
    EXPECT_EQ(result(2), 300 << 6);
    EXPECT_EQ(read(ADCSR) & 0xA0, 0xA0);  // ADF, ADST still set
    EXPECT_TRUE(m->irqPending(28));
    // The next round reads AN4 again, at the multiplexer input in force then.
    m->setKnobInput(0, 2, 555);
    write(0xFFFF60, 2 << 5);
    run(266);
    EXPECT_EQ(result(0), 555 << 6);
}

TEST_F(Adc, ClearingAdstAbandonsTheChannel) {
    m->setKnobInput(0, 0, 300);
    write(ADCSR, 0x24);
    run(100);
    write(ADCSR, 0x04);
    run(500);
    EXPECT_EQ(result(0), 0);
    EXPECT_FALSE(m->adcBusy);
}

TEST_F(Adc, AdfIsClearedByZeroAndKeptByOne) {
    write(ADCSR, 0x24);
    run(266);
    ASSERT_EQ(read(ADCSR) & 0x80, 0x80);
    write(ADCSR, 0x84);
    EXPECT_EQ(read(ADCSR), 0x84);
    write(ADCSR, 0x04);
    EXPECT_EQ(read(ADCSR), 0x04);
}

TEST_F(Adc, ResultRegistersAreReadOnlyAndAdcrReadsOnes) {
    m->setKnobInput(0, 0, 1);
    write(ADCSR, 0x24);
    run(266);
    const std::string out = captured([&] { m->writeByte(ADDRA, 0x12); });
    EXPECT_NE(out.find("ADDRA"), std::string::npos);
    EXPECT_EQ(result(0), 1 << 6);
    write(ADCR, 0x00);
    EXPECT_EQ(read(ADCR), 0x3F);
}

TEST_F(Adc, ConversionEndSetsTheBatchHorizon) {
    write(ADCSR, 0x24);
    captured([&] { m->tickPeripherals(2); });  // the writing instruction: a full tick
    EXPECT_EQ(m->peripheralHorizon, 264u);
}

}  // namespace
