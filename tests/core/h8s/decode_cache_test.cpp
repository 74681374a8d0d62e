// The decode cache and the fast path: stale code is never run (DRAM page stamps, flash
// command cycles), slots shared by two PCs stay correct, the inline branches, the cost in
// states, and the conditions that send an instruction to the slow path.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/h8s/decoder.h"
#include "core/h8s/h8s2350_emulator.h"
#include "core/h8s/diag/trace_settings.h"

using namespace mcu;

namespace {

class DecodeCache : public ::testing::Test {
protected:
    void SetUp() override { m = bootMachine(true); }

    static std::unique_ptr<H8S2350Emulator> bootMachine(bool quietBoot) {
        h8s_trace::setQuiet(true);
        testing::internal::CaptureStdout();
        auto machine = H8S2350Emulator::create();
        machine->reset();
        machine->setRunnerTraceFlags(false, quietBoot);
        machine->setSP24(0x17FF00);
        testing::internal::GetCapturedStdout();
        return machine;
    }
    // Flash bytes go straight into the array: no bus cycle, no invalidation.
    void flash(uint32_t at, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) m->flashChip.image[at + i] = bytes[i];
    }
    void dram(uint32_t at, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) m->writeByte(at + static_cast<uint32_t>(i), bytes[i]);
    }
    std::string stepAt(uint32_t at) {
        m->pc = at;
        testing::internal::CaptureStdout();
        m->step();
        return testing::internal::GetCapturedStdout();
    }

    std::unique_ptr<H8S2350Emulator> m;
};

TEST_F(DecodeCache, RewrittenDramCodeRunsTheNewBytes) {
    dram(0x400100, {0xF8, 0x11});  // MOV.B #0x11,R0L
    stepAt(0x400100);
    EXPECT_EQ(m->rl[0], 0x11);
    const uint32_t stamp = m->pageStamps[1];
    m->writeByte(0x400101, 0x22);  // the immediate, through the bus
    EXPECT_EQ(m->pageStamps[1], stamp + 1);
    EXPECT_EQ(m->pageStamps[0], 1u) << "the page before: an instruction there may reach into this one";
    stepAt(0x400100);
    EXPECT_EQ(m->rl[0], 0x22);
}

TEST_F(DecodeCache, WriteIntoAPageWithoutCodeChangesNoStamp) {
    dram(0x400100, {0xF8, 0x11});
    stepAt(0x400100);
    m->writeByte(0x400805, 0x99);
    for (uint32_t page = 0; page < 16; ++page) EXPECT_EQ(m->pageStamps[page], 0u) << page;
}

TEST_F(DecodeCache, FlashCommandCycleInvalidatesDecodedCode) {
    flash(0x1000, {0xF8, 0x33});
    stepAt(0x1000);
    EXPECT_EQ(m->rl[0], 0x33);
    flash(0x1000, {0xF8, 0x44});  // behind the cache's back
    stepAt(0x1000);
    EXPECT_EQ(m->rl[0], 0x33) << "the cached decode still runs: nothing told the cache";
    m->writeWord(0x0000, 0x00F0);  // a command cycle (reset to read-array)
    stepAt(0x1000);
    EXPECT_EQ(m->rl[0], 0x44);
}

TEST_F(DecodeCache, FlashCycleInvalidatesDramCodeToo) {
    dram(0x400000, {0xF8, 0x01});
    stepAt(0x400000);
    m->external[0x400001] = 0x02;  // a store that bypasses the bus
    m->writeWord(0x0000, 0x00F0);
    stepAt(0x400000);
    EXPECT_EQ(m->rl[0], 0x02);
}

TEST_F(DecodeCache, TwoPcsSharingASlotStayCorrect) {
    flash(0x001000, {0xF8, 0x0A});  // MOV.B #0x0A,R0L
    flash(0x021000, {0xF9, 0x0B});  // MOV.B #0x0B,R1L
    for (int round = 0; round < 3; ++round) {
        m->rl[0] = m->rl[1] = 0;
        stepAt(0x001000);
        stepAt(0x021000);
        EXPECT_EQ(m->rl[0], 0x0A);
        EXPECT_EQ(m->rl[1], 0x0B);
        EXPECT_EQ(m->pc, 0x021002u);
    }
}

