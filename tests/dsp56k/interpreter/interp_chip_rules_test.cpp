// Programs written for the chip, assembled by a56, on the rules where the chip decides: loops
// end at the instruction at LA only, the full system stack takes the stack-error interrupt,
// TRAP and ILLEGAL take their exceptions, vectors lie above VBA, and runaway programs end
// their run at its cycle target with a report instead of holding the host.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dsp56k/core/log_capture.h"
#include "tests/dsp56k/interpreter/interp_machine.h"
#include "tests/dsp56k/runaway_cases.h"

using namespace dsp56k;
using namespace dsp56k::test;

// A JSR from the loop body to a routine at LA + 1 returns into the body; only the ADD at LA
// ends the iterations. The loop's exit runs the routine once more, back to the caller.
TEST(InterpChipRules, JsrToTheAddressAfterTheLoop) {
    InterpMachine m;
    load(m, "interp_loop_ends");
    m.run(0x100, 1000);
    EXPECT_EQ(m.a56(), int64_t(5) << 24);
    EXPECT_EQ(m.b56(), int64_t(6) << 24);
    EXPECT_EQ(m.dsp.getPC(), 0x106u);
    EXPECT_EQ(m.dsp.regs.sp, 0u);
    EXPECT_FALSE(m.dsp.getSR() & (SR_LF | SR_FV));
}

// The main DO FOREVER loop keeps running while its interrupt routine leaves through the RTI
// right after the loop, interrupt after interrupt.
TEST(InterpChipRules, InterruptRoutineThroughASharedRtiAfterADoForeverLoop) {
    InterpMachine m;
    load(m, "interp_loop_ends");
    m.dsp.setPC(0x200);
    for (int i = 0; i < 30; ++i) m.dsp.interpretOne();  // into the loop
    for (int n = 0; n < 40; ++n) {
        m.dsp.queueInterrupt(0x20);
        for (int i = 0; i < 25; ++i) m.dsp.interpretOne();
        ASSERT_EQ(m.dsp.regs.sp, 2u) << "interrupt " << n;
        ASSERT_GE(m.dsp.getPC(), 0x209u) << "interrupt " << n;
        ASSERT_LE(m.dsp.getPC(), 0x20Au) << "interrupt " << n;
    }
    EXPECT_EQ(m.b56(), int64_t(40) << 24);
    EXPECT_GT(m.a56(), int64_t(100) << 24);
    EXPECT_EQ(m.dsp.regs.la, 0x20Au);
    EXPECT_TRUE(m.dsp.getSR() & SR_LF);
}

// The sixteenth of seventeen nested calls meets the full stack: SE (SP bit 4) is set and the
// stack-error interrupt runs once; the calls themselves go on.
TEST(InterpChipRules, SeventeenNestedCallsTakeTheStackErrorInterruptOnce) {
    InterpMachine m;
    load(m, "interp_stack");
    LogCapture log;
    m.run(0x100, 1000);
    EXPECT_EQ(m.dsp.regs.sp, 17u);
    EXPECT_TRUE(m.dsp.regs.sp & 0x10);
    EXPECT_EQ(m.dsp.regs.r[7], 1u);
    EXPECT_EQ(countLines(LogCapture::take(), "system stack overflow"), 1u);
}

TEST(InterpChipRules, PopFromTheEmptyStackIsAStackError) {
    InterpMachine m;
    LogCapture log;
    m.loadP(0x02, {0x205F00, 0x000000});   // the stack error: move (r7)+, nop
    m.loadP(0x100, {0x00000C, 0x000000});  // RTS with nothing on the stack
    m.dsp.regs.r[7] = 0;
    m.step(0x100);
    m.dsp.interpretOne();
    EXPECT_EQ(m.dsp.regs.r[7], 1u);
    EXPECT_EQ(m.dsp.regs.sp & 0x3F, 0x3Fu);  // UF and SE set, as the chip shows it
    EXPECT_EQ(countLines(LogCapture::take(), "system stack underflow"), 1u);
}

