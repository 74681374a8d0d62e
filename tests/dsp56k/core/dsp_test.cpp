#include <gtest/gtest.h>

#include <stdexcept>

#include "dsp56k/core/dsp_test_support.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace {
TEST(DspReset, ConstructionLeavesTheHardwareResetState) {
    Rig rig;
    DSP& dsp = rig.dsp;
    const DspRegs& r = dsp.regs;
    EXPECT_EQ(r.sr, 0xC00300u);
    EXPECT_EQ(r.omr, 0u);
    EXPECT_EQ(r.pc, 0u);
    EXPECT_EQ(r.sp, 0u);
    EXPECT_EQ(r.sc, 0u);
    EXPECT_EQ(r.sz, 0xBADBADu);
    EXPECT_EQ(r.vba, 0u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(r.m[i], 0xFFFFFFu);
        EXPECT_EQ(r.moduloMask[i], 0xFFFFFFu);
        EXPECT_EQ(r.moduloSize[i], 0u);
        EXPECT_EQ(r.r[i], 0u);
        EXPECT_EQ(r.n[i], 0u);
    }
    EXPECT_EQ(dsp.pcCurrent, 0xFFFFFFu);
    EXPECT_EQ(dsp.instructions, 0u);
    EXPECT_EQ(dsp.cycles, 0u);
    EXPECT_EQ(dsp.interruptState, 0);
    EXPECT_EQ(dsp.execPeripherals, &DSP::execPeripheralsNop);
    EXPECT_EQ(dsp.execHook, dsp.execPeripherals);
    EXPECT_EQ(dsp.interruptPending, 0u);
    EXPECT_EQ(dsp.entryTable, nullptr);
    EXPECT_EQ(rig.memory.getDSP(), &dsp);
    EXPECT_EQ(rig.nopX.getDSP(), &dsp);
    EXPECT_EQ(rig.nopY.getDSP(), &dsp);
    EXPECT_EQ(dsp.opcodeCacheSize(), rig.memory.size(MemArea_P));
}

TEST(DspReset, SecondHardwareResetKeepsDataRegistersAndStack) {
    Rig rig;
    DSP& dsp = rig.dsp;
    DspRegs& r = dsp.regs;
    r.a = makeAcc(0x12, 0x345678, 0x9ABCDE);
    r.b = makeAcc(0xFF, 0x800000, 0x000001);
    r.x = 0x111111222222;
    r.y = 0x333333444444;
    r.la = 0x1234;
    r.lc = 7;
    r.ss[3] = 0x000100C00300;
    r.ep = 0x55;
    r.sr = 0x0BF0FF;  // every CCR bit, S0, S1, SC, LF, FV ... set
    r.r[2] = 5;
    r.m[1] = 3;
    r.pc = 0x40;
    dsp.instructions = 100;
    dsp.cycles = 200;

    dsp.resetHardware();

    EXPECT_EQ(r.a, makeAcc(0x12, 0x345678, 0x9ABCDE));
    EXPECT_EQ(r.b, makeAcc(0xFF, 0x800000, 0x000001));
    EXPECT_EQ(r.x, 0x111111222222u);
    EXPECT_EQ(r.y, 0x333333444444u);
    EXPECT_EQ(r.la, 0x1234u);
    EXPECT_EQ(r.lc, 7u);
    EXPECT_EQ(r.ss[3], 0x000100C00300u);
    EXPECT_EQ(r.ep, 0x55u);
    // U, E, L, S, bit 12 and bit 18 survive; I1:I0 = 3, CP1:CP0 = 3, CE clear.
    EXPECT_EQ(r.sr, (0x0BF0FFu & 0xFFC413F0u) | 0xC00300u);
    EXPECT_EQ((r.sr >> 8) & 3, 3u);
    EXPECT_EQ((r.sr >> 22) & 3, 3u);
    EXPECT_EQ(r.sr & SR_CE, 0u);
    EXPECT_EQ(r.r[2], 0u);
    EXPECT_EQ(r.m[1], 0xFFFFFFu);
    EXPECT_EQ(r.pc, 0u);
    EXPECT_EQ(dsp.instructions, 0u);
    EXPECT_EQ(dsp.cycles, 0u);
}

