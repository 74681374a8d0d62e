/*
 * Checks that the plain Gpio and the EsaiPortC derive their pin configuration from the control and
 * direction words, and call back only when a value changes, by recording the callback arguments in
 * order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dsp56k/peripherals/gpio_port_c.h"

namespace dsp56k {
namespace {
struct Recorder {
    void attach(Gpio& g) {
        // Both lambdas capture this, so the recorder must stay at its address for as long as the
        // port can call back.
        g.dataCallback = [this](uint32_t v) { data.push_back(v); };
        g.configCallback = [this](uint32_t v) { config.push_back(v); };
    }
    std::vector<uint32_t> data;
    std::vector<uint32_t> config;
};
}  // namespace

TEST(EsaiPortC, PinMaskIsPrrcXorPcrc) {
    EsaiPortC port;
    Recorder rec;
    rec.attach(port);
    port.setDirection(0x3);
    port.setControl(0x1);
    EXPECT_EQ(port.getPinMask(), 0x2u);
    // PCRC is still 0 at the first write, giving 0x3 ^ 0x0 = 0x3; the second gives 0x3 ^ 0x1 =
    // 0x2.
    EXPECT_EQ(rec.config, (std::vector<uint32_t>{0x3, 0x2}));
    port.setControl(0x3);
    EXPECT_EQ(port.getPinMask(), 0u);
    EXPECT_EQ(rec.config.back(), 0u);
    EXPECT_EQ(*port.getControlPointer(), 0x3u);
    EXPECT_EQ(*port.getPRRCPointer(), 0x3u);
}

TEST(EsaiPortC, UnchangedMaskDoesNotCallBack) {
    EsaiPortC port;
    Recorder rec;
    rec.attach(port);
    port.setControl(0x0);  // mask stays 0
    EXPECT_TRUE(rec.config.empty());
    port.setDirection(0x5);
    port.setControl(0x5);
    EXPECT_EQ(rec.config, (std::vector<uint32_t>{0x5, 0x0}));
    EXPECT_EQ(port.getPCRC(), 0x5u);
    // Repeating the direction keeps the mask at 0x5 ^ 0x5 = 0, so no third entry appears.
    port.setDirection(0x5);
    EXPECT_EQ(rec.config.size(), 2u);
}

TEST(Gpio, DataWritesAndReads) {
    EsaiPortC port;
    Recorder rec;
    rec.attach(port);
    port.writeData(0x12);
    port.writeData(0x12);
    port.writeData(0x13);
    EXPECT_EQ(rec.data, (std::vector<uint32_t>{0x12, 0x13}));
    port.setControl(0xff);
    EXPECT_EQ(port.readData(), 0u);  // no input levels are driven

    // Input levels show on pins in general-purpose use that are inputs.
    port.setDataIn(0xf0);
    port.setDirection(0x30);  // mask = PRRC ^ PCRC = 0xcf
    EXPECT_EQ(port.readData(), 0xc0u);
}

TEST(Gpio, PlainPortUsesItsControlWord) {
    Gpio g;
    Recorder rec;
    rec.attach(g);
    g.setControl(0x0f);
    g.setControl(0x0f);
    g.setDirection(0x03);
    // The direction write reports 0x03 here, where EsaiPortC would report the XOR, 0x0c.
    EXPECT_EQ(rec.config, (std::vector<uint32_t>{0x0f, 0x03}));
    EXPECT_EQ(*g.getControlPointer(), 0x0fu);
    g.setDataIn(0xff);
    // Control selects bits 0-3 and direction makes bits 0-1 outputs, leaving 0xff & 0x0f & ~0x03 =
    // 0x0c.
    EXPECT_EQ(g.readData(), 0x0cu);

    Gpio quiet;  // the default callbacks do nothing
    quiet.writeData(1);
    quiet.setDirection(1);
    EXPECT_EQ(quiet.getDataOut(), 1u);
}
}  // namespace dsp56k