// TRAP, a true TRAPcc and ILLEGAL take their exceptions ($08, $04); a false TRAPcc does not.
// With VBA = $1000 the vectors are P:$1008 and P:$1004.
TEST(InterpChipRules, TrapAndIllegalTakeTheirExceptionsAboveVba) {
    struct Case {
        const char* name;
        TWord op;
        TWord vba;
        TWord vector;  // 0: none taken
    };
    const Case cases[] = {
        {"trap", 0x000006, 0, 0x08},
        {"trapcc true (cc)", 0x000010, 0, 0x08},
        {"trapcc false (cs)", 0x000018, 0, 0},
        {"illegal", 0x000005, 0, 0x04},
        {"trap above VBA", 0x000006, 0x1000, 0x1008},
        {"illegal above VBA", 0x000005, 0x1000, 0x1004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InterpMachine m;
        for (TWord base : {0x0000u, 0x1000u}) {
            m.loadP(base + 0x04, {0x205F00, 0x000000});  // move (r7)+, nop
            m.loadP(base + 0x08, {0x205E00, 0x000000});  // move (r6)+, nop
        }
        m.loadP(0x100, {c.op, 0x000000, 0x000000});
        m.dsp.regs.vba = c.vba;
        m.dsp.setSR(0x000300);
        m.step(0x100);
        m.dsp.interpretOne();  // the exception (a fast one), then the NOP
        const TWord offset = c.vector & 0xFF;
        EXPECT_EQ(m.dsp.regs.r[7], offset == 0x04 ? 1u : 0u);
        EXPECT_EQ(m.dsp.regs.r[6], offset == 0x08 ? 1u : 0u);
        if (c.vector) {
            EXPECT_EQ(m.dsp.vectorCounts[offset], 1u);
        }
        EXPECT_EQ(m.dsp.getPC(), 0x102u);
    }
}

// An interrupt with VBA = $1000 runs P:$1030, not P:$0030.
TEST(InterpChipRules, VectorsLieAboveVba) {
    InterpMachine m;
    m.loadP(0x0030, {0x205F00, 0x000000});  // move (r7)+
    m.loadP(0x1030, {0x205E00, 0x000000});  // move (r6)+
    m.loadP(0x100, {0x000000, 0x000000});
    m.dsp.regs.vba = 0x1000;
    m.dsp.setSR(0x000000);
    m.dsp.setPC(0x100);
    m.dsp.queueInterrupt(0x30);
    m.dsp.interpretOne();
    EXPECT_EQ(m.dsp.regs.r[6], 1u);
    EXPECT_EQ(m.dsp.regs.r[7], 0u);
    EXPECT_EQ(m.dsp.vectorCounts[0x30], 1u);
}

// After an ADD and a change of the scaling mode (ORI to MR setting S0), U is the one of the
// ADD's mode; the chip fixes the deferred flags at the ADD. A = $00:400000:000000: without
// scaling bits 47 and 46 (0, 1) differ, U clear; scaled down, bits 48 and 47 (0, 0) would set it.
TEST(InterpChipRules, DeferredFlagsKeepTheModeOfTheirInstruction) {
    InterpMachine m;
    m.loadP(0x100, {0x200010, 0x0004F8});  // add b,a / ori #$04,mr
    m.dsp.setSR(0x000300);
    m.dsp.regs.a = toShifted(int64_t(0x400000) << 24);
    m.dsp.regs.b = 0;
    m.step(0x100);
    m.dsp.interpretOne();
    const TWord sr = m.dsp.getSR();
    EXPECT_TRUE(sr & SR_S0);
    EXPECT_FALSE(sr & SR_U);
}

// The same with a U that the ADD sets (A = $00:200000:000000, bits 47 and 46 both 0) over a
// U that was clear before: the ORI keeps the computed U, not the stale bit it read.
TEST(InterpChipRules, DeferredFlagsComputedAtAModeChangeStay) {
    InterpMachine m;
    m.loadP(0x100, {0x200010, 0x0004F8});  // add b,a / ori #$04,mr
    m.dsp.setSR(0x000300);
    m.dsp.regs.a = toShifted(int64_t(0x200000) << 24);
    m.dsp.regs.b = 0;
    m.step(0x100);
    m.dsp.interpretOne();
    const TWord sr = m.dsp.getSR();
    EXPECT_TRUE(sr & SR_S0);
    EXPECT_TRUE(sr & SR_U);
    EXPECT_FALSE(sr & SR_E);
}

// Runaway programs end at the cycle target with one clear line each.
TEST(InterpChipRules, RunawayProgramsEndTheirRunWithAReport) {
    for (const RunawayCase& c : g_runawayCases) {
        SCOPED_TRACE(c.name);
        InterpMachine m;
        load(m, "interp_runaway");
        LogCapture log;
        m.dsp.setPC(c.entry);
        m.dsp.execUntil(2000000);
        EXPECT_GE(m.dsp.getCycles(), 2000000u);
        EXPECT_LT(m.dsp.getCycles(), 2000000u + 20000);
        EXPECT_EQ(countLines(LogCapture::take(), c.line), 1u);
    }
}

// Words that would nest without bound run in bounded steps: a REP of a REP does nothing (it
// is reported), and a WAIT among the words of a vector ends with one idle advance.
TEST(InterpChipRules, NestingWordsRunInBoundedSteps) {
    {
        InterpMachine m;
        LogCapture log;
        TWord a = 0x100;
        for (int i = 0; i < 200; ++i) m.loadP(a++, {0x0603A0});  // REP #3, 200 times
        m.loadP(a, {0x000008});                                  // INC A
        m.dsp.setPC(0x100);
        for (int i = 0; i < 100; ++i) m.dsp.interpretOne();
        EXPECT_EQ(m.dsp.getPC(), 0x100u + 200);
        EXPECT_EQ(m.dsp.regs.lc, 0u);
        m.dsp.interpretOne();
        EXPECT_EQ(m.a56(), 1);
        EXPECT_GE(countLines(LogCapture::take(), "is the instruction of a REP and does nothing"), 1u);
    }
    {
        // REP #3 of a DO #3 whose loop holds the REP again: the DO does nothing and the run
        // still reaches its cycle target
        InterpMachine m;
        LogCapture log;
        m.loadP(0x100, {0x0603A0, 0x060380, 0x000100, 0x0C0100});  // REP #3, DO #3,$100, JMP $100
        m.dsp.setPC(0x100);
        m.dsp.execUntil(100000);
        EXPECT_GE(m.dsp.getCycles(), 100000u);
        EXPECT_EQ(m.dsp.regs.sp, 0u);
        // (its report shares the capped count of the REP case above)
    }
    {
        InterpMachine m;
        m.loadP(0x20, {0x000086, 0x205F00});  // WAIT, move (r7)+
        m.loadP(0x100, {0x000000, 0x000000});
        m.dsp.setSR(0x000000);
        m.dsp.setPC(0x100);
        m.dsp.queueInterrupt(0x20);
        m.dsp.interpretOne();
        EXPECT_EQ(m.dsp.regs.r[7], 1u);
        EXPECT_EQ(m.dsp.getPC(), 0x101u);
    }
}