TEST(DspReset, ResetClearsIprAndResetsASharedSetOnce) {
    CountingPeripherals shared;
    Rig rig(&shared, nullptr);
    // A pair (test kind, Nop); X = Y needs its own pair registration.
    DSP::registerExecPeripherals(CountingPeripherals::TestKind, CountingPeripherals::TestKind,
                                 &DSP::execPeripheralsX<CountingPeripherals>);
    NoValidator v;
    Memory mem(v, 0x1000);
    CountingPeripherals both;
    DSP dsp(mem, &both, &both);
    EXPECT_EQ(both.resets, 1u);
    both.iprc = 0x123;
    both.iprp = 0x456;
    dsp.resetHardware();
    EXPECT_EQ(both.resets, 2u);
    EXPECT_EQ(both.iprc, 0u);
    EXPECT_EQ(both.iprp, 0u);
    EXPECT_EQ(dsp.getIPRC(), 0u);
}

TEST(DspReset, SoftResetKeepsCountersAndEmptiesTheRing) {
    Rig rig;
    DSP& dsp = rig.dsp;
    dsp.instructions = 1000;
    dsp.cycles = 5000;
    dsp.queueInterrupt(0x20);
    dsp.queueInterrupt(0x22);
    dsp.interruptState = 3;
    dsp.execHook = &DSP::execHookNop;
    dsp.resetSoft();
    EXPECT_EQ(dsp.instructions, 1000u);
    EXPECT_EQ(dsp.cycles, 5000u);
    EXPECT_EQ(dsp.pendingInterruptCount(), 0u);
    EXPECT_EQ(dsp.interruptPending, 0u);
    EXPECT_EQ(dsp.interruptState, 0);
    EXPECT_EQ(dsp.execHook, dsp.execPeripherals);
    EXPECT_EQ(dsp.regs.sr, 0xC00300u);
}

TEST(DspConstruction, UnknownPairOfPeripheralSetsIsRefused) {
    LogCapture log;
    NoValidator v;
    Memory mem(v, 0x1000);
    PeripheralsNop x(IPeripherals::Kind56367);  // no hook pairs a 56367 X side with anything
    PeripheralsNop y;
    EXPECT_THROW({ DSP dsp(mem, &x, &y); }, std::invalid_argument);
    EXPECT_TRUE(log.contains("no peripheral exec hook for X side kind 3 with Y side kind 0"));
    EXPECT_THROW({ DSP dsp(mem, nullptr, &y); }, std::invalid_argument);
}

// ---- P writes ----

TEST(DspPMemory, SameValueDoesNothingChangedWordNotifiesOnce) {
    Rig rig;
    DSP& dsp = rig.dsp;
    FakeRecompiler jit(dsp, rig.memory.size(MemArea_P));
    dsp.setRecompiler(&jit);

    rig.load(0x10, {opIncA});
    dsp.regs.pc = 0x10;
    dsp.exec();
    ASSERT_EQ(dsp.opcodeSlot(0x10).handler, &testInc);

    dsp.writePMemory(0x10, opIncA);
    EXPECT_EQ(dsp.opcodeSlot(0x10).handler, &testInc);
    EXPECT_TRUE(jit.notified.empty());

    dsp.writePMemory(0x10, opNop | 0xFF000000u);  // high bits are not part of the word
    EXPECT_EQ(rig.memory.get(MemArea_P, 0x10), opNop);
    EXPECT_EQ(dsp.opcodeSlot(0x10).handler, nullptr);
    ASSERT_EQ(jit.notified.size(), 1u);
    EXPECT_EQ(jit.notified[0], 0x10u);

    dsp.writePMemory(0x10, opNop);
    EXPECT_EQ(jit.notified.size(), 1u);

    dsp.regs.pc = 0x10;
    dsp.exec();
    EXPECT_EQ(dsp.opcodeSlot(0x10).handler, &testNop);
}

