// A run of steps through execute (whose quiet stretches keep part of the per-instruction
// bookkeeping once per stretch) leaves every record that the diagnostics and the hosts read
// as stepping one instruction at a time leaves it: registers, memory and cycles, the
// instruction counters, the last-instruction record, the ring of recent instructions, the
// write and SP records, the fetch window and the peripheral batch.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "core/h8s/execution_counters.h"
#include "support/h8s_fixture.h"
#include "support/program_runner.h"

using namespace mcu;

namespace {

struct Bookkeeping {
    std::string digest;
    uint64_t executedDelta = 0;
    uint32_t stepCallsDelta = 0;
    std::string records;
};

std::string records(const H8S2350Emulator& m) {
    std::ostringstream o;
    o << std::hex << "count=" << m.instructionCount << " real=" << m.realInstructions
      << " total=" << m.totalInstructions << " last=" << m.lastInstrPc << "," << m.lastInstrNextPc << ","
      << unsigned(m.lastInstrSize) << "," << unsigned(m.lastInstrOpcode) << " start=" << m.instructionStartPC
      << " sp=" << m.spWrittenFlags[0] << m.spWrittenFlags[1] << " write=" << m.lastWrite.address << ","
      << m.lastWrite.value << "," << unsigned(m.lastWrite.size) << "," << m.lastWrite.valid
      << " window=" << m.fetchWindowValid << "," << m.fetchWindowLength << " recording=" << m.busTimingRecording
      << " batch=" << m.batchedCycles << "," << m.peripheralHorizon << "," << m.dmacPaceCycles
      << " ring=" << m.recentIndex << ":";
    for (const RecentInstruction& r : m.recentInstructions)
        o << " " << r.pc << "/" << r.opcode << "/" << unsigned(r.size);
    return o.str();
}

// Boots the fixture and runs `steps` instructions, in runs of the runner's size or one step
// call at a time.
Bookkeeping run(const char* fixture, uint32_t steps, bool oneAtATime) {
    testing::internal::CaptureStdout();
    auto m = vq4k_test::bootProgram(vq4k_test::h8sFixturePath(fixture, ".bin"));
    const uint64_t executedBefore = cpu_exec::counters().instructionsExecuted;
    const uint32_t stepCallsBefore = cpu_exec::counters().stepCalls;
    if (m) {
        if (oneAtATime) {
            for (uint32_t i = 0; i < steps; ++i) m->step();
        } else {
            for (uint32_t done = 0; done < steps; done += 20000) m->execute(std::min<uint32_t>(20000, steps - done));
        }
    }
    testing::internal::GetCapturedStdout();
    Bookkeeping b;
    if (!m) return b;
    b.digest = vq4k_test::machineDigest(*m);
    b.executedDelta = cpu_exec::counters().instructionsExecuted - executedBefore;
    b.stepCallsDelta = cpu_exec::counters().stepCalls - stepCallsBefore;
    b.records = records(*m);
    return b;
}

}  // namespace

TEST(RunBookkeeping, RunsLeaveWhatSingleStepsLeave) {
    // Step counts that end a run inside a quiet stretch, on a periodic step and in between.
    for (const char* fixture : {"engine_bench", "bench_spread"}) {
        for (uint32_t steps : {1u, 99u, 1000u, 123457u, 400000u}) {
            const Bookkeeping stepped = run(fixture, steps, true);
            const Bookkeeping ran = run(fixture, steps, false);
            ASSERT_FALSE(stepped.digest.empty()) << fixture;
            EXPECT_EQ(ran.digest, stepped.digest) << fixture << " after " << steps;
            EXPECT_EQ(ran.records, stepped.records) << fixture << " after " << steps;
            EXPECT_EQ(ran.executedDelta, steps) << fixture;
            EXPECT_EQ(stepped.executedDelta, steps) << fixture;
            EXPECT_EQ(ran.stepCallsDelta, steps) << fixture;
        }
    }
}
