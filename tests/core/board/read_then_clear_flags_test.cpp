// Status flags the CPU clears by writing 0 (the serial status registers SSR0 and SSR1, the
// A/D converter's ADF): a flag is cleared only after the CPU has read it as 1, so the usual
// read-then-write clear cannot wipe a flag the hardware set in between (a byte received
// between the read and the write stays announced).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>

#include "core/board/sci_state.h"
#include "tests/support/periph_machine.h"

namespace {

using namespace periph_test;
using namespace mcu::sci_bits;

struct Channel {
    int number;
    uint32_t scr, ssr, rdr;
};
constexpr Channel kChannels[] = {{0, 0xFFFF7A, 0xFFFF7C, 0xFFFF7D}, {1, 0xFFFF82, 0xFFFF84, 0xFFFF85}};
void PrintTo(const Channel& c, std::ostream* os) { *os << "SCI" << c.number; }

class SciStatusFlags : public ::testing::TestWithParam<Channel> {
protected:
    void SetUp() override {
        m = makeMachine();
        captured([&] { m->writeByte(GetParam().scr, kRe); });  // receiver on, no interrupts
    }
    uint8_t readSsr() { return m->readByte(GetParam().ssr); }
    void writeSsr(uint8_t v) {
        captured([&] { m->writeByte(GetParam().ssr, v); });
    }
    void receive(uint8_t b) {
        captured([&] { m->injectSciRx(GetParam().number, b); });
    }
    const mcu::SciRegisters& regs() const { return GetParam().number == 0 ? m->sci0 : m->sci1; }
    std::unique_ptr<H8S2350Emulator> m;
};

TEST_P(SciStatusFlags, AReceiveBetweenTheReadAndTheClearingWriteIsNotLost) {
    receive(0x11);
    const uint8_t seen = readSsr();
    ASSERT_TRUE(seen & kRdrf);
    EXPECT_EQ(m->readByte(GetParam().rdr), 0x11);
    // The firmware's clear of the flag it saw; the next byte is taken as an overrun here
    // (RDRF still set), which sets ORER after the read.
    receive(0x22);
    writeSsr(static_cast<uint8_t>(seen & ~kRdrf));
    const uint8_t after = readSsr();
    EXPECT_FALSE(after & kRdrf) << "RDRF was read as 1 and written 0: cleared";
    EXPECT_TRUE(after & kOrer) << "ORER was set after the read: the write must not clear it";
}

TEST_P(SciStatusFlags, AFlagSetAgainAfterTheReadSurvivesTheWrite) {
    receive(0x11);
    const uint8_t seen = readSsr();
    ASSERT_TRUE(seen & kRdrf);
    // Cleared (read as 1, written 0), then set again by a new byte before the firmware's
    // second write of the value it read first.
    writeSsr(static_cast<uint8_t>(seen & ~kRdrf));
    receive(0x33);
    writeSsr(static_cast<uint8_t>(seen & ~kRdrf));
    EXPECT_TRUE(readSsr() & kRdrf);
    EXPECT_EQ(m->readByte(GetParam().rdr), 0x33);
}

TEST_P(SciStatusFlags, WritesClearOnlyFlagsReadAsOne) {
    struct Case {
        const char* what;
        bool readFirst;
        uint8_t written;
        bool rdrfAfter;
    };
    const Case cases[] = {
        {"read, then 0 written", true, static_cast<uint8_t>(~kRdrf), false},
        {"0 written without a read", false, static_cast<uint8_t>(~kRdrf), true},
        {"read, then 1 written", true, 0xFF, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        receive(0x44);
        if (c.readFirst) readSsr();
        writeSsr(c.written);
        EXPECT_EQ((regs().ssr & kRdrf) != 0, c.rdrfAfter);
    }
}

INSTANTIATE_TEST_SUITE_P(Sci0AndSci1, SciStatusFlags, ::testing::ValuesIn(kChannels),
                         [](const auto& info) { return "Sci" + std::to_string(info.param.number); });

// ADF: a conversion that ends after the firmware's clear is not wiped by a second write
// of the value it read; a write without a read clears nothing.
TEST(AdcEndFlag, ClearedOnlyAfterItWasReadAsOne) {
    constexpr uint32_t ADCSR = 0xFFFF98;
    constexpr uint8_t ADF = 0x80, ADST = 0x20;
    auto m = makeMachine();
    auto write = [&](uint8_t v) { captured([&] { m->writeByte(ADCSR, v); }); };
    auto convert = [&] {
        write(ADF | ADST | 4);  // a 1 written to ADF leaves it as it is
        captured([&] { m->tickPeripheralsNow(300); });
    };
    convert();
    const uint8_t seen = m->readByte(ADCSR);
    ASSERT_TRUE(seen & ADF);
    write(static_cast<uint8_t>(seen & ~ADF));
    EXPECT_FALSE(m->readByte(ADCSR) & ADF) << "read as 1, then written 0: cleared";

    convert();
    write(static_cast<uint8_t>(seen & ~ADF));
    EXPECT_TRUE(m->readByte(ADCSR) & ADF) << "set again since the read: the stale write leaves it";
}

}  // namespace
