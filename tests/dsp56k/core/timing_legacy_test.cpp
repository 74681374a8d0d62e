// Own executable: the post-update timing switch is read once per process.

#include <gtest/gtest.h>

#include <cstdlib>

#include "dsp56k/core/timing.h"
#include "opcode_test_util.h"

using namespace dsp56k;

TEST(TimingLegacy, PostUpdateByNnCostsTheUpdateExtra) {
    setenv("VQ4K_PRUPOST", "legacy", 1);
    EXPECT_EQ(instructionCycles(Movem_ea, bin("0000 0111 0100 1000 1000 1110")), 7u);  // (r0)+n0
    EXPECT_EQ(instructionCycles(Movem_ea, bin("0000 0111 0000 1000 1000 1110")), 7u);  // (r0)-n0
    EXPECT_EQ(instructionCycles(Movem_ea, bin("0000 0111 0101 1000 1000 1110")), 6u);  // (r0)+
    EXPECT_TRUE(isLegacyPostUpdateTiming());
    // read once: a later change does not count
    setenv("VQ4K_PRUPOST", "off", 1);
    EXPECT_TRUE(isLegacyPostUpdateTiming());
}
