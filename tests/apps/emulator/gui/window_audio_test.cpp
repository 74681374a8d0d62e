// The window's audio path on a running machine of our test firmware, through the silent output
// paced by the clock: the device is handed 48,000 frames per second of wall time; the machine
// runs on the audio clock; a stalled machine leaves gaps that are counted as underrun; and a
// stream that stops getting buffer events ends after 2 seconds, turns audio pacing off and is
// opened again by the window's rule. One process, one machine: the stall switch is read once
// per process, and the 2-second rule makes this test take about seven seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "apps/emulator/gui/wav_recorder.h"
#include "apps/emulator/gui/window_audio.h"
#include "apps/emulator/library/program_librarian.h"
#include "machine/dsp56362_wrapper.h"
#include "machine/machine.h"
#include "machine/vq4k_runner.h"
#include "support/paced_rate.h"
#include "support/temp_dir.h"
#include "support/test_images_folder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

template <class F>
bool waitFor(F done, std::chrono::milliseconds limit) {
    const auto t0 = Clock::now();
    while (!done()) {
        if (Clock::now() - t0 > limit) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Frames handed to the device (taken from the ring or played as underrun silence), read just
// after a render callback, with the time the callback itself noted (steady-clock ns).
vq4k_test::PacedSample delivered(WindowAudio& audio) {
    const int64_t at = audio.pacer().framesPlayedAt.load();
    waitFor([&] { return audio.pacer().framesPlayedAt.load() != at; }, 500ms);
    const int64_t stamp = audio.pacer().framesPlayedAt.load();
    return {static_cast<double>(audio.pacer().framesPlayed.load() + audio.output().underrunFrames.load()),
            static_cast<double>(stamp) / 1e9};
}

// Twenty callbacks in a row (support/paced_rate.h takes the least late of them).
void deliveredInARow(WindowAudio& audio, std::vector<vq4k_test::PacedSample>& samples) {
    for (int i = 0; i < 20; ++i) samples.push_back(delivered(audio));
}

TEST(WindowAudioPath, NullOutputPacesTheMachineCountsGapsAndReopensAnEndedStream) {
    // The render stream stops serving its device 3.5 s after it started, once per process.
    ::setenv("VQ4K_TEST_AUDIOSTALL", "3.5", 1);
    vq4k_test::TestImagesFolder folder;
    VQ4400::Vq4kRunner::Config config;
    config.machineFolder = folder.path();
    config.romPath = folder.file("flash.bin");
    config.quietBoot = true;
    VQ4400::Vq4kRunner::Callbacks callbacks;
    callbacks.logLine = [](const char*) {};
    VQ4400::Vq4kRunner runner(config, callbacks);
    ASSERT_TRUE(runner.init());
    Dsp56362Wrapper* dsp = runner.machine()->dsp();
    ASSERT_NE(dsp, nullptr);

    GuiSettings settings;
    vq4k_test::TempDir recordings;
    WavRecorder recorder(WavRecorder::Options{recordings.path(), kWavMaxFrames});
    ProgramLibrarian librarian;
    WindowAudio audio(settings, recorder, librarian);
    dsp->enableAudioOutput();
    audio.setMachine(&runner, dsp);
    audio.updateGain();
    audio.listRenderEndpoints();
    audio.audioOutIndex =
        WindowAudio::findEndpoint(audio.renderEndpoints(), "Null output (silent, paced by the clock)");
    ASSERT_GE(audio.audioOutIndex, 0);
    runner.start();
    // The stream opens once the machine's DSP makes frames, so that its stall time (3.5 s of
    // its running) is left for the checks below however long a loaded machine takes to boot.
    ASSERT_TRUE(waitFor([&] { return dsp->framesProduced() > 0; }, 60s));
    audio.reopenAudioOut();
    EXPECT_EQ(settings.audio, "Null output (silent, paced by the clock)");
    EXPECT_TRUE(audio.pacingOn());

    // The machine's first frames reach the device.
    ASSERT_TRUE(waitFor([&] { return audio.audioStarted().load(); }, 60s));
    audio.updatePacing();
    EXPECT_TRUE(audio.pacer().paced.load());

    // 48,000 frames a second of wall time, within 1%, over 1.5 s of frames.
    std::vector<vq4k_test::PacedSample> samples;
    deliveredInARow(audio, samples);
    const double from = samples.back().frames;
    waitFor([&] { return delivered(audio).frames >= from + 1.5 * 48000; }, 60s);
    deliveredInARow(audio, samples);
    const double rate = vq4k_test::pacedRate(samples, 48000.0);
    ASSERT_FALSE(audio.output().ended()) << "the stall came before the rate was measured";
    std::printf("[WINDOW-AUDIO] %.1f frames per second handed to the silent output\n", rate);
    EXPECT_NEAR(rate, 48000.0, 480.0);
    // Paced by the audio clock, the machine keeps the ring near its 50 ms threshold instead of
    // running ahead into the full ring.
    EXPECT_LT(dsp->outputFill(), 2400u + 4800u);
    EXPECT_EQ(dsp->counters().outputOverflows, 0u);

    // A stalled machine (it idles while the ring holds anything) leaves gaps: underrun.
    const uint64_t before = audio.output().underrunFrames.load();
    runner.setAudioPacing(true, 0);
    EXPECT_TRUE(waitFor([&] { return audio.output().underrunFrames.load() > before + 960; }, 60s));
    runner.setAudioPacing(true, WindowAudio::kPaceThreshold);

    // The stall switch: no more buffer events, the stream ends 2 s later; the window's check
    // turns pacing off and says when to reopen, once every 2 s.
    ASSERT_TRUE(waitFor([&] { return audio.output().ended(); }, 60s));
    EXPECT_EQ(audio.output().lastError(), "render: no buffer event for 2 s");
    const std::uint64_t now = 1000000;
    EXPECT_TRUE(audio.outputEndedAndDue(now));
    EXPECT_FALSE(audio.pacingOn());
    EXPECT_FALSE(audio.outputEndedAndDue(now + 1999));
    audio.updatePacing();
    EXPECT_FALSE(audio.pacer().paced.load());
    audio.reopenAudioOut();
    EXPECT_TRUE(audio.pacingOn());
    EXPECT_FALSE(audio.audioStarted().load());
    EXPECT_TRUE(waitFor([&] { return audio.audioStarted().load(); }, 60s));
    EXPECT_FALSE(audio.output().ended());

    audio.closeStreams();
    audio.setMachine(nullptr, nullptr);
    runner.setAudioPacing(false, WindowAudio::kPaceThreshold);
    runner.stop();
}

}  // namespace
