// With VQ4K_IPR off, mode 2 ignores the priority levels: the lowest pending vector is taken
// while the EXR mask is below 7, and entry sets EXR bit 7 instead of the level.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/periph_machine.h"

using namespace mcu;

namespace {

// The switch is read once per process, at first use: each case runs again in a child of this
// program started with it set, so that the program's other tests keep the priority levels.
bool iprOff() {
    const char* v = std::getenv("VQ4K_IPR");
    return v && std::strcmp(v, "off") == 0;
}

void expectPassesWithIprOff(const std::string& test) {
    ASSERT_FALSE(vq4k_test::selfPath().empty());
    const std::string out = vq4k_test::runChild("VQ4K_IPR=off", test);
    EXPECT_NE(out.find("[  PASSED  ] 1 test."), std::string::npos) << out;
}

using namespace periph_test;

TEST(InterruptIprOff, LevelZeroVectorTakenAsLowestPending) {
    if (!iprOff()) return expectPassesWithIprOff("InterruptIprOff.LevelZeroVectorTakenAsLowestPending");
    auto m = makeMachine();
    setVector(*m, 88, 0x400600);
    mode2(*m, 6);
    m->irqRaise(88);
    m->irqRaise(90);
    m->irqTryService();
    EXPECT_EQ(m->pc, 0x400600u);
    EXPECT_EQ(m->exr & 0x80, 0x80);
    EXPECT_EQ(m->exr & 0x07, 6);
}

TEST(InterruptIprOff, Mask7Blocks) {
    if (!iprOff()) return expectPassesWithIprOff("InterruptIprOff.Mask7Blocks");
    auto m = makeMachine();
    mode2(*m, 7);
    const uint32_t pc0 = m->pc;
    m->irqRaise(88);
    captured([&] { m->irqTryService(); });
    EXPECT_EQ(m->pc, pc0);
    EXPECT_TRUE(m->irqPending(88));
}

}  // namespace
