// The runner's real-time thread layer, the test-tone ring and the audio pump, and the
// threaded start with them.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "machine/audio_pump.h"
#include "machine/realtime_thread.h"
#include "machine/runner_fixture.h"
#include "machine/steady_time.h"
#include "machine/tone_ring.h"
#include "support/wait_for_condition.h"

namespace {

TEST(ToneRing, HoldsOneLessThanItsCapacityAndCountsWhatItDrops) {
    ToneRing ring;
    for (uint64_t i = 0; i < ToneRing::kCapacity + 10; ++i) ring.push(static_cast<int16_t>(i), -1);
    EXPECT_EQ(ring.fill(), ToneRing::kCapacity - 1);
    EXPECT_EQ(ring.takeDropped(), 11u);
    EXPECT_EQ(ring.takeDropped(), 0u);
    EXPECT_EQ(ring.words[5], 0xFFFF0005u);  // right in the high half
}

TEST(ToneRing, TheToneIsA440HzSineAtFivePercent) {
    ToneRing ring;
    generateTestTone(ring, 480);
    ASSERT_EQ(ring.fill(), 480u);
    int16_t peak = 0;
    for (uint64_t i = 0; i < 480; ++i) {
        const int16_t l = static_cast<int16_t>(ring.words[i] & 0xFFFF);
        EXPECT_EQ(l, static_cast<int16_t>(ring.words[i] >> 16));
        peak = std::max<int16_t>(peak, l);
    }
    EXPECT_NEAR(peak, 1638, 2);  // 0.05 x 32767
    // 440 Hz at 48 kHz: one period every 109.09 frames, so sign changes about 8.8 times per 480 frames.
    int crossings = 0;
    for (uint64_t i = 1; i < 480; ++i)
        if ((static_cast<int16_t>(ring.words[i - 1]) < 0) != (static_cast<int16_t>(ring.words[i]) < 0)) ++crossings;
    EXPECT_GE(crossings, 8);
    EXPECT_LE(crossings, 9);
}

TEST(AudioPump, PeriodAndLatency) {
    AudioPump pump;
    ToneRing ring;
    pump.configure(48000, 256, &ring);
    EXPECT_EQ(pump.periodUs(), 5333u);
    EXPECT_EQ(pump.latencyMs(), 5u);
    pump.configure(48000, 256, nullptr);
    EXPECT_EQ(pump.latencyMs(), 0u);
}

TEST(AudioPump, RefusesRatesAndBlocksWithoutAPeriod) {
    AudioPump pump;
    ToneRing ring;
    EXPECT_FALSE(pump.start(0, 256, {}, &ring));
    EXPECT_FALSE(pump.start(48000, 0, {}, &ring));
    EXPECT_FALSE(pump.start(4000000, 1, {}, &ring));  // a quarter of a microsecond
    EXPECT_FALSE(pump.running());
}

TEST(AudioPump, ASecondStartIsRefusedAndStopJoinsTheThread) {
    ToneRing ring;
    std::atomic<int> produced{0};
    {
        AudioPump pump;
        ASSERT_TRUE(pump.start(
            48000, 256, [&](uint64_t n) { produced += static_cast<int>(n); }, &ring));
        EXPECT_FALSE(pump.start(
            48000, 256, [](uint64_t) { FAIL() << "a second producer ran"; }, &ring));
        EXPECT_TRUE(vq4k_test::waitForCondition([&] { return produced.load() >= 5 * 256 && pump.underruns() >= 5; }));
        pump.stop();
        EXPECT_FALSE(pump.running());
        const int atStop = produced.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(produced.load(), atStop) << "the thread ended with stop";
        EXPECT_GE(atStop, 5 * 256);
        // The producer wrote no frames: every block was an underrun.
        EXPECT_GE(pump.underruns(), 5u);
    }
}

TEST(AudioPump, AnEmptyRingIsOneUnderrunPerBlockAndLeavesTheGain) {
    AudioPump pump;
    ToneRing ring;
    pump.configure(48000, 256, &ring);
    pump.setCurrentGain(0.5f);
    std::vector<uint32_t> buffer(256);
    pump.processBlock(buffer);
    pump.processBlock(buffer);
    EXPECT_EQ(pump.underruns(), 2u);
    EXPECT_EQ(pump.currentGain(), 0.5f);
}

TEST(AudioPump, TheGainMovesByTheBlockFactorPerSampleAndClamps) {
    AudioPump pump;
    pump.configure(48000, 256, nullptr);
    pump.setCurrentGain(1.0f);
    // Muted: the gain shrinks by a = exp(-(256 / 48000) / 0.005) at every sample.
    const float a = std::exp(-(256.0f / 48000.0f) / 0.005f);
    EXPECT_NEAR(a, 0.344f, 0.001f);
    int16_t l[256] = {}, r[256] = {};
    pump.applyGain(l, r, 256);
    EXPECT_NEAR(pump.currentGain(), std::pow(a, 256.0f), 1e-6f);
    pump.setMuted(false);
    pump.setEnabled(true);
    pump.setVolume(1.5f);
    pump.setCurrentGain(1.5f);
    int16_t big[1] = {30000}, other[1] = {-30000};
    pump.applyGain(big, other, 1);
    EXPECT_EQ(big[0], 32767);
    EXPECT_EQ(other[0], -32768);
}

TEST(RealtimeThread, SleepsUntilAnAbsoluteDeadline) {
    const int64_t start = steadyNowNs();
    sleepUntilSteadyNs(start + 20000000);
    EXPECT_GE(steadyNowNs() - start, 20000000);
    // A deadline long passed returns at once, not after the time since it (which a loaded
    // machine's scheduler could never stretch this call to).
    const int64_t before = steadyNowNs();
    sleepUntilSteadyNs(before - 10000000000);
    EXPECT_LT(steadyNowNs() - before, 10000000000);
}

// The scope asks for real-time scheduling and falls back to a nice value; what it was
// granted (possibly nothing, where the system permits neither) is undone by leave.
TEST(RealtimeThread, TheScopeUndoesWhatItWasGranted) {
    int policy = 0;
    sched_param p{};
    ASSERT_EQ(pthread_getschedparam(pthread_self(), &policy, &p), 0);
    {
        MmcssScope scope;
        const bool granted = scope.enter();
        EXPECT_EQ(granted, scope.realTime() || scope.niced());
        if (scope.realTime()) {
            int now = 0;
            sched_param q{};
            pthread_getschedparam(pthread_self(), &now, &q);
            EXPECT_EQ(now, SCHED_FIFO);
        }
    }
    int after = 0;
    sched_param q{};
    pthread_getschedparam(pthread_self(), &after, &q);
    EXPECT_EQ(after, policy);
}

TEST(RealtimeThread, StartsOneThreadAndStopJoinsIt) {
    MmcssThread t;
    std::atomic<int> calls{0};
    EXPECT_TRUE(t.start([&] { ++calls; }, true));
    EXPECT_TRUE(t.start([] { FAIL() << "a second thread"; }, true));
    EXPECT_TRUE(vq4k_test::waitForCondition([&] { return calls.load() >= 5; }));
    t.stop();
    EXPECT_FALSE(t.running());
    const int atStop = calls.load();
    EXPECT_GE(atStop, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(calls.load(), atStop);
}

TEST(RunnerAudio, TheTestToneStartReplacesTheRealTimeStatusAndStopsWithTheRunner) {
    vq4k_test::freshProcessState();
    vq4k_test::MachineFolder folder;
    vq4k_test::LogLines log;
    VQ4400::Vq4kRunner::Config c = vq4k_test::runnerConfig(folder);
    c.mmcss = true;
    c.audioSettings.audio = true;
    VQ4400::Vq4kRunner runner(c, vq4k_test::loggingCallbacks(log));
    ASSERT_TRUE(runner.init());
    runner.start();
    EXPECT_TRUE(log.has("[AUDIO] MMCSS audio thread started with Pro Audio priority\n"));
    EXPECT_TRUE(log.has("[AUDIO] I\xC2\xB2S/AK4522 pipeline started: SR=48000 buf=256 mode=host\n"));
    EXPECT_EQ(runner.status().statusText(), "Audio: SR=48000 buf=256 mode=host xruns=0 fill=~50%");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    runner.stop();
    // The tone fills the ring each block and the pump takes it: nothing is dropped.
    EXPECT_EQ(runner.takeToneDropped(), 0u);
}

}  // namespace
