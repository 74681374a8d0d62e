// Program control under the recompiler, case by case: a polling loop on the ESAI status
// register that waits for a flag, WAIT, an interrupt through a vector table that VBA placed, a
// loop body that reads the condition codes, and the coverage of the dispatch table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp56k/jit/translator_table.h"
#include "tests/dsp56k/jit/jit_harness.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace jit_program_control {
constexpr TWord g_stop = 0x000087, g_incA = 0x000008, g_incB = 0x000009, g_saisr = 0xFFFFB3;
constexpr TWord g_nop = 0x000000, g_rti = 0x000004, g_jsr = 0x0BF080;  // JSR $xxxx (extension word)
constexpr TWord g_tdeBit = 1u << 13;  // the status bit the loops wait for

// The loop instruction branches or jumps to itself while bit 13 of X:$FFFFB3 (the ESAI status
// register) is clear: the recompiled DSP stays at it, block after block, exactly as the
// interpreter does, and leaves once the flag is set.
TEST(JitProgramControl, APollingLoopOnAnEsaiStatusBitWaitsForTheFlag) {
    QuietLog quiet;
    struct Loop {
        const char* name;
        std::vector<TWord> words;  // at P:$100
    };
    const Loop loops[] = {
        {"BRCLR #13,X:$FFFFB3,* (qq)", {0x04B30D, 0x000000}},
        {"JCLR #13,X:$FFFFB3,* (qq)", {0x01B38D, 0x000100}},
        {"BRSET #13,X:$FFFFB3,next then BRA * (qq)", {0x04B32D, 0x000003, 0x050FDE, g_incA}},
        {"JCLR #13,X:(R0),* (ea, R0 = $FFFFB3)", {0x0A608D, 0x000100}},
    };
    for (const Loop& l : loops) {
        SCOPED_TRACE(l.name);
        for (uint32_t perBlock : {0u, 1u}) {
            JitHarness h([&](JitSettings& s) { s.maxInstructionsPerBlock = perBlock; });
            std::vector<TWord> program = l.words;
            program.push_back(g_incA);
            program.push_back(g_stop);
            h.program(0x100, program);
            h.both([](Bench& b) {
                b.dsp.regs.r[0] = g_saisr;
                b.px.values[g_saisr] = 0;
            });
            h.setPC(0x100);
            h.modeChanged();
            for (int i = 0; i < 20; ++i) ASSERT_TRUE(h.step());
            EXPECT_LT(h.recompiled().dsp.regs.pc, 0x100u + static_cast<TWord>(l.words.size()));
            h.both([](Bench& b) { b.px.values[g_saisr] = g_tdeBit; });
            EXPECT_TRUE(h.runTo(static_cast<TWord>(0x100 + program.size() - 1), 16));
            EXPECT_FALSE(h.jit().failed()) << h.jit().lastFailure();
        }
    }
}

// WAIT with nothing pending: one idle step per run, PC stays at the WAIT (so that a run returns
// at its target and a stop request is seen); a pending interrupt ends it (here one that the
// interrupt mask keeps waiting, so that it is still pending when the WAIT runs again).
TEST(JitProgramControl, WaitReturnsAtTheWaitUntilAnInterruptComes) {
    QuietLog quiet;
    JitHarness h;
    h.program(0x100, {0x000086, g_incA, g_stop});  // WAIT, INC A, STOP
    h.setPC(0x100);
    h.modeChanged();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(h.step());
        EXPECT_EQ(h.recompiled().dsp.regs.pc, 0x100u);
    }
    EXPECT_GT(h.recompiled().dsp.cycles, 5u * 31u);
    h.both([](Bench& b) { b.dsp.queueInterrupt(0x20); });
    EXPECT_TRUE(h.runTo(0x102, 8));
}

