// The render stream's stall switch, in a process of its own (the switch is read once per
// process): the first stream stops serving its device at the given time and ends 2 seconds
// later by the no-buffer rule; a stream opened afterwards runs normally.
//
// The checks stand on what the rule fixes, not on how quickly a loaded machine gets there:
// every wait of the stream is at least its 200 ms, so the end comes no sooner than the stall
// time and ten waits, and no frame is asked for in the last 2 s.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "apps/emulator/host/audio_endpoint.h"
#include "apps/emulator/host/host_audio_output.h"
#include "support/wait_for_condition.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(HostAudioStall, StalledStreamEndsAfterTwoSecondsWithoutBuffers) {
    ::setenv("VQ4K_TEST_AUDIOSTALL", "0.3", 1);
    std::atomic<uint64_t> frames{0};
    std::atomic<Clock::rep> lastAsked{0};  // when the device last asked for frames
    auto count = [&](float*, uint32_t n) {
        frames += n;
        lastAsked = Clock::now().time_since_epoch().count();
        return n;
    };
    testing::internal::CaptureStdout();
    HostAudioOutput out;
    const auto t0 = Clock::now();
    out.start(kNullAudioEndpointId, count, 20);
    ASSERT_TRUE(vq4k_test::waitForCondition([&] { return out.ended(); }, 60s));
    const auto ended = Clock::now();
    EXPECT_EQ(out.lastError(), "render: no buffer event for 2 s");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[HOST-AUDIO] output stream ended: render: no buffer event for 2 s\n");
    EXPECT_GE(ended - t0, 2300ms);
    // Stalled, the stream asked for no more frames: none in the 2 s before it ended (less the
    // one buffer the device may have been filling as the stall began).
    ASSERT_GT(frames.load(), 0u);
    EXPECT_GE(ended - Clock::time_point(Clock::duration(lastAsked.load())), 1800ms);
    // The stall began at the stream's first look at its running time after 0.3 s; it looks at
    // least once per 200 ms wait (the second here is room for a loaded machine's scheduler).
    EXPECT_LT(frames.load(), (0.3 + 1.0) * 48000);

    // A stream opened afterwards keeps asking for frames well past the stall time and past
    // the 2 s the stalled one lasted after it.
    frames = 0;
    out.start(kNullAudioEndpointId, count, 20);
    EXPECT_TRUE(vq4k_test::waitForCondition([&] { return frames.load() >= 3 * 48000 || out.ended(); }, 60s));
    EXPECT_FALSE(out.ended()) << out.lastError();
    EXPECT_GE(frames.load(), 3u * 48000u);
    out.stop();
}

}  // namespace