TEST(DspPMemory, WriteBeyondPChangesNothing) {
    LogCapture log;
    Rig rig;
    FakeRecompiler jit(rig.dsp, rig.memory.size(MemArea_P));
    rig.dsp.setRecompiler(&jit);
    const TWord end = rig.memory.size(MemArea_P);
    rig.dsp.writePMemory(end, 0x123456);
    EXPECT_TRUE(jit.notified.empty());
    EXPECT_TRUE(log.contains("Memory Read: "));
}

// ---- execution ----

TEST(DspExec, InterpreterStepsCountInstructionsAndCycles) {
    Rig rig;
    DSP& dsp = rig.dsp;
    rig.load(0, {opIncA, opIncA, opJmp(0x0000)});
    for (int i = 0; i < 6; ++i) dsp.exec();
    EXPECT_EQ(dsp.regs.a, toShifted(4));
    EXPECT_EQ(dsp.instructions, 6u);
    // INC and JMP xxx cost 1 and 3 cycles
    EXPECT_EQ(dsp.cycles, 1u + 1 + 3 + 1 + 1 + 3);
    EXPECT_EQ(dsp.getInstructionCycles(2), 3u);
    EXPECT_EQ(dsp.getInstructionCyclesUncached(2), 3u);
}

TEST(DspExec, ExecUntilStopsAtTheTargetAndNotBefore) {
    Rig rig;
    DSP& dsp = rig.dsp;
    rig.load(0, {opNop, opNop, opJmp(0)});
    dsp.execUntil(0);
    EXPECT_EQ(dsp.instructions, 0u);
    dsp.execUntil(10);
    EXPECT_GE(dsp.cycles, 10u);
    EXPECT_LT(dsp.cycles, 10u + 3);
    const uint64_t c = dsp.cycles;
    dsp.execUntil(c);
    EXPECT_EQ(dsp.cycles, c);
}

// Nothing runs at a PC outside P: the step idles to the next peripheral event (so a run to a
// cycle target ends), reports the address once and leaves PC where it is.
TEST(DspExec, PcOutsidePIsNotExecutedButTimePasses) {
    Rig rig;
    DSP& dsp = rig.dsp;
    LogCapture log;
    const TWord outside = rig.memory.size(MemArea_P);
    dsp.regs.pc = outside;
    dsp.exec();
    EXPECT_TRUE(executedAddresses().empty());
    EXPECT_EQ(dsp.regs.pc, outside);
    EXPECT_GT(dsp.instructions, 0u);
    EXPECT_EQ(dsp.cycles, dsp.instructions);

    dsp.execUntil(dsp.cycles + 100000);
    EXPECT_GE(dsp.cycles, 100000u);
    EXPECT_EQ(dsp.regs.pc, outside);
    EXPECT_EQ(LogCapture::lines().size(), 1u);
    EXPECT_TRUE(log.contains("lies outside P memory"));
}

// A DO whose body runs off the end of P ends the same way: the run reaches its target.
TEST(DspExec, LoopBodyRunningPastTheEndOfPEndsTheRun) {
    Rig rig(nullptr, nullptr, 0x200);
    DSP& dsp = rig.dsp;
    LogCapture log;
    rig.load(0x1FE, {opIncA, opIncA});
    dsp.pcCurrent = 0x1FC;
    dsp.regs.pc = 0x1FE;
    dsp.doLoop(-1, 0x300);  // LA beyond P
    dsp.execUntil(50000);
    EXPECT_GE(dsp.cycles, 50000u);
    EXPECT_EQ(dsp.regs.a, toShifted(2));
    EXPECT_EQ(dsp.regs.pc, 0x200u);
    EXPECT_TRUE(log.contains("PC 000200 lies outside P memory"));
}

TEST(DspExec, ExecUntilEndsOnceTerminated) {
    Rig rig;
    DSP& dsp = rig.dsp;
    rig.load(0x100, {opJmp(0x100)});
    dsp.regs.pc = 0x100;
    dsp.terminate();
    dsp.execUntil(1000);
    EXPECT_EQ(dsp.cycles, 0u);
}