TEST_F(DecodeCache, InlineBranchesAndTheirTargets) {
    flash(0x001000, {0x40, 0xFE});  // BRA .-0 (d:8 = -2)
    stepAt(0x001000);
    EXPECT_EQ(m->pc, 0x001000u);
    dram(0x400000, {0x58, 0x00, 0x80, 0x00});  // BRA d:16 -0x8000
    stepAt(0x400000);
    EXPECT_EQ(m->pc, 0x3F8004u);
    m->flags = h8s_flags::Z;
    flash(0x001100, {0x46, 0x10});  // BNE: not taken with Z set
    stepAt(0x001100);
    EXPECT_EQ(m->pc, 0x001102u);
    flash(0x001200, {0x58, 0x70, 0x00, 0x20});  // BEQ d:16 +0x20: taken
    stepAt(0x001200);
    EXPECT_EQ(m->pc, 0x001224u);
}

// After construction every area is 16-bit, 3-state with 3 waits: 5 extra states a fetch.
TEST_F(DecodeCache, CostIsBaseStatesPlusBusStates) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t extra;
    };
    const Case cases[] = {
        {"NOP, one fetch", {0x00, 0x00}, 5},
        {"MOV.B #imm,R0L, one fetch", {0xF8, 0x12}, 5},
        {"BRN d:16, two fetches", {0x58, 0x10, 0x00, 0x00}, 10},
        {"BRN d:8 costs two fetches", {0x41, 0x00}, 10},
    };
    uint32_t at = 0x2000;
    for (const Case& c : cases) {
        flash(at, c.bytes);
        const DecodedInstruction d = m->decodeInstruction(at);
        const uint64_t before = m->m_cycles;
        stepAt(at);
        EXPECT_EQ(m->m_cycles - before, static_cast<uint64_t>(d.cycles) + c.extra) << c.what;
        at += 0x10;
    }
}

TEST_F(DecodeCache, DataAccessesAddTheirStates) {
    // MOV.B R0L,@ER1 with ER1 in cpu_ram (area 0): a fetch and a byte write, 5 + 5 extra,
    // and the idle cycle between a read and a write that BCRH (0xD0, ICIS0 set) inserts.
    flash(0x2000, {0x68, 0x98});
    m->setERd(1, 0x100010);
    const DecodedInstruction d = m->decodeInstruction(0x2000);
    const uint64_t before = m->m_cycles;
    stepAt(0x2000);
    EXPECT_EQ(m->cpu_ram[0x10], m->rl[0]);
    EXPECT_EQ(m->m_cycles - before, static_cast<uint64_t>(d.cycles) + 11);
}

TEST_F(DecodeCache, UnusualPcsGoToTheSlowPath) {
    flash(0x0F1000, {0xF8, 0x5A});  // top 64 KB of flash: runs, through the checked path
    stepAt(0x0F1000);
    EXPECT_EQ(m->rl[0], 0x5A);
    EXPECT_EQ(m->pc, 0x0F1002u);
    EXPECT_FALSE(m->halted);

    testing::internal::CaptureStderr();
    stepAt(0x0003FE);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(m->halted);
    EXPECT_NE(err.find("[VEC-HALT] PC in vector table (0x0003FE) not executable! Halting."), std::string::npos);
}

TEST_F(DecodeCache, SlowPathPcsAreNeverKept) {
    // Were the top of flash kept, the rewrite behind the cache's back would go unseen, and a
    // later step at that PC would skip the slow path's checks.
    flash(0x0F1000, {0xF8, 0x5A});
    stepAt(0x0F1000);
    flash(0x0F1000, {0xF8, 0x6B});
    stepAt(0x0F1000);
    EXPECT_EQ(m->rl[0], 0x6B);
}