// The stack-error interrupt (vector 2) is taken through the table at VBA: a fast interrupt runs
// the two words there and nothing after them (the words that follow are the next vector's, here
// more INC B), a long one jumps from there to its routine and comes back with RTI. B counts the
// INC B that ran; both engines agree after every dispatch.
TEST(JitProgramControl, AnInterruptRunsTheVectorOfTheTableThatVbaSelects) {
    QuietLog quiet;
    struct Case {
        const char* name;
        TWord vba;
        std::vector<TWord> vector;  // at VBA + 2
        uint32_t incB;              // the INC B that run
    };
    const Case cases[] = {
        {"fast, table at P:$0", 0x0000, {g_incB, g_incB, g_incB, g_incB}, 2},
        {"fast, table at P:$1000", 0x1000, {g_incB, g_incB, g_incB, g_incB}, 2},
        {"fast, table at P:$F400", 0xF400, {g_incB, g_nop, g_incB, g_incB}, 1},
        {"long, table at P:$0", 0x0000, {g_jsr, 0x000140, g_incB, g_incB}, 1},
        {"long, table at P:$1000", 0x1000, {g_jsr, 0x000140, g_incB, g_incB}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t perBlock : {0u, 1u}) {
            JitHarness h([&](JitSettings& s) { s.maxInstructionsPerBlock = perBlock; });
            h.program(0x100, {g_nop, g_incA, g_incA, g_incA, g_stop});
            h.program(0x140, {g_incB, g_rti});
            h.program(c.vba + 2, c.vector);
            h.both([&](Bench& b) {
                b.dsp.regs.vba = c.vba;
                b.dsp.regs.b = 0;
                b.dsp.queueInterrupt(DSP::VectorStackError);
            });
            h.setPC(0x100);
            h.modeChanged();
            EXPECT_TRUE(h.runTo(0x104, 16));
            EXPECT_EQ(h.reference().dsp.regs.b, static_cast<int64_t>(c.incB) << 8);
            EXPECT_EQ(h.reference().dsp.regs.a & (0xFFFFFFll << 8), 3ll << 8);
            EXPECT_FALSE(h.jit().failed()) << h.jit().lastFailure();
        }
    }
}

// A DO loop whose body reads the condition codes (NORM) before an instruction sets them (TST B):
// every iteration after the first sees the codes of TST B of the one before (B is 0: E clear, U
// and Z set, so NORM does nothing), whether the body repeats inside its block or not. The first
// NORM sees E set and shifts A right once, counting R3 up.
TEST(JitProgramControl, ALoopBodySeesTheConditionCodesOfItsLastIteration) {
    QuietLog quiet;
    constexpr TWord normR3A = 0x01DB15, tstB = 0x20000B;
    constexpr int64_t a = int64_t(0x007FFFFF000000) << 8;
    for (TWord count : {1u, 2u, 5u}) {
        for (uint32_t perBlock : {0u, 1u}) {
            SCOPED_TRACE("DO #" + std::to_string(count) + (perBlock ? ", one instruction per block" : ""));
            JitHarness h([&](JitSettings& s) { s.maxInstructionsPerBlock = perBlock; });
            // DO #count,P:$104; NORM R3,A; TST B; NOP; STOP
            h.program(0x100, {0x060080 | (count << 8), 0x000104, normR3A, tstB, g_nop, g_stop});
            h.both([&](Bench& b) {
                b.dsp.regs.a = a;
                b.dsp.regs.b = 0;
                b.dsp.regs.r[3] = 0x10;
                b.dsp.setSR(0x000300 | 0x20);  // E set
            });
            h.setPC(0x100);
            h.modeChanged();
            EXPECT_TRUE(h.runTo(0x105, 32));
            EXPECT_EQ(h.recompiled().dsp.regs.a, a >> 1);
            EXPECT_EQ(h.recompiled().dsp.regs.r[3], 0x11u);
            EXPECT_FALSE(h.jit().failed()) << h.jit().lastFailure();
        }
    }
}

// Every instruction of the table has a translator, except the ones left to errNotImplemented.
TEST(JitProgramControl, EveryDispatchEntryHasATranslator) {
    const TranslatorTable& t = translatorTable();
    std::string missing;
    for (uint32_t i = 0; i < g_translatedInstructionCount; ++i) {
        const auto inst = static_cast<Instruction>(i);
        if (!t.get(inst)) missing += std::string(getInstructionName(inst)) + " ";
    }
    EXPECT_EQ(missing, "");
    for (Instruction inst : {Pflush, Plockr, Punlock, Punlockr, Vsl}) EXPECT_TRUE(t.isNotImplemented(inst));
}