TEST(DspExec, NoInterpreterReportsAndSkips) {
    Rig rig;
    DSP& dsp = rig.dsp;
    dsp.setResolver(nullptr);
    EXPECT_EQ(dsp.getResolver(), &DSP::op_NoInterpreter);
    LogCapture log;
    rig.load(0, {opIncA});
    dsp.exec();
    EXPECT_EQ(dsp.regs.pc, 1u);
    EXPECT_EQ(dsp.regs.a, 0);
    EXPECT_TRUE(log.contains("errNotImplemented@1628: Not Implemented: "));
}

// Entry functions of the recompiler stand-in.
FakeRecompiler* g_fake = nullptr;
void DSP56K_HOSTCALL blockIncA(DspRegs* regs, uint32_t pc) {
    regs->a = asSigned(asUnsigned(regs->a) + (1ull << 8));
    regs->pc = pc + 1;
}
void DSP56K_HOSTCALL createStub(DspRegs*, uint32_t pc) {
    // compiles only: installs the block, runs nothing
    g_fake->table[pc] = &blockIncA;
}
// Two entries that never settle: each replaces itself with the other.
void DSP56K_HOSTCALL flopStub(DspRegs*, uint32_t pc);
void DSP56K_HOSTCALL flipStub(DspRegs*, uint32_t pc) { g_fake->table[pc] = &flopStub; }
void DSP56K_HOSTCALL flopStub(DspRegs*, uint32_t pc) { g_fake->table[pc] = &flipStub; }

TEST(DspExec, RecompilerPathRunsTheBlockACompilingStubProduced) {
    Rig rig;
    DSP& dsp = rig.dsp;
    FakeRecompiler jit(dsp, rig.memory.size(MemArea_P));
    g_fake = &jit;
    dsp.setRecompiler(&jit);
    EXPECT_EQ(jit.modeChanges, 1u);
    EXPECT_EQ(dsp.entryTable, jit.table.data());
    dsp.setEngine(DSP::Engine::Recompiler);
    jit.table[0] = &createStub;
    dsp.exec();
    EXPECT_EQ(jit.execOnes, 2u);
    EXPECT_EQ(dsp.regs.a, toShifted(1));
    EXPECT_EQ(dsp.regs.pc, 1u);

    // A mode change at reset publishes the table again.
    dsp.resetHardware();
    EXPECT_EQ(jit.modeChanges, 2u);

    // An entry that keeps changing ends the step after 16 runs.
    jit.execOnes = 0;
    jit.table[0] = &flipStub;
    dsp.regs.pc = 0;
    dsp.execOneEnsureRun(0);
    EXPECT_EQ(jit.execOnes, 16u);

    // Back to the interpreter with the same program.
    dsp.setEngine(DSP::Engine::Interpreter);
    rig.load(0, {opIncA});
    dsp.regs.pc = 0;
    dsp.regs.a = 0;
    dsp.exec();
    EXPECT_EQ(dsp.regs.a, toShifted(1));
    EXPECT_EQ(dsp.opcodeSlot(0).handler, &testInc);

    dsp.setRecompiler(nullptr);
    EXPECT_EQ(dsp.getEngine(), DSP::Engine::Interpreter);
    g_fake = nullptr;
}

TEST(DspExec, RecompilerEngineNeedsARecompiler) {
    LogCapture log;
    Rig rig;
    rig.dsp.setEngine(DSP::Engine::Recompiler);
    EXPECT_EQ(rig.dsp.getEngine(), DSP::Engine::Interpreter);
    EXPECT_TRUE(log.contains("no recompiler installed"));
}

TEST(DspExec, ParallelRunnerLetsTheAluResultWin) {
    Rig rig;
    DSP& dsp = rig.dsp;
    // ALU part adds one to A; move part copies A into B and writes A.
    auto alu = [](DSP& d, TWord) { d.regs.a = asSigned(asUnsigned(d.regs.a) + (1ull << 8)); };
    auto move = [](DSP& d, TWord) {
        d.regs.b = d.regs.a;
        d.regs.a = toShifted(99);
    };
    auto aluZero = [](DSP& d, TWord) { d.regs.a = d.regs.a; };
    dsp.pcCurrent = 0x20;
    dsp.opcodeSlot(0x20) = {nullptr, +move, +alu};
    dsp.regs.a = toShifted(5);
    dsp.execParallel(0);
    EXPECT_EQ(dsp.regs.a, toShifted(6));  // the ALU's result wins over the move
    EXPECT_EQ(dsp.regs.b, toShifted(5));  // the move saw A from before the instruction

    dsp.opcodeSlot(0x20) = {nullptr, +move, +aluZero};
    dsp.regs.a = toShifted(5);
    dsp.execParallel(0);
    EXPECT_EQ(dsp.regs.a, toShifted(99));  // ALU left A unchanged: the move's value stays
}

