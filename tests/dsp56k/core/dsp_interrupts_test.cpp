#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "dsp56k/core/dsp_test_support.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace {
void setMask(DSP& dsp, uint32_t mask) { dsp.regs.sr = (dsp.regs.sr & ~(SR_I0 | SR_I1)) | (mask << 8); }

std::vector<uint32_t> pending(const DSP& dsp) {
    std::vector<uint32_t> v;
    for (size_t i = 0; i < dsp.pendingInterruptCount(); ++i) v.push_back(dsp.pendingInterrupt(i));
    return v;
}

// A priority table for the tests: vector -> {level, tie-break}; unknown vectors level 2, 0.
struct Priorities {
    std::map<uint32_t, DSP::InterruptPriority> table;
    DSP::InterruptPriorityFunc func() {
        return [this](uint32_t v) {
            auto it = table.find(v);
            return it == table.end() ? DSP::InterruptPriority{2, 0} : it->second;
        };
    }
};

// Vectors with a NOP pair (fast) at $20-$2F and a JSR to $400 (long) at $30.
struct InterruptRig : Rig {
    explicit InterruptRig(IPeripherals* x = nullptr) : Rig(x) {
        for (TWord v = 0; v < 0x40; v += 2) load(v, {opNop, opNop});
        load(0x30, {opJsr(0x400), opNop});
        load(0x400, {opIncA, opRti});
        load(0x100, {opIncA, opIncA, opIncA, opIncA, opJmp(0x100)});
        dsp.regs.pc = 0x100;
        setMask(dsp, 0);
    }
};

TEST(DspInterrupts, QueueingSwitchesToTheInterruptHook) {
    InterruptRig rig;
    DSP& dsp = rig.dsp;
    EXPECT_EQ(dsp.execHook, dsp.execPeripherals);
    dsp.queueInterrupt(0x20);
    EXPECT_EQ(dsp.interruptPending, 1u);
    EXPECT_EQ(dsp.execHook, &DSP::execInterruptHook);
    // A restore hook or the long-interrupt hook stay installed.
    dsp.execHook = &DSP::execHookNop;
    dsp.queueInterrupt(0x22);
    EXPECT_EQ(dsp.execHook, &DSP::execHookNop);
}

TEST(DspInterrupts, FastInterruptRunsBothWordsAndRestoresPc) {
    InterruptRig rig;
    DSP& dsp = rig.dsp;
    dsp.exec();  // INC at $100
    ASSERT_EQ(dsp.regs.pc, 0x101u);
    dsp.queueInterrupt(0x20);
    dsp.exec();  // takes $20 (both NOPs), then runs the INC at $101

    EXPECT_EQ(executedAddresses(), (std::vector<uint32_t>{0x100, 0x20, 0x21, 0x101}));
    EXPECT_EQ(dsp.regs.pc, 0x102u);
    EXPECT_EQ(dsp.interruptState, 1);
    EXPECT_EQ(dsp.execHook, &DSP::restoreExecHook);
    EXPECT_EQ(dsp.vectorCounts[0x20], 1u);
    EXPECT_EQ(dsp.regs.sp, 0u);

    dsp.exec();
    EXPECT_EQ(dsp.interruptState, 0);
    EXPECT_EQ(dsp.execHook, dsp.execPeripherals);
    EXPECT_EQ(dsp.regs.a, toShifted(3));
}

TEST(DspInterrupts, FastInterruptWithATwoWordInstructionRunsItOnly) {
    InterruptRig rig;
    DSP& dsp = rig.dsp;
    rig.load(0x24, {opTwoWord, 0x000ABC});
    dsp.queueInterrupt(0x24);
    executedAddresses().clear();
    dsp.execHook(&dsp);
    EXPECT_EQ(executedAddresses(), (std::vector<uint32_t>{0x24}));
    // the extension-word fetch does not move PC while a vector runs
    EXPECT_EQ(dsp.regs.pc, 0x100u);
    EXPECT_EQ(dsp.interruptState, 1);
}

