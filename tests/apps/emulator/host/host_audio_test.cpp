// Host audio streams on the null endpoint (no sound card needed): its place in the lists, the
// pace of 48,000 frames per second of wall time, underrun counting, and how streams end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "apps/emulator/host/audio_endpoint.h"
#include "support/wait_for_condition.h"
#include "apps/emulator/host/host_audio_input.h"
#include "apps/emulator/host/host_audio_output.h"
#include "support/paced_rate.h"

namespace {

using namespace std::chrono_literals;

using vq4k_test::waitForCondition;

TEST(HostAudioEndpoints, ListsEndWithTheNullEndpoint) {
    for (AudioFlow flow : {AudioFlow::Render, AudioFlow::Capture}) {
        const auto list = listAudioEndpoints(flow);
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.back().id, kNullAudioEndpointId);
        // A system default, when there is one, comes first with an empty id.
        for (size_t i = 0; i < list.size(); ++i) {
            // Checked in both directions: an empty id appears only on a first entry named as the
            // system default, and an entry so named in first place must have an empty id.
            EXPECT_EQ(list[i].id.empty(), i == 0 && list[i].name.rfind("System default (", 0) == 0) << list[i].name;
            EXPECT_FALSE(list[i].name.empty());
        }
    }
}

// The rate from the callbacks' own times (support/paced_rate.h), over 3 s of frames.
TEST(HostAudioOutput, NullEndpointPlays48000FramesPerSecond) {
    std::atomic<uint64_t> frames{0};
    // Sized beforehand so that the callback never allocates; callbacks beyond 4096 still count
    // their frames but leave no sample. These variables are declared before the stream, so they
    // are destroyed after it.
    std::vector<vq4k_test::PacedSample> samples(4096);
    std::atomic<size_t> taken{0};
    HostAudioOutput out;
    ASSERT_TRUE(out.start(
        kNullAudioEndpointId,
        [&](float* buffer, uint32_t n) {
            for (uint32_t i = 0; i < 2 * n; ++i) buffer[i] = 0.5f;
            // Added before the sample is taken, so each sample's total includes the frames of its
            // own callback.
            frames += n;
            const size_t at = taken.load();
            if (at < samples.size()) {
                samples[at] = {static_cast<double>(frames.load()),
                               std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count()};
                // The count is raised only after the slot is filled, so it never covers an
                // unwritten sample.
                taken.store(at + 1);
            }
            return n;
        },
        20));
    ASSERT_TRUE(waitForCondition([&] { return frames.load() > 3 * 48000; }, 60s));
    // The stream is stopped before the vector is resized, as the callback writes into it.
    out.stop();
    samples.resize(taken.load());
    const double rate = vq4k_test::pacedRate(samples, 48000.0);
    std::printf("[HOST-AUDIO] %.1f frames per second on the null endpoint\n", rate);
    // The tolerance of 480 is 1% of the rate.
    EXPECT_NEAR(rate, 48000.0, 480.0);
    EXPECT_EQ(out.underrunFrames.load(), 0u);
    EXPECT_EQ(out.deviceMixRate.load(), 48000);
    EXPECT_FALSE(out.ended());
}

TEST(HostAudioOutput, CountsTheFramesTheCallbackDoesNotSupply) {
    struct Case {
        const char* what;
        HostAudioOutput::RenderCallback render;
        // The part of the requested frames that the callback leaves unsupplied and the stream must
        // count as underrun.
        double underrunShare;
    };
    Case cases[] = {
        {"stalled producer", [](float*, uint32_t) { return 0u; }, 1.0},
        {"half supplied", [](float*, uint32_t n) { return n / 2; }, 0.5},
        {"no callback", {}, 1.0},
    };
    for (Case& c : cases) {
        std::atomic<uint64_t> asked{0};
        auto render = c.render;
        HostAudioOutput out;
        // Stays empty in the case without a callback, so the stream really gets none instead of a
        // wrapper around nothing.
        HostAudioOutput::RenderCallback counted;
        if (render)
            counted = [&, render](float* buffer, uint32_t n) {
                asked += n;
                return render(buffer, n);
            };
        out.start(kNullAudioEndpointId, counted, 20);
        ASSERT_TRUE(waitForCondition([&] { return out.underrunFrames.load() >= 4800; })) << c.what;
        // Both counters move while the stream runs, so they are compared only after it has
        // stopped.
        out.stop();
        // Without a callback nothing adds to asked, so there is no total to compare; that case is
        // covered by the wait above. For half supplied, 9600 frames asked must give 4800 of
        // underrun.
        if (c.render) {
            EXPECT_EQ(out.underrunFrames.load(), static_cast<uint64_t>(asked * c.underrunShare)) << c.what;
        }
        // Underrun alone, even of every frame, does not end a stream.
        EXPECT_FALSE(out.ended()) << c.what;
    }
}

TEST(HostAudioOutput, UnknownDeviceEndsAtOnce) {
    for (const char* id : {"alsa:no such device", "nothing:at all"}) {
        testing::internal::CaptureStdout();
        HostAudioOutput out;
        out.start(id, {}, 20);
        // The failure is awaited through ended() and not read from the result of start(). Both an
        // unknown device of a named system and an unknown prefix must give the same error.
        ASSERT_TRUE(waitForCondition([&] { return out.ended(); })) << id;
        EXPECT_EQ(out.lastError(), "device not found");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[HOST-AUDIO] output stream ended: device not found\n");
        // A new start clears the old state.
        out.start(kNullAudioEndpointId, {}, 20);
        // The same object is reused, so the end flag and error text of the failed run must be gone
        // as soon as start() returns.
        EXPECT_FALSE(out.ended());
        EXPECT_EQ(out.lastError(), "");
    }
}

TEST(HostAudioOutput, StopIsQuietAndRestartable) {
    testing::internal::CaptureStdout();
    HostAudioOutput out;
    // Three rounds on one object show that a stopped stream can be started again. A stop asked for
    // by the caller is not an end: ended() stays false and no line is printed.
    for (int i = 0; i < 3; ++i) {
        out.start(
            kNullAudioEndpointId, [](float*, uint32_t n) { return n; }, 10);
        std::this_thread::sleep_for(50ms);
        out.stop();
        EXPECT_FALSE(out.ended());
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(HostAudioInput, NullEndpointDeliversSilenceAtTheStreamRate) {
    std::atomic<uint64_t> delivered{0};
    std::atomic<bool> allSilent{true};
    HostAudioInput in;
    ASSERT_TRUE(in.start(kNullAudioEndpointId, [&](const float* p, uint32_t n) {
        // Frames are interleaved stereo, hence 2 * n values. The flag only ever goes to false, so
        // a single non-zero value in any callback is remembered.
        for (uint32_t i = 0; i < 2 * n; ++i)
            if (p[i] != 0.0f) allSilent = false;
        delivered += n;
    }));
    ASSERT_TRUE(waitForCondition([&] { return in.capturedFrames.load() >= 9600; }));
    // Stopped first so that both counts are final; they must then match exactly, with no captured
    // frame withheld from the callback.
    in.stop();
    EXPECT_EQ(delivered.load(), in.capturedFrames.load());
    EXPECT_TRUE(allSilent.load());
    EXPECT_FALSE(in.ended());

    HostAudioInput missing;
    testing::internal::CaptureStdout();
    missing.start("pulse:no such source", {});
    // An input with an unknown device ends by itself as an output does, but its line says "input".
    ASSERT_TRUE(waitForCondition([&] { return missing.ended(); }));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[HOST-AUDIO] input stream ended: device not found\n");
}

}  // namespace
