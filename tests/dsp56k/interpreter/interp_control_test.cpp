// Program-control handlers: branch targets, the stack of subroutine calls, the hardware loops
// at their edges, REP, Tcc, the cache-control instructions, and the diagnostics of DEBUG and
// STOP; TRAP and ILLEGAL continue in a process without a debugger.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dsp56k/core/log_capture.h"
#include "tests/dsp56k/interpreter/interp_machine.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace {
// INC A adds 1 at the lowest bit of A, so after a run from a cleared accumulator a56() is the
// number of times the loop body ran.
constexpr TWord g_opIncA = 0x000008;
constexpr TWord g_opRts = 0x00000C;
constexpr TWord g_opNop = 0x000000;

// Counts onDebug alone. The other callbacks stay empty, so attaching, detaching and memory writes
// leave the count as it was.
class RecordingDebugger final : public DspDebugger {
public:
    void onAttach(DSP&) override {}
    void onDetach(DSP&) override {}
    void onJitBlockCompiled(uint32_t, const JitBlockRuntimeData&) override {}
    void onJitBlockDestroyed(uint32_t, uint32_t) override {}
    void onMemoryWrite(uint32_t, uint32_t, uint32_t) override {}
    void onDebug() override { ++calls; }
    int calls = 0;
};
}  // namespace

// The displacement counts from the address of the BRA itself: 0x100 - 1 = 0xFF. Counted from the
// following word it would give 0x100.
TEST(InterpControl, BraShortDisplacementMinusOne) {
    InterpMachine m;
    m.loadP(0x100, {0x050FDF});
    m.step();
    EXPECT_EQ(m.dsp.getPC(), 0xFFu);
}

// The target is relative to the first word, 0x100 + 0x10 = 0x110, while the return address is the
// one after the extension word, 0x102. SP is incremented before the push, so the first entry lies
// in ss[1], with the PC in its high word.
TEST(InterpControl, BsccLongPushesTheAddressAfterBothWordsAndRtsReturns) {
    InterpMachine m;
    m.loadP(0x100, {0x0D1000, 0x000010});  // BScc (CC) xxxx
    m.loadP(0x110, {g_opRts});
    m.dsp.setSR(0x000300);
    m.step();
    EXPECT_EQ(m.dsp.getPC(), 0x110u);
    EXPECT_EQ(m.dsp.regs.sp, 1u);
    EXPECT_EQ(hiword(m.dsp.regs.ss[1]), 0x102u);
    m.step(0x110);
    EXPECT_EQ(m.dsp.getPC(), 0x102u);
    EXPECT_EQ(m.dsp.regs.sp, 0u);
}

// Stopping at 0x101 would run the displacement 0x000010 as an instruction, and that word is a
// TRAPCC.
TEST(InterpControl, BccWithAFalseConditionSkipsItsExtensionWord) {
    InterpMachine m;
    m.loadP(0x100, {0x0D1048, 0x000010});  // Bcc (CS) xxxx with C clear
    m.dsp.setSR(0x000300);
    m.step();
    EXPECT_EQ(m.dsp.getPC(), 0x102u);
}

// The effective address is worked out before the condition decides, so the post-increment takes R0
// from 5 to 6 although no jump follows.
TEST(InterpControl, JccEaWithAFalseConditionStillUpdatesRn) {
    InterpMachine m;
    m.loadP(0x100, {0x0AD8A8});  // JCS (R0)+
    m.dsp.setSR(0x000300);
    m.dsp.regs.r[0] = 5;
    m.step();
    EXPECT_EQ(m.dsp.regs.r[0], 6u);
    EXPECT_EQ(m.dsp.getPC(), 0x101u);
}

TEST(InterpControl, JsrEaAndRtiRestoreSr) {
    InterpMachine m;
    m.loadP(0x100, {0x0BE080});  // JSR (R0)
    m.loadP(0x200, {0x000004});  // RTI
    m.dsp.regs.r[0] = 0x200;
    m.dsp.setSR(0x000301);
    m.step();
    EXPECT_EQ(m.dsp.getPC(), 0x200u);
    // C is cleared inside the routine, so the 0x000301 expected below can come only from the SR
    // that the JSR pushed.
    m.dsp.setSR(0x000300);
    m.step(0x200);
    EXPECT_EQ(m.dsp.getPC(), 0x101u);
    EXPECT_EQ(m.dsp.getSR(), 0x000301u);
    EXPECT_EQ(m.dsp.interruptState, 1);
}

