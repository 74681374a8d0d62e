/*
 * Steps short hand-assembled programs through the harness, which starts with a single chain, and
 * asserts only that each step succeeds.
 */
#include <gtest/gtest.h>

#include "tests/dsp56k/jit/jit_harness.h"

using namespace dsp56k;
using namespace dsp56k::test;

TEST(JitSmoke, Builds) {
    JitHarness h;
    EXPECT_EQ(h.jit().chainCount(), 1u);
}

TEST(JitSmoke, StraightLine) {
    JitHarness h;
    // clr a; add x0,a (x0 = 1.0/2); move #$12,x1; mpy x0,x1,b (interpreted); stop
    h.both([](Bench& b) { b.dsp.regs.x = makeReg48(0, 0x400000); });
    h.program(0x100, {0x200013, 0x200040, 0x221200 /*move #$12,r2? */, 0x2000D8, 0x000087});
    h.setPC(0x100);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(h.step());
}

// The DISABLED_ prefix makes gtest skip this test unless disabled tests are requested; it asserts
// nothing and only prints.
TEST(JitSmoke, DISABLED_PrintListing) {
    JitHarness h;
    h.program(0x100, {0x200013, 0x200040, 0x200050, 0x20001C, 0x000087});
    h.setPC(0x100);
    h.step();
    std::printf("%s\n%s\n", h.disassembly(0x100).c_str(), h.hostListing(0x100).c_str());
}
