// Keeping the DSP in step with the MCU: MCU cycles turned into DSP cycles at the core clock
// (EXTAL, or the PLL from PCTL), the 48 kHz sample boundaries of MCU time, the lazy hold
// of batches inside one sample period once the PLL runs, time in reset not owed, the DSP
// thread with its job ring, and a DSP engine that fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <thread>

#include "tests/support/dsp_link_fixture.h"

namespace {

using namespace vq4k_test;

constexpr uint32_t kClock = 10000000;
constexpr uint32_t kPctlPll = 0x04001F;  // EXTAL x 32 / 2: 98.304 MHz

// IRQB edge-triggered and enabled (IBL 3, IBT): every fallback boundary queues it.
void enableIrqb(BuiltLink& b) { b.dsp().setIPRC(0x38); }

TEST(DspSync, TenMillionMcuCyclesAreOneSecondOfDspTimeAnd48000SampleBoundaries) {
    std::mt19937 random(7);
    for (int split = 0; split < 2; ++split) {
        BuiltLink b;
        b.release();
        enableIrqb(b);
        const uint64_t target0 = b.link->dspCycleTarget();
        uint64_t left = kClock;
        while (left > 0) {
            const uint32_t n =
                static_cast<uint32_t>(std::min<uint64_t>(left, split == 0 ? random() % 3 + 1 : random() % 5000 + 1));
            b.link->submit(n, kClock);
            left -= n;
        }
        EXPECT_EQ(b.link->dspCycleTarget() - target0, 3072000u);
        EXPECT_EQ(b.link->counters().irqbEdges, 48000u) << "no frame sync: IRQB follows MCU time";
        EXPECT_GE(b.dsp().cycles, b.link->dspCycleTarget());
        EXPECT_EQ(b.link->counters().totalMcuCycles, kClock);
    }
}

TEST(DspSync, ThePllSetsTheCoreClockAndTheLinkBecomesLazy) {
    BuiltLink b;
    b.release();
    EXPECT_EQ(b.link->coreClockHz(), 3072000u);
    EXPECT_FALSE(b.link->isLazy());
    EXPECT_FALSE(b.link->catchUp().lazy);
    b.px().getSampleClock().setPCTL(kPctlPll);
    EXPECT_EQ(b.link->coreClockHz(), 98304000u);
    const uint64_t t0 = b.link->dspCycleTarget();
    b.link->submit(10000, kClock);
    EXPECT_EQ(b.link->dspCycleTarget() - t0, 98304u);
    EXPECT_TRUE(b.link->isLazy());
    // A release from reset withdraws it and switches the PLL off.
    b.output += b.captured([&] {
        b.link->setReset(false);
        b.link->setReset(true);
    });
    EXPECT_FALSE(b.link->isLazy());
    EXPECT_EQ(b.px().getSampleClock().getPCTL(), 0u);
    EXPECT_EQ(b.link->coreClockHz(), 3072000u);
}

TEST(DspSync, WhileLazyBatchesInsideOneSamplePeriodAreHeldBack) {
    BuiltLink b;
    b.release();
    b.px().getSampleClock().setPCTL(kPctlPll);
    b.link->submit(1, kClock);
    ASSERT_TRUE(b.link->isLazy());
    // Bring the phase to 0: 625 cycles are three sample periods exactly.
    while (b.link->currentSamplePhase() != 0) b.link->submit(1, kClock);
    const uint64_t mcu0 = b.link->counters().totalMcuCycles;
    b.link->advance(100, kClock);  // 4,800,000 < 10,000,000: held
    b.link->advance(100, kClock);  // 9,600,000: held
    EXPECT_EQ(b.link->pendingCycles(), 200u);
    EXPECT_EQ(b.link->counters().totalMcuCycles, mcu0);
    EXPECT_EQ(b.link->cyclesToNextSample(), 9u);  // (10,000,000 - 9,600,000 + 47,999) / 48,000
    EXPECT_EQ(b.link->catchUp().mcuCycles, 9u);
    b.link->advance(100, kClock);  // crosses the boundary: the 200 held back, then the 100
    EXPECT_EQ(b.link->pendingCycles(), 0u);
    EXPECT_EQ(b.link->counters().totalMcuCycles, mcu0 + 300);
    EXPECT_EQ(b.link->counters().pendingFlushes, 1u);
    // sync hands over whatever is held back.
    b.link->advance(50, kClock);
    EXPECT_EQ(b.link->pendingCycles(), 50u);
    b.link->sync();
    EXPECT_EQ(b.link->pendingCycles(), 0u);
    EXPECT_EQ(b.link->counters().totalMcuCycles, mcu0 + 350);
}

TEST(DspSync, TheLazySwitchOffHandsEveryBatchOverAtOnce) {
    ::setenv("VQ4K_DSPLAZY", "offline", 1);  // any value beginning with "of"
    BuiltLink b;
    ::unsetenv("VQ4K_DSPLAZY");
    b.release();
    b.px().getSampleClock().setPCTL(kPctlPll);
    b.link->submit(1, kClock);
    ASSERT_TRUE(b.link->isLazy());
    b.link->advance(10, kClock);
    EXPECT_EQ(b.link->pendingCycles(), 0u);
}

TEST(DspSync, TimeInResetIsNotOwedAfterTheRelease) {
    BuiltLink b;
    b.link->submit(1000000, kClock);  // held in reset since construction
    EXPECT_EQ(b.dsp().cycles, 0u);
    EXPECT_EQ(b.link->dspCycleTarget(), 0u);
    b.release();
    b.link->submit(1000000, kClock);
    EXPECT_GE(b.dsp().cycles, 307200u);
    EXPECT_LT(b.dsp().cycles, 307210u) << "one tenth of a second at EXTAL, not two";
    // Held again: the DSP stops where it is.
    b.output += b.captured([&] { b.link->setReset(false); });
    const uint64_t stopped = b.dsp().cycles;
    b.link->submit(1000000, kClock);
    EXPECT_EQ(b.dsp().cycles, stopped);
}

TEST(DspSync, AJobWithoutAClockRunsNothingAndASyncWithNothingPendingOnlyCounts) {
    BuiltLink b;
    b.release();
    b.link->submit(1000, 0);
    EXPECT_EQ(b.dsp().cycles, 0u);
    EXPECT_EQ(b.link->counters().totalMcuCycles, 0u);
    const Dsp56362Wrapper::Counters before = b.link->counters();
    b.link->sync();
    const Dsp56362Wrapper::Counters after = b.link->counters();
    EXPECT_EQ(after.syncCalls, before.syncCalls + 1);
    EXPECT_EQ(after.execCalls, before.execCalls);
    EXPECT_EQ(after.totalMcuCycles, before.totalMcuCycles);
}

TEST(DspSync, TheDspThreadRunsTheSameJobsToTheSameState) {
    BuiltLink inline_, threaded;
    for (BuiltLink* b : {&inline_, &threaded}) {
        b->release();
        enableIrqb(*b);
        b->setWord(dsp56k::MemArea_P, 0x12, 0x000000);
    }
    threaded.output += threaded.captured([&] { threaded.link->startThread(); });
    EXPECT_TRUE(threaded.link->threadRunning());
    EXPECT_NE(threaded.output.find("[DSP56362] DSP-THREAD: the DSP runs on its own thread"), std::string::npos);
    std::mt19937 random(3);
    for (int i = 0; i < 20000; ++i) {
        const uint32_t n = random() % 700 + 1;
        inline_.link->advance(n, kClock);
        threaded.link->advance(n, kClock);
        if (i % 1000 == 0) threaded.link->sync();
    }
    inline_.link->sync();
    threaded.link->sync();
    EXPECT_EQ(threaded.dsp().cycles, inline_.dsp().cycles);
    EXPECT_EQ(threaded.dsp().getPC(), inline_.dsp().getPC());
    EXPECT_EQ(threaded.link->counters().irqbEdges, inline_.link->counters().irqbEdges);
    EXPECT_EQ(threaded.link->currentSamplePhase(), inline_.link->currentSamplePhase());
    threaded.link->stopThread();
    EXPECT_FALSE(threaded.link->threadRunning());
    // Inline again from here, at the same phase.
    threaded.link->submit(12345, kClock);
    inline_.link->submit(12345, kClock);
    EXPECT_EQ(threaded.dsp().cycles, inline_.dsp().cycles);
}

TEST(DspSync, AFullJobRingMakesTheProducerWaitAndLosesNothing) {
    StandInRecompiler* r = nullptr;
    BuiltLink b(BuiltLink::spinLoop(), standInRecompiler(StandInRecompiler::Mode::Hold, &r));
    ASSERT_NE(r, nullptr);
    b.release();
    b.output += b.captured([&] { b.link->startThread(); });
    constexpr uint32_t kJobs = Dsp56362Wrapper::kJobRingSize + 1000;
    std::atomic<uint32_t> submitted{0};
    std::thread producer([&] {
        for (uint32_t i = 0; i < kJobs; ++i) {
            b.link->submit(10, kClock);
            submitted.store(i + 1);
        }
    });
    // The DSP thread holds in its first job; the producer fills the ring and waits.
    while (r->held.load() == 0) std::this_thread::yield();
    while (submitted.load() < Dsp56362Wrapper::kJobRingSize) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(submitted.load(), Dsp56362Wrapper::kJobRingSize + 1) << "the ring holds 16,384 jobs";
    r->release();
    producer.join();
    b.link->sync();
    EXPECT_EQ(b.link->counters().totalMcuCycles, uint64_t{kJobs} * 10);
    b.link->stopThread();
}

TEST(DspSync, AnEngineErrorStopsTheDspAndTheMachineGoesOn) {
    for (bool thread : {false, true}) {
        SCOPED_TRACE(thread ? "on the DSP thread" : "inline");
        StandInRecompiler* r = nullptr;
        BuiltLink b(BuiltLink::spinLoop(), standInRecompiler(StandInRecompiler::Mode::Throw, &r));
        b.release();
        if (thread) b.output += b.captured([&] { b.link->startThread(); });
        testing::internal::CaptureStderr();
        b.link->submit(1000, kClock);
        b.link->sync();
        b.link->submit(1000, kClock);
        b.link->sync();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(b.link->engineFailed());
        EXPECT_EQ(b.link->engineFailure(), "DSP JIT: no more temporary registers left");
        EXPECT_NE(err.find("[DSP56362] DSP stopped: the recompiler failed at MCU t="), std::string::npos) << err;
        EXPECT_EQ(r->runs.load(), 1u) << "a stopped DSP is not run again";
        EXPECT_EQ(b.link->counters().totalMcuCycles, 2000u) << "time still passes";
        // The lines still answer from the SHI's registers.
        EXPECT_EQ(b.link->spiTransfer(0x00, true), 0xFF);
        b.link->stopThread();
    }
}

}  // namespace
