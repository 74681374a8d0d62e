// With VQ4K_ADC and VQ4K_PORTA off, the converter's and port A's registers are not decoded
// and answer as unmapped; VQ4K_MODEL=R straps the rack edition (checked with the port A
// model on in a child of this program).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/periph_machine.h"

namespace {

// The switches are read at first use; set them before any test runs, unless this program
// was started as the rack-edition child.
const bool kSwitchesSet = [] {
    if (!std::getenv("VQ4K_MODEL")) {
        ::setenv("VQ4K_ADC", "off", 1);
        ::setenv("VQ4K_PORTA", "0", 1);
    }
    return true;
}();

using namespace periph_test;

TEST(ModelsOff, ConverterAndPortAAnswerAsUnmapped) {
    ASSERT_TRUE(kSwitchesSet);
    if (std::getenv("VQ4K_MODEL")) GTEST_SKIP() << "the rack-edition child";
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
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    const std::string cmd =
        std::string("env -u VQ4K_PORTA -u VQ4K_ADC VQ4K_MODEL=rack '") + self + "' --gtest_filter=ModelsOffChild.RackStrap 2>/dev/null";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (size_t k; (k = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, k);
    ::pclose(p);
    EXPECT_NE(out.find("PORTA-RESULT DF FF"), std::string::npos) << out;
}

}  // namespace