TEST(DspInterrupts, JsrInTheVectorMakesTheInterruptLong) {
    InterruptRig rig;
    DSP& dsp = rig.dsp;
    dsp.regs.sr |= SR_S0 | SR_SA;
    const TWord srBefore = dsp.regs.sr;
    dsp.queueInterrupt(0x30);
    dsp.execHook(&dsp);

    EXPECT_EQ(dsp.interruptState, 3);
    EXPECT_EQ(dsp.execHook, &DSP::execHookNop);
    EXPECT_EQ(dsp.regs.pc, 0x400u);
    EXPECT_EQ(dsp.regs.sp, 1u);
    EXPECT_EQ(dsp.registers().ssh(), 0x100u);    // the interrupted program's next address
    EXPECT_EQ(dsp.registers().ssl(), srBefore);  // the pushed SR keeps S0 and SA
    EXPECT_EQ(dsp.regs.sr & 0x38C00, 0u);

    // Further requests wait while the long interrupt runs.
    dsp.queueInterrupt(0x20);
    dsp.exec();  // INC at $400
    EXPECT_EQ(dsp.interruptState, 3);
    dsp.exec();  // RTI
    EXPECT_EQ(dsp.interruptState, 1);
    EXPECT_EQ(dsp.regs.pc, 0x100u);
    EXPECT_EQ(dsp.regs.sr, srBefore);
    EXPECT_EQ(dsp.execHook, &DSP::restoreExecHook);
    dsp.execHook(&dsp);
    EXPECT_EQ(dsp.interruptState, 0);
    EXPECT_EQ(dsp.execHook, &DSP::execInterruptHook);  // $20 still waits
}

TEST(DspInterrupts, LongInterruptInPriorityModeSetsTheMaskAndNests) {
    InterruptRig rig;
    DSP& dsp = rig.dsp;
    Priorities p;
    p.table[0x30] = {1, 0};
    dsp.setInterruptPriority(p.func());
    dsp.queueInterrupt(0x30);
    dsp.execHook(&dsp);
    EXPECT_EQ(dsp.regs.pc, 0x400u);
    EXPECT_EQ(dsp.interruptState, 0);
    EXPECT_EQ((dsp.regs.sr >> 8) & 3, 2u);  // level 1 -> mask 2
    // the turn went to the interrupt: the peripherals' run due now is the next turn's
    EXPECT_EQ(dsp.execHook, &DSP::execInterruptHook);
    dsp.execHook(&dsp);
    EXPECT_EQ(dsp.execHook, dsp.execPeripherals);
    EXPECT_GT(dsp.peripheralsX->nextExec, dsp.instructions);
    EXPECT_EQ(dsp.regs.pc, 0x400u);
}

TEST(DspInterrupts, MaskFromPriorityLevels) {
    struct Case {
        int32_t level;
        uint32_t mask;
    };
    for (const Case c : {Case{-1, 1}, Case{0, 1}, Case{1, 2}, Case{2, 3}, Case{3, 3}, Case{7, 3}}) {
        InterruptRig rig;
        Priorities p;
        p.table[0x30] = {c.level, 0};
        rig.dsp.setInterruptPriority(p.func());
        rig.dsp.interruptState = 3;
        rig.dsp.setInterruptMaskFromPriority(0x30);
        EXPECT_EQ((rig.dsp.regs.sr >> 8) & 3, c.mask) << c.level;
        EXPECT_EQ(rig.dsp.interruptState, 0);
    }
}

TEST(DspInterrupts, MaskedHeadBlocksTheRingAndThePeripheralsWithoutPriority) {
    CountingPeripherals px;
    InterruptRig rig(&px);
    DSP& dsp = rig.dsp;
    setMask(dsp, 3);
    dsp.queueInterrupt(0x20);
    dsp.queueInterrupt(0x0A);
    const uint64_t execs = px.execs;
    for (int i = 0; i < 5; ++i) dsp.execHook(&dsp);
    EXPECT_EQ(pending(dsp), (std::vector<uint32_t>{0x20, 0x0A}));
    EXPECT_EQ(px.execs, execs);
    EXPECT_EQ(dsp.interruptPending, 1u);

    setMask(dsp, 2);
    dsp.execHook(&dsp);
    EXPECT_EQ(dsp.vectorCounts[0x20], 1u);
    EXPECT_EQ(pending(dsp), (std::vector<uint32_t>{0x0A}));
}

TEST(DspInterrupts, MaskingRules) {
    InterruptRig rig;
    DSP& dsp = rig.dsp;
    struct Case {
        uint32_t mask;
        uint32_t vector;
        bool masked;
    };
    // Without a priority function: level 3 below $10, 2 above; only mask 3 masks.
    for (const Case c : {Case{0, 0x20, false}, Case{2, 0x20, false}, Case{3, 0x20, true}, Case{3, 0x0E, false}}) {
        setMask(dsp, c.mask);
        EXPECT_EQ(dsp.isInterruptMasked(c.vector), c.masked) << c.mask << " " << c.vector;
    }
    Priorities p;
    p.table[0x20] = {0, 0};
    p.table[0x22] = {1, 0};
    p.table[0x24] = {3, 0};
    p.table[0x26] = {-1, 0};
    dsp.setInterruptPriority(p.func());
    for (const Case c : {Case{0, 0x20, false}, Case{1, 0x20, true}, Case{1, 0x22, false}, Case{2, 0x22, true},
                         Case{3, 0x24, false}, Case{0, 0x26, true}}) {
        setMask(dsp, c.mask);
        EXPECT_EQ(dsp.isInterruptMasked(c.vector), c.masked) << c.mask << " " << c.vector;
    }
    EXPECT_FALSE(dsp.runInterrupt(0x26));
}

