// Destroying the recompiler after its blocks ran in several modes: the blocks of DO loops that
// the chains of the different modes compiled are destroyed with their chains, chain after
// chain, and each one unregisters its loop only against chains that still exist. (The fault this
// guards against is a read of freed memory; the sanitizer build shows it.) The same holds for a
// reset of the chains while the recompiler lives on, which then compiles and runs the program
// again. (Words from the a56 assembler.)

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/dsp56k/jit/jit_harness.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace {
// DO #3 / MOVE X:(R0)+,X0 / ADD X0,A (R0 linear) / MOVEC #$F,M0 / DO #3 / MOVE X:(R0)+,X0 /
// ADD X0,B (R0 modulo 16) / MOVEC #>$FFFFFF,M0 / JMP $100: a loop in each of two modes
const std::vector<TWord> g_twoModeLoops = {0x060380, 0x000103, 0x44D800, 0x200040, 0x050FA0, 0x060380,
                                      0x000108, 0x44D800, 0x200048, 0x05F420, 0xFFFFFF, 0x0C0100};

void run(JitHarness& h, uint32_t dispatches) {
    h.program(0x100, g_twoModeLoops);
    h.both([](Bench& b) {
        for (TWord a = 0; a < 0x100; ++a) b.mem.set(MemArea_X, a, (a * 0x010307u) & g_mask24);
    });
    h.setPC(0x100);
    h.modeChanged();
    for (uint32_t i = 0; i < dispatches; ++i)
        if (!h.step()) return;
}
}  // namespace

TEST(JitTeardown, TheRecompilerIsDestroyedAfterLoopsRanInSeveralModes) {
    QuietLog quiet;
    for (int round = 0; round < 4; ++round) {
        auto h = std::make_unique<JitHarness>();
        run(*h, 40);
        EXPECT_GE(h->jit().chainCount(), 2u);
        EXPECT_FALSE(h->jit().doLoops().empty());
        h.reset();
    }
}

TEST(JitTeardown, ResetChainsAfterLoopsRanInSeveralModesAndRunAgain) {
    QuietLog quiet;
    JitHarness h;
    run(h, 40);
    ASSERT_GE(h.jit().chainCount(), 2u);
    h.jit().resetChains();
    EXPECT_EQ(h.jit().chainCount(), 1u);
    EXPECT_TRUE(h.jit().doLoops().empty());
    for (uint32_t i = 0; i < 40; ++i) ASSERT_TRUE(h.step());
    EXPECT_FALSE(h.jit().failed()) << h.jit().lastFailure();
}