TEST(InterpControl, DoWithZeroCountSkipsOrRuns65536Times) {
    {
        InterpMachine m;
        // The extension word holds LA, the last address of the loop (0x102). The assembler's
        // operand $103 is one past it, and that is where a skipped loop continues.
        m.loadP(0x100, {0x060080, 0x000102, g_opIncA, g_opStop});  // DO #0,$103
        m.run(0x100);
        EXPECT_EQ(m.dsp.getPC(), 0x103u);
        EXPECT_EQ(m.a56(), 0);
        EXPECT_EQ(m.dsp.regs.sp, 0u);
    }
    {
        InterpMachine m;
        m.loadP(0x100, {0x060080, 0x000102, g_opIncA, g_opStop});
        // With SC set a count of 0 stands for 65536, which still fits in the default step limit of
        // run().
        m.dsp.setSR(0x000300 | SR_SC);
        m.run(0x100);
        EXPECT_EQ(m.a56(), 65536);
        EXPECT_EQ(m.dsp.regs.sp, 0u);
    }
}

TEST(InterpControl, DoWithSshAsCountPopsFirst) {
    InterpMachine m;
    m.loadP(0x100, {0x06FC00, 0x000102, g_opIncA, g_opStop});  // DO SSH,$103
    // One entry is on the stack, with the count 3 in its high word. Reading SSH pops it before the
    // DO pushes its own entries, so SP is back at 0 once the loop has ended.
    m.dsp.regs.sp = 1;
    m.dsp.regs.sc = 1;
    m.dsp.regs.ss[1] = makeReg48(3, 0);
    m.run(0x100);
    EXPECT_EQ(m.a56(), 3);
    EXPECT_EQ(m.dsp.regs.sp, 0u);
}

TEST(InterpControl, DorForeverLeftByBrkcc) {
    InterpMachine m;
    // DOR FOREVER to $103; INC A; BRKcc (NE... here CC: always true with C clear); the loop body ends at $103
    m.loadP(0x100, {0x000202, 0x000003, g_opIncA, 0x000210, g_opStop});
    m.dsp.setSR(0x000300);
    m.run(0x100);
    EXPECT_EQ(m.a56(), 1);
    EXPECT_EQ(m.dsp.getPC(), 0x104u);
    EXPECT_EQ(m.dsp.regs.sp, 0u);
    EXPECT_FALSE(m.dsp.getSR() & (SR_LF | SR_FV));
}

TEST(InterpControl, RepCounts) {
    for (TWord count : {0u, 1u, 5u}) {
        InterpMachine m;
        m.loadP(0x100, {0x0600A0 | (count << 8), g_opIncA, g_opStop});
        // A marker value: REP counts in LC and has to put the old content back when it is done.
        m.dsp.regs.lc = 0x77;
        m.run(0x100);
        // A count of 0 is expected to give the same A as a count of 1.
        EXPECT_EQ(m.a56(), count ? count : 1) << count;
        EXPECT_EQ(m.dsp.regs.lc, 0x77u);
    }
}

TEST(InterpControl, RepOfATwoWordInstruction) {
    InterpMachine m;
    // Each repetition needs the extension word again, and PC may move past both words only after
    // the last one. The immediate is aligned with A1, hence 3 << 24.
    m.loadP(0x100, {0x0603A0, 0x0140C0, 0x000001, g_opStop});  // REP #3; ADD #1,A (long form)
    m.dsp.regs.lc = 0x44;
    m.run(0x100);
    EXPECT_EQ(m.a56(), int64_t(3) << 24);
    EXPECT_EQ(m.dsp.getPC(), 0x103u);
    EXPECT_EQ(m.dsp.regs.lc, 0x44u);
}

TEST(InterpControl, TccMovesAccumulatorAndAddressRegister) {
    InterpMachine m;
    m.loadP(0x100, {0x037041, 0x03F041});  // TGT X0,A R0,R1 / TLE X0,A R0,R1
    m.dsp.setSR(0x000300);
    m.dsp.regs.x = makeReg48(0, 0x400000);
    m.dsp.regs.r[0] = 0x1234;
    // The false condition goes first, while A and R1 are still 0. After the TGT an unwanted move
    // would no longer show, since both instructions move the same registers.
    m.step(0x101);  // LE false: nothing
    EXPECT_EQ(m.a56(), 0);
    EXPECT_EQ(m.dsp.regs.r[1], 0u);
    m.step(0x100);
    EXPECT_EQ(m.a56(), int64_t(0x400000) << 24);
    EXPECT_EQ(m.dsp.regs.r[1], 0x1234u);
}

