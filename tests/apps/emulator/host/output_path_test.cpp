// The window's output path: the gain curve, and the render callback body that takes the DSP's
// frames from its ring (silence before the first frame is not an underrun, gaps after it are).
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "apps/emulator/host/audio_endpoint.h"
#include "apps/emulator/host/host_audio_output.h"
#include "support/wait_for_condition.h"
#include "apps/emulator/host/output_frame_pull.h"
#include "apps/emulator/host/output_gain.h"

namespace {

TEST(OutputGain, CurveAndBoost) {
    struct Case {
        double volume, boostDb;
        float gain;
    };
    const Case cases[] = {
        {0.0, 0, 0.0f},       {1.0, 0, 1.0f},      {0.5, 0, 0.4489796f},
        {0.7, 0, 0.6390042f}, {1.0, 12, 3.98107f}, {-1.0, 12, 0.0f},
        {2.0, -5, 1.0f},      {1.0, 30, 3.98107f}, {0.7, 6, 0.6390042f * 1.9952623f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(outputGainFor(c.volume, c.boostDb), c.gain, 1e-5) << c.volume << " " << c.boostDb;
}

// A stand-in for the DSP link's output ring.
struct TestRing {
    std::mutex mutex;
    std::deque<uint64_t> frames;
    uint64_t produced = 0;

    void push(int32_t left, int32_t right) {
        std::lock_guard<std::mutex> lock(mutex);
        frames.push_back(static_cast<uint32_t>(left) | (uint64_t{static_cast<uint32_t>(right)} << 32));
        ++produced;
    }
    bool pop(uint64_t& f) {
        std::lock_guard<std::mutex> lock(mutex);
        if (frames.empty()) return false;
        f = frames.front();
        frames.pop_front();
        return true;
    }
    uint32_t fill() {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<uint32_t>(frames.size());
    }
    uint64_t framesProduced() {
        std::lock_guard<std::mutex> lock(mutex);
        return produced;
    }
};

TEST(OutputPull, ScalesFramesAndReportsTheFramesPlayed) {
    TestRing ring;
    std::atomic<bool> started{false};
    MidiOutPacer pacer({});
    std::vector<std::pair<int32_t, int32_t>> tapped;
    auto tap = [&](int32_t l, int32_t r) { tapped.emplace_back(l, r); };
    float out[8] = {9, 9, 9, 9, 9, 9, 9, 9};

    // Before the first frame: silence, reported complete (no underrun).
    EXPECT_EQ(pullOutputFrames(ring, 1.0f, started, &pacer, out, 4, tap), 4u);
    for (float v : out) EXPECT_EQ(v, 0.0f);
    EXPECT_FALSE(started.load());

    ring.push(0x7FFFFF, -0x800000);
    ring.push(0x400000, 0);
    ring.push(1, 1);
    const float gain = outputGainFor(1.0, 12);
    EXPECT_EQ(pullOutputFrames(ring, gain, started, &pacer, out, 2, tap), 2u);
    EXPECT_NEAR(out[0], 3.98107f, 1e-4);  // full scale with 12 dB boost
    EXPECT_NEAR(out[1], -3.98107f, 1e-4);
    EXPECT_NEAR(out[2], gain * 0.5f, 1e-6);
    EXPECT_EQ(pacer.framesPlayed.load(), 2u);  // 3 produced, 1 still in the ring

    // After the first frame a short ring gives a short count: the device layer's underrun.
    EXPECT_EQ(pullOutputFrames(ring, 1.0f, started, &pacer, out, 4, tap), 1u);
    EXPECT_EQ(pullOutputFrames(ring, 1.0f, started, &pacer, out, 4, tap), 0u);
    EXPECT_EQ(tapped, (std::vector<std::pair<int32_t, int32_t>>{{0x7FFFFF, -0x800000}, {0x400000, 0}, {1, 1}}));
}

TEST(OutputPull, NullEndpointCountsUnderrunsOnlyAfterTheFirstFrame) {
    TestRing ring;
    std::atomic<bool> started{false};
    HostAudioOutput out;
    out.start(
        kNullAudioEndpointId,
        [&](float* buffer, uint32_t n) {
            return pullOutputFrames(ring, 1.0f, started, nullptr, buffer, n, [](int32_t, int32_t) {});
        },
        20);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(out.underrunFrames.load(), 0u);  // the machine has not produced a frame yet
    for (int i = 0; i < 100; ++i) ring.push(i, i);
    vq4k_test::waitForCondition([&] { return out.underrunFrames.load() > 0; }, std::chrono::seconds(60));
    out.stop();
    EXPECT_TRUE(started.load());
    EXPECT_GT(out.underrunFrames.load(), 0u);  // the stalled machine leaves gaps
    EXPECT_EQ(ring.fill(), 0u);
}

}  // namespace