// ---- DO and REP ----

// Steps until PC rests at 'address' (at most 'limit' steps).
uint32_t stepUntil(DSP& dsp, TWord address, uint32_t limit = 1000) {
    uint32_t steps = 0;
    while (dsp.regs.pc != address && steps < limit) {
        dsp.interpretOne();
        ++steps;
    }
    return steps;
}

// DO only enters the loop; the following steps run the body, and the step at LA ends each
// iteration, so a loop costs the DSP's system stack and never the host's.
TEST(DspLoops, DoEntersTheLoopAndTheStepsRunTheBodyCountTimes) {
    Rig rig;
    DSP& dsp = rig.dsp;
    rig.load(0x100, {opIncA, opIncA, opNop});
    dsp.regs.la = 0x777;
    dsp.regs.lc = 0x55;
    dsp.pcCurrent = 0xFE;  // the DO instruction
    dsp.regs.pc = 0x100;
    dsp.doLoop(3, 0x101);
    EXPECT_EQ(dsp.regs.a, 0);
    EXPECT_EQ(dsp.regs.sp, 2u);
    EXPECT_EQ(dsp.regs.la, 0x101u);
    EXPECT_EQ(dsp.regs.lc, 3u);
    EXPECT_EQ(dsp.regs.sr & (SR_LF | SR_FV), uint32_t(SR_LF));

    EXPECT_EQ(stepUntil(dsp, 0x102), 6u);
    EXPECT_EQ(dsp.regs.a, toShifted(6));
    EXPECT_EQ(dsp.regs.la, 0x777u);
    EXPECT_EQ(dsp.regs.lc, 0x55u);
    EXPECT_EQ(dsp.regs.sp, 0u);
    EXPECT_EQ(dsp.regs.sr & (SR_LF | SR_FV), 0u);
    EXPECT_EQ(dsp.instructions, 6u);
}

TEST(DspLoops, DoWithCountZeroSkipsOutsideSixteenBitMode) {
    Rig rig;
    DSP& dsp = rig.dsp;
    dsp.regs.pc = 0x100;
    dsp.doLoop(0, 0x104);
    EXPECT_EQ(dsp.regs.pc, 0x105u);
    EXPECT_EQ(dsp.regs.sp, 0u);
}

TEST(DspLoops, EnddoLeavesAForeverLoop) {
    Rig rig;
    DSP& dsp = rig.dsp;
    rig.load(0x100, {opIncA, opEnddo, opNop});
    dsp.regs.pc = 0x100;
    dsp.doLoop(-1, 0x102);
    stepUntil(dsp, 0x102);
    EXPECT_EQ(dsp.regs.a, toShifted(1));
    EXPECT_EQ(dsp.regs.pc, 0x102u);
    EXPECT_EQ(dsp.regs.sp, 0u);
}

// Arriving at LA + 1 by a jump ends nothing: only the step at LA does.
TEST(DspLoops, OnlyTheStepAtTheLastAddressEndsAnIteration) {
    Rig rig;
    DSP& dsp = rig.dsp;
    // body $100-$101: JSR $102 (a routine right after the loop), INC A; routine: INC B, RTI
    // stands in for the return (pops PC and SR)
    rig.load(0x100, {opJsr(0x102), opIncA, 0x000009, opRti, opNop});
    dsp.regs.pc = 0x100;
    dsp.doLoop(2, 0x101);
    for (int i = 0; i < 10; ++i) dsp.interpretOne();
    EXPECT_EQ(dsp.regs.a, toShifted(2));
    EXPECT_EQ(executedAddresses(),
              (std::vector<uint32_t>{0x100, 0x102, 0x103, 0x101, 0x100, 0x102, 0x103, 0x101, 0x102, 0x103}));
}

