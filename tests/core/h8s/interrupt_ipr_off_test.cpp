// With VQ4K_IPR off, mode 2 ignores the priority levels: the lowest pending vector is taken
// while the EXR mask is below 7, and entry sets EXR bit 7 instead of the level.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/periph_machine.h"

using namespace mcu;

namespace {

// The switch is read at first use; set it before any test runs.
const bool kIprOff = (::setenv("VQ4K_IPR", "off", 1), true);

using namespace periph_test;

TEST(InterruptIprOff, LevelZeroVectorTakenAsLowestPending) {
    ASSERT_TRUE(kIprOff);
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
    auto m = makeMachine();
    mode2(*m, 7);
    const uint32_t pc0 = m->pc;
    m->irqRaise(88);
    captured([&] { m->irqTryService(); });
    EXPECT_EQ(m->pc, pc0);
    EXPECT_TRUE(m->irqPending(88));
}

}  // namespace
