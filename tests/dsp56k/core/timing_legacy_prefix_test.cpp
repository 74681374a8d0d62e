// Own executable: the post-update timing switch is read once per process.

#include <gtest/gtest.h>

#include <cstdlib>

#include "dsp56k/core/timing.h"
#include "opcode_test_util.h"

using namespace dsp56k;

TEST(TimingLegacyPrefix, OnlyTheExactValueCounts) {
    setenv("VQ4K_PRUPOST", "legacy2", 1);
    EXPECT_FALSE(isLegacyPostUpdateTiming());
    EXPECT_EQ(instructionCycles(Movem_ea, bin("0000 0111 0100 1000 1000 1110")), 6u);
}
