// With VQ4K_ADC and VQ4K_PORTA off, the converter's and port A's registers are not decoded
// and answer as unmapped; VQ4K_MODEL=R straps the rack edition (checked with the port A
// model on in a child of this program).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/periph_machine.h"

using namespace mcu;

namespace {

// The switches are read once per process, at first use: the case runs again in a child of
// this program started with them set, so that the program's other tests keep both models.
bool modelsOff() {
    const char* adc = std::getenv("VQ4K_ADC");
    const char* portA = std::getenv("VQ4K_PORTA");
    return adc && std::string(adc) == "off" && portA && std::string(portA) == "0";
}

using namespace periph_test;

TEST(ModelsOff, ConverterAndPortAAnswerAsUnmapped) {
    if (std::getenv("VQ4K_MODEL")) GTEST_SKIP() << "the rack-edition child";
    if (!modelsOff()) {
        ASSERT_FALSE(vq4k_test::selfPath().empty());
        const std::string out = vq4k_test::runChild("VQ4K_ADC=off VQ4K_PORTA=0",
                                                    "ModelsOff.ConverterAndPortAAnswerAsUnmapped");
        EXPECT_NE(out.find("[  PASSED  ] 1 test."), std::string::npos) << out;
        return;
    }
    auto m = makeMachine();
    std::string out = captured([&] {
        EXPECT_EQ(m->readByte(0xFFFF98), 0xFF);
        EXPECT_EQ(m->readByte(0xFFFF99), 0xFF);
        EXPECT_EQ(m->readByte(0xFFFF59), 0xFF);
        m->writeByte(0xFFFF98, 0x20);
        m->writeByte(0xFFFF69, 0x20);
    });
    EXPECT_NE(out.find("[IO-UNMAPPED] first read of 0xFFFF98"), std::string::npos);
    EXPECT_NE(out.find("[IO-UNMAPPED] first read of 0xFFFF59"), std::string::npos);
    EXPECT_NE(out.find("[IO-UNMAPPED-WRITE] first write of 0xFFFF98 = 0x20"), std::string::npos);
    EXPECT_NE(out.find("[IO-UNMAPPED-WRITE] first write of 0xFFFF69 = 0x20"), std::string::npos);
    EXPECT_FALSE(m->adcBusy);
    m->tickPeripheralsNow(1000);
    EXPECT_EQ(m->adcsr, 0x00);
}

TEST(ModelsOffChild, RackStrap) {
    if (!std::getenv("VQ4K_MODEL")) GTEST_SKIP() << "started by RackEdition.PortAReadsPa5Low";
    auto m = makeMachine();
    uint8_t v = 0, driven = 0;
    captured([&] {
        v = m->readByte(0xFFFF59);
        m->writeByte(0xFFFEB9, 0x20);
        m->writeByte(0xFFFF69, 0x20);
        driven = m->readByte(0xFFFF59);
    });
    std::printf("PORTA-RESULT %02X %02X\n", v, driven);
}

TEST(RackEdition, PortAReadsPa5Low) {
    ASSERT_FALSE(vq4k_test::selfPath().empty());
    const std::string out =
        vq4k_test::runChild("-u VQ4K_PORTA -u VQ4K_ADC VQ4K_MODEL=rack", "ModelsOffChild.RackStrap");
    EXPECT_NE(out.find("PORTA-RESULT DF FF"), std::string::npos) << out;
}

}  // namespace