// A two-word instruction whose extension word is at LA ends the iteration.
TEST(DspLoops, ATwoWordInstructionEndingAtTheLastAddressEndsTheIteration) {
    Rig rig;
    DSP& dsp = rig.dsp;
    rig.load(0x100, {opIncA, opTwoWord, 0x000000, opNop});
    dsp.regs.pc = 0x100;
    dsp.doLoop(3, 0x102);
    EXPECT_EQ(stepUntil(dsp, 0x103), 6u);
    EXPECT_EQ(dsp.regs.a, toShifted(3));
    EXPECT_EQ(dsp.regs.sp, 0u);
}

// Loops that end at the same address end their iterations in the same step.
TEST(DspLoops, NestedLoopsSharingTheLastAddress) {
    Rig rig;
    DSP& dsp = rig.dsp;
    rig.load(0x100, {opIncA, opNop});
    dsp.regs.pc = 0x100;
    dsp.doLoop(2, 0x100);  // outer
    dsp.doLoop(3, 0x100);  // inner: three passes, then the outer's second pass
    EXPECT_EQ(stepUntil(dsp, 0x101), 4u);
    EXPECT_EQ(dsp.regs.a, toShifted(4));
    EXPECT_EQ(dsp.regs.sp, 0u);
}

TEST(DspLoops, RepeatRunsTheNextInstructionCountTimes) {
    struct Case {
        TWord count;
        int64_t expected;
    };
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{3, 3}, Case{10, 10}}) {
        Rig rig;
        DSP& dsp = rig.dsp;
        rig.load(0x50, {opIncA, opNop});
        dsp.pcCurrent = 0x4F;
        dsp.regs.pc = 0x50;
        dsp.regs.lc = 0x1234;
        dsp.repeatNext(c.count);
        EXPECT_EQ(dsp.regs.a, toShifted(c.expected)) << c.count;
        EXPECT_EQ(dsp.regs.pc, 0x51u);
        EXPECT_EQ(dsp.regs.lc, 0x1234u);
        EXPECT_EQ(dsp.instructions, static_cast<uint64_t>(1 + c.expected));
    }
}

TEST(DspLoops, RepeatOfATwoWordInstructionEndsAfterItsExtensionWord) {
    Rig rig;
    DSP& dsp = rig.dsp;
    rig.load(0x50, {opTwoWord, 0x123456, opNop});
    dsp.pcCurrent = 0x4F;
    dsp.regs.pc = 0x50;
    dsp.regs.lc = 9;
    dsp.repeatNext(3);
    EXPECT_EQ(dsp.regs.pc, 0x52u);
    EXPECT_EQ(dsp.regs.lc, 9u);
    EXPECT_EQ(executedAddresses(), (std::vector<uint32_t>{0x50, 0x50, 0x50}));
}

TEST(DspPeripherals, ShortAddressFormsReachTheRightRegister) {
    CountingPeripherals px;
    Rig rig(&px);
    rig.dsp.writePeriph(0, 0, 0xFFFF, 0x42);
    EXPECT_EQ(px.iprc, 0x42u);
    rig.dsp.writePeriph(0, 1, 0x7E, 0x43);  // $FFFF80 + $7E
    EXPECT_EQ(px.iprp, 0x43u);
    rig.dsp.writePeriph(0, 2, 0x3F, 0x44);  // $FFFFC0 + $3F
    EXPECT_EQ(px.iprc, 0x44u);
    EXPECT_EQ(rig.dsp.readPeriph(0, 1, 0x7E, Nop), 0x43u);
    rig.dsp.setIPRP(7);
    EXPECT_EQ(rig.dsp.getIPRP(), 7u);
}

TEST(DspPeripherals, TerminateReachesBothSides) {
    CountingPeripherals px;
    Rig rig(&px);
    rig.dsp.terminate();
    EXPECT_TRUE(rig.dsp.terminated);
    EXPECT_EQ(px.terminates, 1u);
}
}  // namespace