TEST(InterpControl, PlockAndPfree) {
    InterpMachine m;
    InstructionCache& cache = m.dsp.instructionCache;
    for (TWord s = 0; s < 8; ++s) {
        // The addresses are 128 words apart, $1000 to $1380, so each PLOCK claims another sector
        // and the eighth leaves none unlocked.
        m.loadP(0x100, {0x0BF081, 0x1000 + 0x80 * s});  // PLOCK $1000 + 128 s
        m.step();
        EXPECT_EQ(m.dsp.getPC(), 0x102u);
    }
    for (uint32_t s = 0; s < 8; ++s) EXPECT_TRUE(cache.isLocked(s)) << s;
    uint32_t tags[8];
    for (uint32_t s = 0; s < 8; ++s) tags[s] = cache.tag(s);
    m.loadP(0x100, {0x0BF081, 0x8000});  // every sector locked: nothing changes
    m.step();
    for (uint32_t s = 0; s < 8; ++s) {
        EXPECT_EQ(cache.tag(s), tags[s]) << s;
        EXPECT_TRUE(cache.isLocked(s)) << s;
    }
    m.loadP(0x100, {0x000002});  // PFREE
    m.step();
    for (uint32_t s = 0; s < 8; ++s) EXPECT_FALSE(cache.isLocked(s)) << s;
}

TEST(InterpControl, StopLogsOncePerEntryIntoTheStoppedState) {
    LogCapture capture;
    InterpMachine m;
    m.loadP(0x100, {g_opNop, g_opStop});
    m.dsp.setPC(0x101);
    // The STOP leaves PC on itself, so these five steps execute it five times but add one log
    // line.
    for (int i = 0; i < 5; ++i) m.dsp.interpretOne();
    EXPECT_EQ(m.dsp.getPC(), 0x101u);
    // an interrupt-like detour: something else runs, then the STOP again
    m.step(0x100);
    // The NOP has led PC back to 0x101. The first of these steps enters the stopped state anew and
    // logs the second line; the next one stays silent.
    m.dsp.interpretOne();
    m.dsp.interpretOne();
    const auto lines = LogCapture::take();
    EXPECT_EQ(countLines(lines, "op_Stop@546: STOP instruction at PC 000101"), 2u);
}

TEST(InterpControl, DebugLogsAndNotifiesTheAttachedDebugger) {
    LogCapture capture;
    InterpMachine m;
    RecordingDebugger debugger;
    m.dsp.setDebugger(&debugger);
    m.loadP(0x100, {0x000200, 0x00030A, 0x000302});  // DEBUG; DEBUGEQ; DEBUGNE
    m.dsp.setSR(0x000300);
    m.step(0x100);
    m.step(0x101);  // Z clear: EQ false
    m.step(0x102);
    // DEBUG and the true DEBUGNE notify; DEBUGEQ does not.
    EXPECT_EQ(debugger.calls, 2);
    const auto lines = LogCapture::take();
    EXPECT_EQ(countLines(lines, "op_Debug@238: Entering DEBUG mode"), 1u);
    EXPECT_EQ(countLines(lines, "op_Debugcc@249: Entering DEBUG mode because condition is met"), 1u);
    // The debugger is declared after m and so destroyed before it; detaching here keeps m from
    // holding a pointer to a dead object.
    m.dsp.setDebugger(nullptr);
}

TEST(InterpControl, TrapAndIllegalContinueWithoutADebugger) {
    InterpMachine m;
    m.loadP(0x100, {0x000006, 0x000010, 0x000005, 0x000200, g_opStop});  // TRAP, TRAPCC, ILLEGAL, DEBUG
    m.dsp.setSR(0x000300);
    // The run ends early only on the STOP at 0x104, so an instruction that held the program would
    // show as a different PC at the step limit.
    m.run(0x100);
    EXPECT_EQ(m.dsp.getPC(), 0x104u);
}

TEST(InterpControl, CacheInstructionsWithoutAModelReportAndSkip) {
    InterpMachine m;
    // The extension word 0x000005 is also the opcode of ILLEGAL, so PLOCKR has to step over it, to
    // 0x102.
    m.loadP(0x100, {0x00000F, 0x000005, 0x000003});  // PLOCKR xxxx; PFLUSH
    m.step(0x100);
    EXPECT_EQ(m.dsp.getPC(), 0x102u);
    m.step(0x102);
    EXPECT_EQ(m.dsp.getPC(), 0x103u);
}
