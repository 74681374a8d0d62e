// Blocks that go on without returning to the dispatch loop: a ring of linked blocks (an FIR
// sample: CLR and a DO #7 that enters its loop body by itself, the body as a host loop linked
// into the block after the loop, MACR and a JMP linked back to the start) stops at a run's cycle
// target and lets the exec hook run as the dispatch loop would, and the state it leaves matches
// the interpreter's after the same instructions.

#include <gtest/gtest.h>

#include "tests/dsp56k/jit/jit_harness.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace {
// $100 move #0,r0 / move #0,r4 / clr a x:(r0)+,x0 y:(r4)+,y0 / do #7,$105 /
// $105 mac x0,y0,a x:(r0)+,x0 y:(r4)+,y0 / $106 macr x0,y0,a / jmp $100
const std::vector<TWord> g_fir = {0x300000, 0x340000, 0xF09813, 0x060780, 0x000105, 0xF098D2, 0x2000D3, 0x0C0100};
// cycles of one pass through the program, at most
constexpr uint64_t g_sampleCycles = 64;

void loadFir(JitHarness& h) {
    h.program(0x100, g_fir);
    h.both([](Bench& b) {
        for (TWord i = 0; i < 0x40; ++i) {
            b.dsp.memory.set(MemArea_X, i, (i * 0x9E3779u) & 0xFFFFFF);
            b.dsp.memory.set(MemArea_Y, i, (i * 0x7F4A7Cu) & 0xFFFFFF);
        }
    });
    h.setPC(0x100);
}

uint32_t g_hookCalls = 0;
void DSP56K_HOSTCALL countingHook(DSP*) { ++g_hookCalls; }
}  // namespace

TEST(JitBlockExit, ARingOfLinkedBlocksStopsAtEachCycleTarget) {
    QuietLog quiet;
    for (uint8_t link : {1, 0}) {
        SCOPED_TRACE(link ? "blocks linked" : "blocks not linked");
        JitHarness h([&](JitSettings& s) { s.linkBlocks = link; });
        loadFir(h);
        DSP& dsp = h.recompiled().dsp;
        // the first runs compile the blocks; the later ones run the finished ring
        for (uint64_t slice : {1ull, 10ull, 100ull, 333ull, 1000ull, 5000ull}) {
            const uint64_t target = dsp.cycles + slice;
            dsp.execUntil(target);
            ASSERT_GE(dsp.cycles, target);
            ASSERT_LT(dsp.cycles, target + g_sampleCycles) << "the run went on past its target";
            catchUp(h);
            ASSERT_EQ(h.differences(), "") << "after the run to " << target;
        }
        EXPECT_FALSE(h.jit().failed()) << h.jit().lastFailure();
    }
}

TEST(JitBlockExit, TheExecHookRunsBetweenTheBlocksOfARing) {
    QuietLog quiet;
    JitHarness h;
    loadFir(h);
    DSP& dsp = h.recompiled().dsp;
    dsp.execUntil(dsp.cycles + 10 * g_sampleCycles);
    catchUp(h);
    ASSERT_EQ(h.differences(), "");

    // A hook other than the peripheral hook (as a pending interrupt installs) runs before every
    // block the dispatch loop starts: the ring returns to it at its jump back.
    const DSP::ExecHook peripherals = dsp.execHook;
    g_hookCalls = 0;
    dsp.execHook = &countingHook;
    const uint64_t before = dsp.instructions;
    dsp.execUntil(dsp.cycles + 20 * g_sampleCycles);
    const uint64_t samples = (dsp.instructions - before) / 13;
    dsp.execHook = peripherals;
    EXPECT_GE(samples, 10u);
    EXPECT_GE(g_hookCalls, samples) << "the ring went on without the dispatch loop's hook";
    catchUp(h);
    EXPECT_EQ(h.differences(), "");
}

TEST(JitBlockExit, EveryStepOfTheRingMatchesTheInterpreter) {
    QuietLog quiet;
    for (uint8_t link : {1, 0}) {
        SCOPED_TRACE(link ? "blocks linked" : "blocks not linked");
        JitHarness h([&](JitSettings& s) { s.linkBlocks = link; });
        loadFir(h);
        // a step without a cycle target returns at the DO (its loop body is not entered)
        for (int i = 0; i < 40; ++i) ASSERT_TRUE(h.step()) << "step " << i;
    }
}
