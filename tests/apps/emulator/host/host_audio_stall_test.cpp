// The render stream's stall switch, in a process of its own (the switch is read once per
// process): the first stream stops serving its device at the given time and ends 2 seconds
// later by the no-buffer rule; a stream opened afterwards runs normally.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "apps/emulator/host/audio_endpoint.h"
#include "apps/emulator/host/host_audio_output.h"

namespace {

using namespace std::chrono_literals;

TEST(HostAudioStall, StalledStreamEndsAfterTwoSecondsWithoutBuffers) {
    ::setenv("VQ4K_TEST_AUDIOSTALL", "0.3", 1);
    std::atomic<uint64_t> frames{0};
    auto count = [&](float*, uint32_t n) {
        frames += n;
        return n;
    };
    testing::internal::CaptureStdout();
    HostAudioOutput out;
    const auto t0 = std::chrono::steady_clock::now();
    out.start(kNullAudioEndpointId, count, 20);
    while (!out.ended() && std::chrono::steady_clock::now() - t0 < 10s) std::this_thread::sleep_for(10ms);
    const double endedAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_TRUE(out.ended());
    EXPECT_EQ(out.lastError(), "render: no buffer event for 2 s");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[HOST-AUDIO] output stream ended: render: no buffer event for 2 s\n");
    EXPECT_GE(endedAfter, 2.3);
    // Frames were asked for only until the stall (0.3 s, give or take one buffer).
    EXPECT_LT(frames.load(), 0.3 * 48000 + 2000);

    out.start(kNullAudioEndpointId, count, 20);
    std::this_thread::sleep_for(2800ms);
    EXPECT_FALSE(out.ended());
    out.stop();
}

}  // namespace
