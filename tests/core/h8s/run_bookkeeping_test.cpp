// A run of steps through execute (whose quiet stretches keep part of the per-instruction
// bookkeeping once per stretch) leaves every record that the diagnostics and the hosts read
// as stepping one instruction at a time leaves it: registers, memory and cycles, the
// instruction counters, the last-instruction record, the ring of recent instructions, the
// write and SP records, the fetch window and the peripheral batch; and the SP-underflow notice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/h8s/diag/vector_tracker.h"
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

// Runs `steps` instructions one step call at a time, or in runs of at most `runLength`.
void runSteps(H8S2350Emulator& m, uint32_t steps, bool oneAtATime, uint32_t runLength = 20000) {
    if (oneAtATime) {
        for (uint32_t i = 0; i < steps; ++i) m.step();
    } else {
        for (uint32_t done = 0; done < steps; done += runLength) m.execute(std::min(runLength, steps - done));
    }
}

// Boots the fixture and runs `steps` instructions, in runs of the runner's size or one step
// call at a time.
Bookkeeping run(const char* fixture, uint32_t steps, bool oneAtATime) {
    testing::internal::CaptureStdout();
    auto m = vq4k_test::bootProgram(vq4k_test::h8sFixturePath(fixture, ".bin"));
    const uint64_t executedBefore = cpu_exec::counters().instructionsExecuted;
    const uint32_t stepCallsBefore = cpu_exec::counters().stepCalls;
    if (m) runSteps(*m, steps, oneAtATime);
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

namespace {

// A machine with `code` in flash at 0x1000, run once through with SP in place (so that the
// decode cache holds it), then PC back there and ER0 and ER1 as given.
std::unique_ptr<H8S2350Emulator> codeMachine(const std::vector<uint8_t>& code, uint32_t er0, uint32_t er1) {
    testing::internal::CaptureStdout();
    auto m = H8S2350Emulator::create();
    m->reset();
    m->setRunnerTraceFlags(false, true);
    for (size_t i = 0; i < code.size(); ++i) m->flashChip.image[0x1000 + i] = code[i];
    m->setSP24(0x17FF00);
    m->setERd(0, 0x17FF00);
    m->setERd(1, 0x17FF00);
    m->pc = 0x1000;
    for (size_t i = 0; i < code.size() / 2; ++i) m->step();
    m->setSP24(0x17FF00);
    m->setERd(0, er0);
    m->setERd(1, er1);
    m->pc = 0x1000;
    testing::internal::GetCapturedStdout();
    return m;
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// The SP-underflow notice of a run names the instruction that first starts with SP above the
// stack base, once, as single steps do: here cached code moves SP there with register moves
// (no bus access, so that the run takes them in its lean form) and on inside the range.
TEST(RunBookkeeping, SpUnderflowNoticeOnceAtTheFirstInstructionThatFindsIt) {
    const std::vector<uint8_t> code = {
        0x00, 0x00,  // 1000 NOP
        0x00, 0x00,  // 1002 NOP
        0x0F, 0x87,  // 1004 MOV.L ER0,ER7   (SP above the base)
        0x00, 0x00,  // 1006 NOP             <- the notice names this one
        0x0F, 0x97,  // 1008 MOV.L ER1,ER7   (still above: no second notice)
        0x00, 0x00,  // 100A NOP
        0x0F, 0xF0,  // 100C MOV.L ER7,ER0
        0x40, 0xFE,  // 100E BRA 100E
    };
    const uint32_t kSteps = 40;
    std::string outputs[2], states[2];
    for (int mode = 0; mode < 2; ++mode) {
        auto m = codeMachine(code, 0x00FFFD00, 0x00FFFE00);
        ASSERT_TRUE(m->plainFastRun());
        testing::internal::CaptureStdout();
        runSteps(*m, kSteps, mode == 0, kSteps);
        outputs[mode] = testing::internal::GetCapturedStdout();
        states[mode] = vq4k_test::machineDigest(*m) + " " + records(*m);
        EXPECT_EQ(m->pc, 0x100Eu);
        EXPECT_EQ(m->er[0], 0x00FFFE00u);
    }
    EXPECT_EQ(states[1], states[0]);
    for (const std::string& out : outputs) {
        EXPECT_EQ(occurrences(out, "[SP-UNDERFLOW]"), 1u) << out;
        EXPECT_NE(out.find("[SP-UNDERFLOW] SP=0xFFFD00 is 256 bytes ABOVE"), std::string::npos) << out;
        EXPECT_NE(out.find("at PC=0x001006."), std::string::npos) << out;
    }
}

// Flash code the decode cache holds, reprogrammed by a run of DRAM code that then jumps to
// it: the run takes the new bytes, as single steps do (the flash cycles end every run of
// instructions without bus access, and what a cache hit compares is read again).
TEST(RunBookkeeping, RunsTakeFlashCodeReprogrammedWhileItIsCached) {
    const std::vector<uint8_t> dramCode = {
        0x79, 0x01, 0x00, 0xAA,  // MOV.W #0x00AA,R1
        0x6B, 0x81, 0x0A, 0xAA,  // MOV.W R1,@0x0AAA    first unlock cycle
        0x79, 0x01, 0x00, 0x55,  // MOV.W #0x0055,R1
        0x6B, 0x81, 0x05, 0x54,  // MOV.W R1,@0x0554    second unlock cycle
        0x79, 0x01, 0x00, 0xA0,  // MOV.W #0x00A0,R1
        0x6B, 0x81, 0x0A, 0xAA,  // MOV.W R1,@0x0AAA    program
        0x79, 0x01, 0xF8, 0x0F,  // MOV.W #0xF80F,R1
        0x6B, 0x81, 0x10, 0x00,  // MOV.W R1,@0x1000    the new word: MOV.B #0x0F,R0L
        0x5A, 0x00, 0x10, 0x00,  // JMP @0x001000
    };
    const uint32_t kSteps = 60;
    std::string states[2];
    for (int mode = 0; mode < 2; ++mode) {
        // MOV.B #0xFF,R0L; NOP; BRA back to the MOV.B, run from the cache before the DRAM code.
        auto m = codeMachine({0xF8, 0xFF, 0x00, 0x00, 0x40, 0xFA}, 0, 0);
        for (size_t i = 0; i < dramCode.size(); ++i) m->writeByte(0x400000 + static_cast<uint32_t>(i), dramCode[i]);
        m->pc = 0x400000;
        ASSERT_TRUE(m->plainFastRun());
        testing::internal::CaptureStdout();
        runSteps(*m, kSteps, mode == 0, kSteps);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(m->flashChip.image[0x1001], 0x0F);
        EXPECT_EQ(m->rl[0], 0x0F) << (mode ? "run" : "single steps");
        states[mode] = vq4k_test::machineDigest(*m) + " " + records(*m);
    }
    EXPECT_EQ(states[1], states[0]);
}

// Stretches of register-only instructions under a timer interrupt every 997 states: the
// batching horizon and the interrupt acceptances fall inside them, and ER7 moves within
// them. Runs of the runner's size and of an odd size leave every record as single steps do,
// and the handler has run.
TEST(RunBookkeeping, RunsAcrossTheHorizonAndInterruptsLeaveWhatSingleStepsLeave) {
    for (uint32_t steps : {7u, 613u, 5003u, 40009u, 150001u}) {
        std::string states[3];
        uint32_t counted[3] = {};
        for (int mode = 0; mode < 3; ++mode) {
            testing::internal::CaptureStdout();
            auto m = vq4k_test::bootProgram(vq4k_test::h8sFixturePath("engine_run_irq", ".bin"));
            if (m) runSteps(*m, steps, mode == 0, mode == 1 ? 20000 : 777);
            testing::internal::GetCapturedStdout();
            ASSERT_TRUE(m);
            EXPECT_TRUE(mode == 0 || m->plainFastRun());
            states[mode] = vq4k_test::machineDigest(*m) + " " + records(*m);
            counted[mode] = m->readLong(0x100000);
        }
        EXPECT_EQ(states[1], states[0]) << "after " << steps;
        EXPECT_EQ(states[2], states[0]) << "after " << steps;
        EXPECT_EQ(counted[1], counted[0]);
        if (steps > 40000) {
            EXPECT_GT(counted[0], 50u) << "the timer interrupt was taken";
        }
    }
}

// Loops of register forms bound in their trusted form (each run taken as a whole and the runs
// chained at their Bcc), with ER7 moved in the middle of a run (by ADDS, once above the stack
// base), written with the value it holds (MOV.L ER7,ER7, which marks SP written), and left
// alone: every record, the ring and the window are as single steps leave them, after step
// counts that end inside a run, at its Bcc and between runs; the SP-underflow notice is the
// same.
TEST(RunBookkeeping, RunsOfTrustedFormsLeaveWhatSingleStepsLeave) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
    };
    const Case cases[] = {
        {"ER7 moved inside a run",
         {
             0x8A, 0x01,  // 1000 ADD.B #1,R2L
             0x11, 0x33,  // 1002 SHLR.L ER3
             0x0B, 0x97,  // 1004 ADDS #4,ER7      (the run ends after it)
             0x19, 0x45,  // 1006 SUB.W R4,R5
             0xAA, 0x00,  // 1008 CMP.B #0,R2L
             0x46, 0xF4,  // 100A BNE 1000
             0x40, 0xF2,  // 100C BRA 1000
         }},
        {"ER7 written with its own value",
         {
             0x0F, 0xF7,  // 1000 MOV.L ER7,ER7
             0x8A, 0xFF,  // 1002 ADD.B #-1,R2L
             0x0F, 0x93,  // 1004 MOV.L ER1,ER3
             0x46, 0xF8,  // 1006 BNE 1000
             0x0F, 0xA4,  // 1008 MOV.L ER2,ER4
             0x40, 0xF4,  // 100A BRA 1000
         }},
        {"ER7 left alone",
         {
             0x0A, 0x0A,  // 1000 INC.B R2L
             0x79, 0x13, 0x12, 0x34,  // 1002 ADD.W #0x1234,R3
             0x17, 0x34,  // 1006 NOT.L ER4
             0x1F, 0xB4,  // 1008 CMP.L ER3,ER4
             0x47, 0xF4,  // 100A BEQ 1000
             0x12, 0x33,  // 100C ROTXL.L ER3
             0x58, 0x60, 0xFF, 0xEE,  // 100E BNE 1000 (d:16)
             0x40, 0xEC,              // 1012 BRA 1000
         }},
    };
    for (const Case& c : cases) {
        for (uint32_t steps : {1u, 2u, 3u, 5u, 17u, 64u, 1001u, 4099u}) {
            std::string outputs[2], states[2];
            for (int mode = 0; mode < 2; ++mode) {
                auto m = codeMachine(c.code, 0x00FFFD00, 0x00012345);
                ASSERT_TRUE(m->plainFastRun());
                m->setSP24(0xFFFBF0);
                testing::internal::CaptureStdout();
                runSteps(*m, steps, mode == 0, steps);
                outputs[mode] = testing::internal::GetCapturedStdout();
                states[mode] = vq4k_test::machineDigest(*m) + " " + records(*m);
            }
            EXPECT_EQ(states[1], states[0]) << c.name << " after " << steps;
            EXPECT_EQ(outputs[1], outputs[0]) << c.name << " after " << steps;
        }
    }
}

// The vector tracker looks after the first step of a run (and after every hundredth from
// there), whether the steps run as a quiet stretch or one at a time: a table of sixteen handler
// addresses that the host stored (two immediate scans leave four writes pending) becomes VBR
// after the run's first step, with the run's instructions left as they are.
TEST(RunBookkeeping, TheVectorTrackerLooksAfterTheFirstStepInEveryMode) {
    for (const bool plain : {true, false}) {
        for (uint32_t steps : {1u, 100u, 250u}) {
            auto m = codeMachine({0x0A, 0x0A, 0x40, 0xFC}, 0, 0);  // INC.B R2L; BRA back
            m->setRunnerTraceFlags(false, plain);
            testing::internal::CaptureStdout();
            for (uint32_t i = 0; i < 16; ++i) m->writeLong(0xFFF81800u + 4 * i, 0x000800 + 0x10 * i);
            const bool foundBefore = m->vectorTracker->found();
            const uint32_t r2lBefore = m->er[2] & 0xFF;
            m->execute(steps);
            const std::string out = testing::internal::GetCapturedStdout();
            ASSERT_EQ(m->plainFastRun(), plain);
            EXPECT_FALSE(foundBefore);
            EXPECT_TRUE(m->vectorTracker->found()) << (plain ? "quiet " : "stepped ") << steps;
            EXPECT_EQ(m->getVBR(), 0xF81800u);
            EXPECT_EQ(m->er[2] & 0xFF, (r2lBefore + (steps + 1) / 2) & 0xFF) << steps;
        }
    }
}

// Register runs right after a data access: after a store, and after a read from another area
// (which, with ICIS1 set, puts an idle cycle before the next fetch), with ICIS1 as reset
// leaves it and cleared. The runs cost the fetch after the access as single steps do, and
// leave the bus state for the next access as they leave it.
TEST(RunBookkeeping, RunsAfterADataAccessCostTheirFetchAsSingleSteps) {
    const std::vector<uint8_t> code = {
        0x01, 0x00, 0x6B, 0xA1, 0x00, 0x10, 0x00, 0x00,  // 1000 MOV.L ER1,@0x100000:32
        0x0A, 0x0A,                                      // 1008 INC.B R2L
        0x17, 0x34,                                      // 100A NOT.L ER4
        0x6A, 0x28, 0x00, 0x20, 0x00, 0x00,              // 100C MOV.B @0x200000:32,R0L (area 1)
        0x0A, 0x0B,                                      // 1012 INC.B R3L
        0x1F, 0xB4,                                      // 1014 CMP.L ER3,ER4
        0x46, 0xE8,                                      // 1016 BNE 1000
        0x40, 0xE6,                                      // 1018 BRA 1000
    };
    for (const bool icis1 : {true, false}) {
        for (uint32_t steps : {1u, 2u, 3u, 4u, 9u, 700u, 4099u}) {
            std::string states[2];
            for (int mode = 0; mode < 2; ++mode) {
                auto m = codeMachine(code, 0, 0x00012345);
                ASSERT_TRUE(m->plainFastRun());
                const uint8_t bcrh = m->busControl[4];
                ASSERT_TRUE(bcrh & 0x80);  // ICIS1 set at reset
                if (!icis1) m->busControl[4] = static_cast<uint8_t>(bcrh & ~0x80);
                testing::internal::CaptureStdout();
                runSteps(*m, steps, mode == 0, steps);
                testing::internal::GetCapturedStdout();
                states[mode] = vq4k_test::machineDigest(*m) + " " + records(*m) +
                               " bus=" + std::to_string(m->prevAccessRead) + std::to_string(m->lastArea) + "," +
                               std::to_string(m->sequentialFetchArea) + "," + std::to_string(m->m_cycles);
            }
            EXPECT_EQ(states[1], states[0]) << (icis1 ? "ICIS1 set" : "ICIS1 clear") << " after " << steps;
        }
    }
}

// A page that becomes pending during a run (here a board write hook on the code's byte store
// stores a table of sixteen handler addresses through the bus, leaving four writes pending)
// is scanned after the step after which the tracker looks next, in a quiet stretch as in
// single steps: not yet after 100 steps, found after 150.
TEST(RunBookkeeping, APagePendingDuringARunIsScannedWhereTheTrackerLooksNext) {
    const std::vector<uint8_t> code = {
        0x0A, 0x0A,                          // 1000 INC.B R2L
        0x0A, 0x0A,                          // 1002 INC.B R2L
        0x6A, 0xA8, 0x00, 0x60, 0x00, 0x00,  // 1004 MOV.B R0L,@0x600000:32 (the hooked store)
        0x0A, 0x0B,                          // 100A INC.B R3L
        0x40, 0xFC,                          // 100C BRA 100A
    };
    for (const bool plain : {true, false}) {
        for (const uint32_t steps : {100u, 150u}) {
            auto m = codeMachine(code, 0, 0);
            m->setRunnerTraceFlags(false, plain);
            H8S2350Emulator* const machine = m.get();
            // The board keeps the table's bytes in the on-chip RAM (the hook takes every byte write).
            m->write8Hook = [machine](uint32_t address, uint8_t value) {
                const uint32_t onchip = (address & 0xFFFFFF) - H8S2350Emulator::kOnchipRamBase;
                if (onchip < H8S2350Emulator::kOnchipRamWindow) machine->onchip_ram[onchip] = value;
                if (address != 0x600000) return;
                for (uint32_t i = 0; i < 16; ++i) machine->writeLong(0xFFF81800u + 4 * i, 0x000800 + 0x10 * i);
            };
            const uint32_t r3lBefore = m->er[3] & 0xFF;
            testing::internal::CaptureStdout();
            ASSERT_EQ(m->plainFastRun(), plain);
            m->execute(steps);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(m->vectorTracker->found(), steps == 150u) << (plain ? "quiet " : "stepped ") << steps;
            EXPECT_EQ(m->er[3] & 0xFF, (r3lBefore + (steps - 3 + 1) / 2) & 0xFF) << steps;
        }
    }
}

// A store that a board hook takes (here one that halts the CPU on its third store) is not one
// made in one go: the run stops where single steps stop, with the same instructions run.
TEST(RunBookkeeping, AHookedStoreEndsTheRunAsASingleStepEndsIt) {
    const std::vector<uint8_t> code = {
        0x01, 0x00, 0x6B, 0xA1, 0x00, 0x10, 0x00, 0x00,  // 1000 MOV.L ER1,@0x100000:32
        0x0A, 0x0A,                                      // 1008 INC.B R2L
        0x0A, 0x0A,                                      // 100A INC.B R2L
        0x40, 0xF2,                                      // 100C BRA 1000
    };
    std::string states[2];
    for (int mode = 0; mode < 2; ++mode) {
        auto m = codeMachine(code, 0, 0x00012345);
        m->setRunnerTraceFlags(false, mode == 0);
        H8S2350Emulator* const machine = m.get();
        int stores = 0;
        m->write8Hook = [machine, &stores](uint32_t address, uint8_t) {
            if (address == 0x100000 && ++stores == 3) machine->halted = true;
        };
        testing::internal::CaptureStdout();
        ASSERT_EQ(m->plainFastRun(), mode == 0);
        m->execute(100);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(m->halted);
        states[mode] = vq4k_test::machineDigest(*m) + " " + records(*m);
    }
    EXPECT_EQ(states[0], states[1]);
}

// A branch with an odd displacement at the end of a run that a chain reached (a Bcc d:8 and a
// Bcc d:16, each in a loop of three chained runs) lands one byte past the start of the next
// run, where no instruction starts: the run is not taken there. The CPU halts at the odd PC
// with the odd-PC report, in a run through execute as in single steps, with every record,
// register and line the same.
TEST(RunBookkeeping, AnOddBranchTargetInAChainHaltsAsSingleStepsHalt) {
    struct Variant {
        const char* name;
        uint8_t select;          // the byte that chooses the loop
        const char* branch;      // the branch's symbol
        uint32_t branchLength;   // its length
    };
    const Variant variants[] = {{"Bcc d:8", 0, "_odd_branch8", 2}, {"Bcc d:16", 1, "_odd_branch16", 4}};
    constexpr uint32_t kSteps = 4000;  // more than the forty passes take
    {
        // The step loop's first step in the process prints one-time lines: taken here.
        testing::internal::CaptureStdout();
        auto m = vq4k_test::bootProgram(vq4k_test::h8sFixturePath("engine_odd_branch", ".bin"));
        if (m) m->step();
        testing::internal::GetCapturedStdout();
    }
    for (const Variant& v : variants) {
        const auto branch = vq4k_test::symbolFromListing("engine_odd_branch", v.branch);
        ASSERT_TRUE(branch) << v.name;
        const uint32_t oddTarget = *branch + v.branchLength + 1;
        std::string outputs[2], states[2];
        for (int mode = 0; mode < 2; ++mode) {
            testing::internal::CaptureStdout();
            auto m = vq4k_test::bootProgram(vq4k_test::h8sFixturePath("engine_odd_branch", ".bin"));
            ASSERT_TRUE(m);
            m->writeByte(0x17F000, v.select);  // the loop's choice, read at the start
            ASSERT_TRUE(m->plainFastRun());
            testing::internal::GetCapturedStdout();
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            if (mode == 0) {
                for (uint32_t i = 0; i < kSteps && !m->halted; ++i) m->step();
            } else {
                m->execute(kSteps);  // ends where the CPU halts
            }
            outputs[mode] = testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
            EXPECT_TRUE(m->halted) << v.name << (mode ? ", run" : ", single steps");
            EXPECT_EQ(m->pc, oddTarget + 2) << v.name << ": halted past the instruction read at the odd PC";
            states[mode] = vq4k_test::machineDigest(*m) + " " + records(*m);
        }
        char odd[32];
        std::snprintf(odd, sizeof odd, "[ODD-PC] PC=0x%06X", oddTarget);
        EXPECT_NE(outputs[0].find(odd), std::string::npos) << v.name << "\n" << outputs[0];
        EXPECT_EQ(states[1], states[0]) << v.name;
        EXPECT_EQ(outputs[1], outputs[0]) << v.name;
    }
}