TEST_F(DecodeCache, ReadHookInstalledBetweenRunsSeesTheFetches) {
    flash(0x001000, {0xF8, 0x01, 0x0A, 0x08, 0x40, 0xFC});  // MOV.B #1,R0L; loop: INC.B R0L; BRA loop
    m->pc = 0x001000;
    m->execute(50);
    const uint8_t afterFirstRun = m->rl[0];
    uint32_t reads = 0;
    m->read8Hook = [&reads](uint32_t, uint8_t&) {
        ++reads;
        return false;
    };
    m->execute(50);
    m->read8Hook = nullptr;
    EXPECT_GT(reads, 0u) << "a cached run would fetch nothing through the bus";
    EXPECT_EQ(static_cast<uint8_t>(m->rl[0] - afterFirstRun), 25) << "the loop ran on, one INC per two steps";
}

TEST_F(DecodeCache, OddPcHaltsAfterTheInstruction) {
    flash(0x001001, {0xF8, 0x01});
    testing::internal::CaptureStderr();
    stepAt(0x001001);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(m->halted);
    EXPECT_EQ(m->pc, 0x001003u);
    EXPECT_NE(err.find("[ODD-PC] PC=0x001001"), std::string::npos) << err;
}

TEST_F(DecodeCache, HaltedStepChangesNothing) {
    m->halted = true;
    const uint32_t count = m->instructionCount;
    stepAt(0x001000);
    EXPECT_EQ(m->instructionCount, count);
    EXPECT_EQ(m->pc, 0x001000u);
}

TEST_F(DecodeCache, ExecuteStopsAfterTheHaltingStep) {
    flash(0x003000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    m->pc = 0x003000;
    testing::internal::CaptureStdout();
    m->execute(0);
    EXPECT_EQ(m->pc, 0x003000u);
    m->execute(2);
    EXPECT_EQ(m->pc, 0x003004u);
    m->pc = 0x000200;  // the vector table halts the CPU
    testing::internal::CaptureStderr();
    m->execute(10);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(m->halted);
    EXPECT_EQ(m->pc, 0x000200u);
}

// Slow-path selection by the runner configuration: a clear quiet-boot flag runs every
// instruction through the checked path, which shows each raw fetch; with the flag set the
// fast path runs and prints nothing.
TEST(DecodeCachePaths, QuietBootFlagSelectsTheFastPath) {
    for (const bool quietBoot : {true, false}) {
        h8s_trace::setQuiet(true);
        testing::internal::CaptureStdout();
        auto m = H8S2350Emulator::create();
        m->reset();
        m->setRunnerTraceFlags(false, quietBoot);
        m->flashChip.image[0x1000] = 0xF8;
        m->flashChip.image[0x1001] = 0x77;
        testing::internal::GetCapturedStdout();
        m->pc = 0x1000;
        testing::internal::CaptureStdout();
        m->step();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(m->rl[0], 0x77);
        const bool rawFetchShown = out.find("[RAW-FETCH] PC=0x001000 RAW16=0xF877") != std::string::npos;
        EXPECT_EQ(rawFetchShown, !quietBoot) << (quietBoot ? "fast path" : "slow path") << ": " << out;
    }
}

TEST(DecodeCachePaths, TraceCpuAlwaysTakesTheSlowPathAndPrintsEachInstruction) {
    h8s_trace::setQuiet(true);
    testing::internal::CaptureStdout();
    auto m = H8S2350Emulator::create();
    m->reset();
    m->setRunnerTraceFlags(true, false);
    m->flashChip.image[0x1000] = 0x00;
    m->flashChip.image[0x1001] = 0x00;
    testing::internal::GetCapturedStdout();
    m->pc = 0x1000;
    testing::internal::CaptureStdout();
    m->step();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("PC: 0x1000 insn: "), std::string::npos) << out;
}

}  // namespace
