// Interrupts raised by the DSP's own peripherals while compiled code runs: the recompiler takes
// each one at the instruction at which the interpreter takes it, with the same SR pushed, and the
// program computes the same. The program is the tone program's octave loop (a compare, then the
// branch that reads its flags) under timer 0's compare interrupt; its period is swept so that the
// interrupt falls at every instruction boundary of the loop's blocks, between the compare and the
// branch among them.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "dsp56k/core/dsp.h"
#include "tests/dsp56k/jit/esai_dsp.h"
#include "tests/dsp56k/jit/jit_harness.h"
#include "tests/dsp56k/lod_file.h"

using namespace dsp56k;

namespace {
struct TimerDsp : test::EsaiDsp {
    std::vector<DSP::InterruptTaken> taken;

    // fast: the program's word at X:$31, which asks it for a fast interrupt instead of a long one
    TimerDsp(bool recompiled, TWord period, const char* program = "jit_octave_timer", TWord fast = 0)
        : test::EsaiDsp(recompiled, [](Jit& j) {
              // as the machine sets its recompiler up
              j.applyEnvironmentSwitches();
              j.settings().dynamicPeripheralAccess = 1;
          }) {
        EXPECT_TRUE(test::loadLodFile(memory, test::dspFixturePath(program)));
        memory.set(MemArea_X, 0x30, period);
        memory.set(MemArea_X, 0x31, fast);
        dsp.setPC(0);
        dsp.interruptObserver = [this](const DSP::InterruptTaken& t) { taken.push_back(t); };
    }

    // Runs to the cycle target in the slices the machine's runs have (up to the next half frame).
    void run(uint64_t target) {
        while (dsp.cycles < target) dsp.execUntil(std::min<uint64_t>(target, dsp.cycles + 1024));
    }
};

std::string hex(uint64_t v) {
    std::stringstream s;
    s << "$" << std::hex << std::uppercase << v;
    return s.str();
}

// The first difference between the two runs, "" when there is none.
std::string firstDifference(TimerDsp& ref, TimerDsp& rec) {
    std::stringstream s;
    const size_t n = std::min(ref.taken.size(), rec.taken.size());
    for (size_t i = 0; i < n; ++i) {
        const DSP::InterruptTaken &a = ref.taken[i], &b = rec.taken[i];
        if (a.pc == b.pc && a.cycles == b.cycles && a.instructions == b.instructions && a.pushedSr == b.pushedSr &&
            a.pushedPc == b.pushedPc && a.isLong == b.isLong)
            continue;
        s << "interrupt " << i << ": interpreter at P:" << hex(a.pc) << " cycle " << a.cycles << " pushed SR "
          << hex(a.pushedSr) << ", recompiler at P:" << hex(b.pc) << " cycle " << b.cycles << " pushed SR "
          << hex(b.pushedSr);
        return s.str();
    }
    if (ref.taken.size() != rec.taken.size())
        return "interrupts taken: interpreter " + std::to_string(ref.taken.size()) + ", recompiler " +
               std::to_string(rec.taken.size());
    for (TWord a = 0x1000; a < 0x3000; ++a)
        if (ref.memory.get(MemArea_X, a) != rec.memory.get(MemArea_X, a))
            return "the log differs at X:" + hex(a) + ": interpreter " + hex(ref.memory.get(MemArea_X, a)) +
                   ", recompiler " + hex(rec.memory.get(MemArea_X, a));
    ref.dsp.flushLazyCcr();
    rec.dsp.flushLazyCcr();
    const std::string regs = test::JitHarness::registerDifferences(ref.dsp, rec.dsp);
    if (!regs.empty()) return "registers:\n" + regs;
    return {};
}
}  // namespace

// 101 timer periods of 40 to 240 cycles: each pass of the loop is hit at other instructions.
TEST(JitInterrupts, TakenAtTheInterpretersInstructionWithItsFlags) {
    test::QuietLog quiet;
    constexpr uint64_t runCycles = 60000;
    int differing = 0;
    std::string first;
    for (TWord period = 20; period <= 120; ++period) {
        TimerDsp ref(false, period), rec(true, period);
        ref.run(runCycles);
        rec.run(runCycles);
        ASSERT_FALSE(rec.jit->failed()) << rec.jit->lastFailure();
        ASSERT_GT(ref.taken.size(), 200u);
        const std::string d = firstDifference(ref, rec);
        if (d.empty()) continue;
        ++differing;
        if (first.empty()) first = "timer period " + std::to_string(period) + ": " + d;
    }
    EXPECT_EQ(differing, 0) << "of 101 timer periods; the first:\n" << first;
}

// A DO loop's body of four MACs under timer 0's interrupt, fast and long, at periods that land
// it on every instruction of the body: the program computes what the interpreter computes, and
// the body stays one block (the block of a loop body runs its passes in one host loop; coming
// back from an interrupt into the middle of the body must not split it).
TEST(JitInterrupts, ComingBackIntoALoopBodyKeepsItsBlockWhole) {
    test::QuietLog quiet;
    constexpr uint64_t runCycles = 40000;
    for (TWord fast : {0u, 1u}) {
        for (TWord period = 41; period <= 61; ++period) {
            SCOPED_TRACE(std::string(fast ? "fast" : "long") + " interrupts, timer period " + std::to_string(period));
            TimerDsp ref(false, period, "jit_loop_timer", fast), rec(true, period, "jit_loop_timer", fast);
            ref.run(runCycles);
            rec.run(runCycles);
            ASSERT_FALSE(rec.jit->failed()) << rec.jit->lastFailure();
            ASSERT_GT(ref.dsp.regs.r[2], 200u);
            EXPECT_EQ(firstDifference(ref, rec), "");
            // the body: the four MACs after the DO
            TWord body = 0x100;
            while (body < 0x200 && rec.memory.get(MemArea_P, body) != 0xF598DA) ++body;
            ASSERT_LT(body, 0x200u);
            const JitBlockRuntimeData* b = rec.jit->currentChain()->blockAt(body + 3);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->info.pc, body) << "the body's last instruction is in a block of its own";
            // the interrupts came back into it: there it went on in tails of the block, and
            // where they fell inside it, its form with exits ran to there: no instruction of it
            // ran in the interpreter
            EXPECT_GT(rec.jit->currentChain()->tailCount(), 0u);
            EXPECT_EQ(rec.jit->steppedInstructions(), 0u);
        }
    }
}
