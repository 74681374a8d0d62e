// The window's AUDIO IN path: the capture sink puts the chosen channel of each socket (left,
// right or their mean) into the DSP link's input rings and counts what does not fit, and the
// window opens one capture stream per device, shared by the sockets that name it.
#include <gtest/gtest.h>

#include <vector>

#include "apps/emulator/gui/gui_settings.h"
#include "apps/emulator/gui/wav_recorder.h"
#include "apps/emulator/gui/window_audio.h"
#include "apps/emulator/host/audio_endpoint.h"
#include "apps/emulator/library/program_librarian.h"
#include "machine/dsp56362_wrapper.h"
#include "support/wait_for_condition.h"

namespace {

// The samples a ring holds, oldest first.
std::vector<float> ringSamples(const InputRing& ring) {
    std::vector<float> out;
    for (uint32_t i = ring.read.load(); i != ring.write.load(); ++i) out.push_back(ring.samples[i & InputRing::kMask]);
    return out;
}

struct Window {
    GuiSettings settings;
    WavRecorder recorder;
    ProgramLibrarian librarian;
    WindowAudio audio{settings, recorder, librarian};
    Dsp56362Wrapper dsp;
    Window() { audio.setMachine(nullptr, &dsp); }
};

TEST(WindowCapture, SinkFeedsTheChosenChannelOfEachSocket) {
    const float frames[] = {0.5f, -0.25f, 1.0f, 0.0f, -1.0f, 0.5f};  // three stereo frames
    struct Case {
        int channel1, channel2;
        std::vector<float> ring1, ring2;
    };
    const Case cases[] = {
        {0, 1, {0.5f, 1.0f, -1.0f}, {-0.25f, 0.0f, 0.5f}},
        {1, -1, {-0.25f, 0.0f, 0.5f}, {}},
        {-1, 2, {}, {0.125f, 0.5f, -0.25f}},
        {2, 2, {0.125f, 0.5f, -0.25f}, {0.125f, 0.5f, -0.25f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channel1 << " " << c.channel2);
        Window w;
        w.audio.feedInputRings(c.channel1, c.channel2, frames, 3);
        EXPECT_EQ(ringSamples(w.dsp.inputRing(0)), c.ring1);
        EXPECT_EQ(ringSamples(w.dsp.inputRing(1)), c.ring2);
        EXPECT_EQ(w.dsp.inputRing(0).active.load(), c.channel1 >= 0 ? 1 : 0);
        EXPECT_EQ(w.dsp.inputRing(1).active.load(), c.channel2 >= 0 ? 1 : 0);
    }
    // A call with no frames still marks the socket's ring active.
    Window w;
    w.audio.feedInputRings(-1, 0, frames, 0);
    EXPECT_EQ(w.dsp.inputRing(1).active.load(), 1);
}

TEST(WindowCapture, FullRingDropsAndCountsTheRest) {
    Window w;
    std::vector<float> frames(2 * (InputRing::kSamples + 10), 0.25f);
    w.audio.feedInputRings(0, -1, frames.data(), InputRing::kSamples + 10);
    EXPECT_EQ(ringSamples(w.dsp.inputRing(0)).size(), InputRing::kSamples);
    EXPECT_EQ(w.dsp.counters().inputDrops, 10u);
}

TEST(WindowCapture, SocketsOnOneDeviceShareOneStream) {
    Window w;
    w.audio.listCaptureEndpoints();
    std::string null;
    for (const AudioEndpoint& e : w.audio.captureEndpoints())
        if (e.id == kNullAudioEndpointId) null = e.name;
    ASSERT_FALSE(null.empty());

    w.settings.in1_src = {null, 0};
    w.settings.in2_src = {null, 1};
    w.audio.reopenAudioIn();
    EXPECT_TRUE(w.audio.input(0).running());
    EXPECT_FALSE(w.audio.input(1).running());
    ASSERT_TRUE(vq4k_test::waitForCondition([&] { return w.dsp.inputRing(1).write.load() > 0; }));
    EXPECT_GT(w.dsp.inputRing(0).write.load(), 0u);

    // A socket naming a device that is not there opens nothing and feeds nothing; the other
    // socket's device gets the first stream.
    w.settings.in1_src = {"no such device", 0};
    w.settings.in2_src = {null, 2};
    w.audio.reopenAudioIn();
    EXPECT_TRUE(w.audio.input(0).running());
    EXPECT_FALSE(w.audio.input(1).running());
    const uint32_t before = w.dsp.inputRing(1).write.load();
    ASSERT_TRUE(vq4k_test::waitForCondition([&] { return w.dsp.inputRing(1).write.load() != before; }));
    EXPECT_EQ(w.dsp.inputRing(0).active.load(), 0);
    w.audio.closeStreams();
}

}  // namespace