TEST(DspInterrupts, PriorityOrderAndTieBreak) {
    InterruptRig rig;
    DSP& dsp = rig.dsp;
    Priorities p;
    p.table[0x20] = {2, 5};
    p.table[0x22] = {2, 3};
    p.table[0x24] = {2, 3};
    p.table[0x26] = {1, 0};
    dsp.setInterruptPriority(p.func());
    dsp.queueInterrupt(0x26);
    dsp.queueInterrupt(0x20);
    dsp.queueInterrupt(0x22);
    dsp.queueInterrupt(0x24);

    std::vector<uint32_t> taken;
    for (int i = 0; i < 4; ++i) {
        const auto before = std::vector<uint64_t>(std::begin(dsp.vectorCounts), std::end(dsp.vectorCounts));
        DSP::execInterruptHook(&dsp);
        for (uint32_t v = 0; v < 256; ++v)
            if (dsp.vectorCounts[v] != before[v]) taken.push_back(v);
        DSP::restoreExecHook(&dsp);
    }
    // level 2 before level 1; tie-break 3 before 5; equal tie-breaks: the older first
    EXPECT_EQ(taken, (std::vector<uint32_t>{0x22, 0x24, 0x20, 0x26}));
    EXPECT_EQ(dsp.pendingInterruptCount(), 0u);
}

TEST(DspInterrupts, SelectionMovesTheChosenEntryToTheHeadKeepingTheOthersInOrder) {
    InterruptRig rig;
    DSP& dsp = rig.dsp;
    Priorities p;
    p.table[0x20] = {0, 0};
    p.table[0x22] = {0, 1};
    p.table[0x24] = {2, 0};
    p.table[0x26] = {0, 2};
    dsp.setInterruptPriority(p.func());
    for (uint32_t v : {0x20u, 0x22u, 0x24u, 0x26u}) dsp.queueInterrupt(v);
    DSP::execInterruptHook(&dsp);
    EXPECT_EQ(dsp.vectorCounts[0x24], 1u);
    EXPECT_EQ(pending(dsp), (std::vector<uint32_t>{0x20, 0x22, 0x26}));
}

TEST(DspInterrupts, DuplicatesAreSuppressedOnlyInPriorityMode) {
    InterruptRig rig;
    DSP& dsp = rig.dsp;
    dsp.queueInterrupt(0x24);
    dsp.queueInterrupt(0x24);
    EXPECT_EQ(pending(dsp), (std::vector<uint32_t>{0x24, 0x24}));

    dsp.resetSoft();
    Priorities p;
    dsp.setInterruptPriority(p.func());
    dsp.queueInterrupt(0x24);
    dsp.queueInterrupt(0x24);
    EXPECT_EQ(pending(dsp), (std::vector<uint32_t>{0x24}));
    // jobs are never merged
    const uint32_t job = dsp.registerInterruptFunc([] {});
    dsp.queueInterrupt(job);
    dsp.queueInterrupt(job);
    EXPECT_EQ(pending(dsp), (std::vector<uint32_t>{0x24, job, job}));
}

TEST(DspInterrupts, VectorWhoseLevelTurnsNegativeIsDropped) {
    InterruptRig rig;
    DSP& dsp = rig.dsp;
    Priorities p;
    p.table[0x20] = {1, 0};
    p.table[0x22] = {1, 0};
    dsp.setInterruptPriority(p.func());
    setMask(dsp, 3);  // both masked: they wait
    dsp.queueInterrupt(0x20);
    dsp.queueInterrupt(0x22);
    DSP::execInterruptHook(&dsp);
    EXPECT_EQ(pending(dsp), (std::vector<uint32_t>{0x20, 0x22}));
    EXPECT_EQ(dsp.interruptPending, 0u);  // nothing could be taken

    p.table[0x20] = {-1, 0};
    DSP::execInterruptHook(&dsp);
    EXPECT_EQ(pending(dsp), (std::vector<uint32_t>{0x22}));

    setMask(dsp, 0);
    DSP::execInterruptHook(&dsp);
    EXPECT_EQ(dsp.vectorCounts[0x22], 1u);
    EXPECT_EQ(dsp.vectorCounts[0x20], 0u);
}