// WAIT's idle step: with an interrupt already queued it returns at once after the WAIT and
// only installs the interrupt hook; otherwise both counters move to the peripherals' next
// run, at least 32 counts, and PC stays at the WAIT.
TEST(JitProgramControl, WaitIdlesToTheNextPeripheralRunOrAtLeast32) {
    QuietLog quiet;
    struct Case {
        const char* name;
        bool queued;
        uint64_t nextRun;  // counts ahead
        uint64_t moved;    // of both counters, or 0 when the WAIT completes
    } cases[] = {
        {"an interrupt already queued", true, 10, 0},
        {"next run 10 ahead", false, 10, 32},
        {"next run 100 ahead", false, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JitHarness h;
        h.program(0x100, {0x000086, g_incA, g_stop});  // WAIT, INC A, STOP
        h.setPC(0x100);
        h.modeChanged();
        // (interrupts of level 0 are masked: it stays pending)
        h.both([&](Bench& b) {
            if (c.queued) b.dsp.queueInterrupt(0x20);
            b.px.nextExec = b.dsp.instructions + c.nextRun;
        });
        DSP& d = h.recompiled().dsp;
        const uint64_t instructions = d.instructions, cycles = d.cycles;
        ASSERT_TRUE(h.step());
        if (c.queued) {
            EXPECT_EQ(d.regs.pc, 0x101u);
            EXPECT_EQ(d.instructions, instructions + 1);
            EXPECT_EQ(d.execHook, &DSP::execInterruptHook);
        } else {
            EXPECT_EQ(d.regs.pc, 0x100u);
            EXPECT_EQ(d.instructions, instructions + c.moved);
            EXPECT_EQ(d.cycles, cycles + c.moved);
        }
    }
}

// PLOCK locks the sector of its address, PFREE unlocks every sector; a PLOCK that misses
// while every sector is locked changes nothing. Both engines leave the same cache.
TEST(JitProgramControl, CacheLockAndFreeActOnTheInstructionCache) {
    QuietLog quiet;
    constexpr TWord plockAbs = 0x0BF081, pfree = 0x000002;
    auto sameCache = [](JitHarness& h) {
        InstructionCache& r = h.reference().dsp.getInstructionCache();
        InstructionCache& c = h.recompiled().dsp.getInstructionCache();
        for (uint32_t s = 0; s < InstructionCache::SectorCount; ++s) {
            EXPECT_EQ(r.isLocked(s), c.isLocked(s)) << s;
            EXPECT_EQ(r.tag(s), c.tag(s)) << s;
        }
        EXPECT_EQ(r.lru(), c.lru());
    };
    auto lockedSectors = [](DSP& d) {
        uint32_t n = 0;
        for (uint32_t s = 0; s < InstructionCache::SectorCount; ++s) n += d.getInstructionCache().isLocked(s);
        return n;
    };
    {
        JitHarness h;
        h.program(0x100, {plockAbs, 0x000200, plockAbs, 0x000400, pfree, g_stop});
        h.setPC(0x100);
        h.modeChanged();
        ASSERT_TRUE(h.step());
        ASSERT_TRUE(h.step());
        EXPECT_EQ(h.recompiled().dsp.regs.pc, 0x104u);
        EXPECT_EQ(lockedSectors(h.recompiled().dsp), 2u);
        sameCache(h);
        ASSERT_TRUE(h.step());
        EXPECT_EQ(lockedSectors(h.recompiled().dsp), 0u);
        sameCache(h);
    }
    {
        JitHarness h;
        h.program(0x100, {plockAbs, 0x001000, g_stop});
        h.both([](Bench& b) {
            for (TWord a = 0; a < 8 * InstructionCache::SectorSize; a += InstructionCache::SectorSize)
                b.dsp.getInstructionCache().lock(a);
        });
        h.setPC(0x100);
        h.modeChanged();
        const InstructionCache before = h.recompiled().dsp.getInstructionCache();
        ASSERT_TRUE(h.step());
        EXPECT_EQ(h.recompiled().dsp.regs.pc, 0x102u);
        for (uint32_t s = 0; s < InstructionCache::SectorCount; ++s)
            EXPECT_EQ(h.recompiled().dsp.getInstructionCache().tag(s), before.tag(s)) << s;
        EXPECT_EQ(h.recompiled().dsp.getInstructionCache().lru(), before.lru());
        sameCache(h);
    }
}

// RESET leaves every DSP register as it was (the harness compares the whole register block
// with the interpreter's); TRAP and ILLEGAL take their exception at the end of the block.
TEST(JitProgramControl, ResetKeepsTheRegistersAndTrapsTakeTheirException) {
    QuietLog quiet;
    {
        JitHarness h;
        h.program(0x100, {0x000084, g_incA, g_stop});  // RESET, INC A, STOP
        h.both([](Bench& b) {
            b.dsp.regs.a = 0x0012345678900;
            b.dsp.regs.r[3] = 0x1234;
            b.dsp.regs.n[5] = 0x42;
            b.dsp.regs.lc = 7;
        });
        h.setPC(0x100);
        h.modeChanged();
        ASSERT_TRUE(h.step());
        DSP& d = h.recompiled().dsp;
        EXPECT_EQ(d.regs.pc, 0x101u);
        EXPECT_EQ(d.regs.a, 0x0012345678900);
        EXPECT_EQ(d.regs.r[3], 0x1234u);
        EXPECT_EQ(d.regs.n[5], 0x42u);
        EXPECT_EQ(d.regs.lc, 7u);
    }
    for (TWord trap : {TWord{0x000006}, TWord{0x000005}}) {  // TRAP, ILLEGAL
        SCOPED_TRACE(trap);
        JitHarness h;
        h.program(0x100, {trap, g_incA, g_stop});
        h.setPC(0x100);
        h.modeChanged();
        ASSERT_TRUE(h.step());
        EXPECT_EQ(h.recompiled().dsp.pendingInterruptCount(), h.reference().dsp.pendingInterruptCount());
        EXPECT_TRUE(h.runTo(0x102, 64));
    }
}

}  // namespace jit_program_control