TEST(DspInterrupts, AllMaskedInPriorityModeStillRunsThePeripherals) {
    CountingPeripherals px;
    InterruptRig rig(&px);
    DSP& dsp = rig.dsp;
    Priorities p;
    p.table[0x20] = {0, 0};
    dsp.setInterruptPriority(p.func());
    setMask(dsp, 2);
    dsp.queueInterrupt(0x20);
    const uint64_t execs = px.execs;
    dsp.instructions = px.nextExec;
    DSP::execInterruptHook(&dsp);
    EXPECT_EQ(px.execs, execs + 1);
    EXPECT_EQ(dsp.execHook, &DSP::execInterruptHook);  // the entry still waits
}

TEST(DspInterrupts, JobsBeforeVectorsInPriorityModeOldestFirstWithout) {
    int runs = 0;
    {
        InterruptRig rig;
        DSP& dsp = rig.dsp;
        Priorities p;
        dsp.setInterruptPriority(p.func());
        const uint32_t job = dsp.registerInterruptFunc([&] { ++runs; });
        EXPECT_EQ(job, 256u);
        dsp.queueInterrupt(0x20);
        dsp.queueInterrupt(0x22);
        dsp.queueInterrupt(job);
        DSP::execInterruptHook(&dsp);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(dsp.interruptState, 0);
        EXPECT_EQ(pending(dsp), (std::vector<uint32_t>{0x20, 0x22}));
        EXPECT_EQ(dsp.execHook, &DSP::execInterruptHook);
    }
    {
        InterruptRig rig;
        DSP& dsp = rig.dsp;
        const uint32_t job = dsp.registerInterruptFunc([&] { ++runs; });
        dsp.queueInterrupt(0x20);
        dsp.queueInterrupt(job);
        DSP::execInterruptHook(&dsp);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(dsp.vectorCounts[0x20], 1u);
        DSP::restoreExecHook(&dsp);
        DSP::execInterruptHook(&dsp);
        EXPECT_EQ(runs, 2);
        // nothing else waits; the peripherals' run due now is the next turn's
        EXPECT_EQ(dsp.execHook, &DSP::execInterruptHook);
        dsp.execHook(&dsp);
        EXPECT_EQ(dsp.execHook, dsp.execPeripherals);
        EXPECT_EQ(runs, 2);
    }
}

TEST(DspInterrupts, PendingFlagStaysSetWithoutPriorityUntilSoftReset) {
    InterruptRig rig;
    DSP& dsp = rig.dsp;
    dsp.queueInterrupt(0x20);
    for (int i = 0; i < 6; ++i) dsp.exec();
    EXPECT_EQ(dsp.pendingInterruptCount(), 0u);
    EXPECT_EQ(dsp.interruptPending, 1u);
    dsp.resetSoft();
    EXPECT_EQ(dsp.interruptPending, 0u);
}

TEST(DspInterrupts, FullPendingRingRefusesAndCounts) {
    LogCapture log;
    InterruptRig rig;
    DSP& dsp = rig.dsp;
    setMask(dsp, 3);
    for (uint32_t i = 0; i < DSP::PendingRingSize; ++i) dsp.queueInterrupt(0x20 + (i & 0x1E));
    EXPECT_EQ(dsp.droppedInterruptCount(), 0u);
    dsp.queueInterrupt(0x3E);
    dsp.queueInterrupt(0x3C);
    EXPECT_EQ(dsp.pendingInterruptCount(), DSP::PendingRingSize);
    EXPECT_EQ(dsp.droppedInterruptCount(), 2u);
    EXPECT_EQ(dsp.pendingInterrupt(0), 0x20u);  // the oldest entry was not overwritten
    EXPECT_EQ(dsp.pendingInterrupt(DSP::PendingRingSize - 1), 0x20u + ((DSP::PendingRingSize - 1) & 0x1E));
    EXPECT_TRUE(log.contains("pending interrupt ring full (1024 entries), refused 00003e, 1 refused so far"));
}

TEST(DspInterrupts, InjectionFromAnotherThreadArrivesInOrder) {
    InterruptRig rig;
    DSP& dsp = rig.dsp;
    setMask(dsp, 3);
    constexpr uint32_t count = 500;
    std::thread producer([&] {
        for (uint32_t i = 0; i < count; ++i) dsp.injectInterrupt(0x20 + (i % 16) * 2);
    });
    std::vector<uint32_t> got;
    while (got.size() < count) {
        dsp.processInjectedInterrupts();
        while (dsp.pendingInterruptCount()) {
            got.push_back(dsp.pendingInterrupt(0));
            dsp.pendingInterrupts.pop();
        }
        std::this_thread::yield();
    }
    producer.join();
    ASSERT_EQ(got.size(), count);
    for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(got[i], 0x20 + (i % 16) * 2) << i;
}

TEST(DspInterrupts, PeripheralHookDrainsTheInjectionRing) {
    CountingPeripherals px;
    InterruptRig rig(&px);
    DSP& dsp = rig.dsp;
    dsp.injectInterrupt(0x22);
    dsp.instructions = px.nextExec;
    dsp.execHook(&dsp);
    EXPECT_EQ(px.execs, 1u);
    EXPECT_EQ(pending(dsp), (std::vector<uint32_t>{0x22}));
    EXPECT_EQ(dsp.execHook, &DSP::execInterruptHook);
    EXPECT_EQ(px.nextExec, dsp.instructions + px.distance);
}

TEST(DspInterrupts, RunInterruptRunsTheWholeServiceRoutine) {
    InterruptRig rig;
    DSP& dsp = rig.dsp;
    EXPECT_TRUE(dsp.runInterrupt(0x30));
    EXPECT_EQ(dsp.interruptState, 0);
    // The step after the RTI restores the hook and runs the interrupted program's next
    // instruction.
    EXPECT_EQ(executedAddresses(), (std::vector<uint32_t>{0x30, 0x400, 0x401, 0x100}));
    EXPECT_EQ(dsp.regs.pc, 0x101u);
    EXPECT_EQ(dsp.regs.a, toShifted(2));
    EXPECT_EQ(dsp.regs.sp, 0u);
}

TEST(DspInterrupts, WaitAdvancesTimeToTheNextPeripheralEvent) {
    CountingPeripherals px;
    InterruptRig rig(&px);
    DSP& dsp = rig.dsp;
    px.distance = 1000;
    px.queueOnExec = 3;
    px.queueVector = 0x20;
    dsp.instructions = 0;
    px.nextExec = 0;
    px.execs = 0;
    dsp.op_Wait();
    EXPECT_EQ(px.execs, 3u);
    EXPECT_EQ(dsp.pendingInterruptCount(), 1u);
    EXPECT_EQ(dsp.execHook, &DSP::execInterruptHook);
    // first call at 32 (nothing ahead), then two jumps of 1000
    EXPECT_EQ(dsp.instructions, 32u + 1000 + 1000);
    EXPECT_EQ(dsp.cycles, dsp.instructions);
}
}  // namespace

namespace {
// Compiled vector code of the recompiler stand-in: $20 is a fast vector, $30 jumps to a
// service routine the way translated vector-area code does (push, SR bits, state 3).
DSP* g_dsp = nullptr;
void DSP56K_HOSTCALL fastVector(DspRegs* regs, uint32_t) { regs->a = asSigned(asUnsigned(regs->a) + (1ull << 8)); }
void DSP56K_HOSTCALL longVector(DspRegs* regs, uint32_t) {
    g_dsp->registers().pushPCSR();
    regs->sr &= ~0x38C00u;
    regs->pc = 0x400;
    g_dsp->interruptState = 3;
    g_dsp->execHook = &DSP::execHookNop;
}

TEST(DspInterrupts, RecompilerEngineTellsFastFromLongByTheVectorCode) {
    InterruptRig rig;
    DSP& dsp = rig.dsp;
    g_dsp = &dsp;
    FakeRecompiler jit(dsp, rig.memory.size(MemArea_P));
    jit.table[0x20] = &fastVector;
    jit.table[0x30] = &longVector;
    dsp.setRecompiler(&jit);
    dsp.setEngine(DSP::Engine::Recompiler);
    const uint32_t modes = jit.modeChanges;

    dsp.queueInterrupt(0x20);
    dsp.execHook(&dsp);
    EXPECT_EQ(dsp.interruptState, 1);
    EXPECT_EQ(dsp.regs.pc, 0x100u);
    EXPECT_EQ(dsp.regs.a, toShifted(1));
    EXPECT_EQ(jit.modeChanges, modes);
    DSP::restoreExecHook(&dsp);

    dsp.queueInterrupt(0x30);
    dsp.execHook(&dsp);
    EXPECT_EQ(dsp.interruptState, 3);
    EXPECT_EQ(dsp.regs.pc, 0x400u);
    EXPECT_EQ(jit.modeChanges, modes + 1);  // SR changed: the mode is recomputed
    g_dsp = nullptr;
}
}  // namespace
