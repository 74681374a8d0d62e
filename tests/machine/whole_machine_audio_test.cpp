// The whole machine's audio over seconds of MCU time (left out of the sanitizer build):
// 48,000 stereo frames per second of MCU time, the same frames, MIDI and MCU state whether
// the DSP runs inline or on its own thread, and the DSP link's recording of a note as sox
// hears it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <memory>

#include "tests/firmware/test_images.h"
#include "tests/support/whole_machine.h"

namespace {

using namespace vq4k_test;

WholeMachine::Setup testSetup(bool thread) {
    WholeMachine::Setup s;
    s.firmware = testImagePath("flash.bin");
    s.bootRomDir = std::string(VQ4K_FIXTURE_DIR) + "/firmware";
    s.dspThread = thread;
    return s;
}

bool dspReady() { return WholeMachine::lcdLine(1) == WholeMachine::padded("DSP ready"); }

TEST(WholeMachineAudio, FortyEightThousandStereoFramesArrivePerSecondOfMcuTime) {
    WholeMachine w(testSetup(false));
    ASSERT_TRUE(w.runUntil(dspReady, 3000000));
    Dsp56362Wrapper& d = *w.dsp();
    auto drain = [&] {
        int32_t l, r;
        while (d.popOutputFrame(l, r)) w.frames.push_back({l, r});
    };
    w.runMs(10);  // the ESAI is running
    d.sync();
    drain();
    const uint64_t c0 = w.m->getCycles(), f0 = d.counters().framesProduced;
    const size_t ring0 = w.frames.size();
    for (int second = 0; second < 2; ++second) {
        w.runMs(1000);
        d.sync();
        const uint64_t mcu = w.m->getCycles() - c0, frames = d.counters().framesProduced - f0;
        EXPECT_NEAR(static_cast<double>(frames), 48000.0 * static_cast<double>(mcu) / 1e7, 1.5) << second;
    }
    drain();
    EXPECT_EQ(w.frames.size() - ring0, d.counters().framesProduced - f0) << "every frame reached the ring";
    EXPECT_EQ(d.counters().outputOverflows, 0u);
}

TEST(WholeMachineAudio, InlineAndOnTheDspThreadTheOutputIsBitIdentical) {
    struct Trace {
        std::vector<WholeMachine::Frame> frames;
        std::vector<WholeMachine::MidiByte> midi;
        uint64_t cycles, dspCycles;
        uint32_t pc;
    };
    auto run = [](bool thread) {
        WholeMachine w(testSetup(thread));
        EXPECT_EQ(w.dsp()->threadRunning(), thread);
        w.run(2000000);
        w.pushMidi({0x90, 0x45, 0x64});
        w.run(3000000);
        w.pushMidi({0x90, 0x51, 0x40, 0xB0, 0x1C, 0x10});
        w.m->setKnobInput(3, 4, 300);
        w.run(2000000);
        w.pushMidi({0x80, 0x51, 0x00});
        w.run(1000000);
        w.syncFrames();
        Dsp56362Wrapper& d = *w.dsp();
        return Trace{w.frames, w.midiOut, w.m->getCycles(), d.dsp()->cycles, d.dsp()->getPC()};
    };
    const Trace inlineRun = run(false);
    const Trace threaded = run(true);
    ASSERT_GT(inlineRun.frames.size(), 30000u);
    EXPECT_EQ(threaded.cycles, inlineRun.cycles);
    EXPECT_EQ(threaded.dspCycles, inlineRun.dspCycles);
    EXPECT_EQ(threaded.pc, inlineRun.pc);
    EXPECT_EQ(threaded.midi, inlineRun.midi);
    ASSERT_EQ(threaded.frames.size(), inlineRun.frames.size());
    size_t differ = 0;
    for (size_t i = 0; i < inlineRun.frames.size(); ++i) differ += threaded.frames[i] == inlineRun.frames[i] ? 0 : 1;
    EXPECT_EQ(differ, 0u);
    size_t loud = 0;
    for (const WholeMachine::Frame& f : inlineRun.frames) loud += std::abs(f.left) > kToneAmplitude / 2 ? 1 : 0;
    EXPECT_GT(loud, 20000u) << "the notes sounded";
}

TEST(WholeMachineAudio, TheRecordingOfANoteIsTheToneAtItsPitchForSox) {
    if (std::system("sox --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    const std::string path = testing::TempDir() + "vq4k-note-" + std::to_string(::getpid()) + ".wav";
    ::setenv("VQ4K_DSPWAV", path.c_str(), 1);
    auto w = std::make_unique<WholeMachine>(testSetup(false));
    ::unsetenv("VQ4K_DSPWAV");
    ASSERT_TRUE(w->runUntil(dspReady, 3000000));
    w->pushMidi({0x90, 0x45, 0x64});  // A4
    w->runMs(600);
    w.reset();  // the link writes its recording as it goes
    std::string stat;
    if (FILE* p = ::popen(("sox '" + path + "' -n remix 1 trim 0.3 0.3 stat 2>&1; sox '" + path +
                           "' -n remix 1 trim 0.3 0.3 sinc -700 stat 2>&1")
                              .c_str(),
                          "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) stat += buf;
        ::pclose(p);
    }
    std::remove(path.c_str());
    // The first report is of the square wave itself, the second of its fundamental (what a
    // low-pass below the third harmonic leaves), whose rough frequency is the pitch.
    auto field = [&](const char* name, bool second = false) {
        size_t at = stat.find(name);
        if (second && at != std::string::npos) at = stat.find(name, at + 1);
        return at == std::string::npos ? -1.0 : std::atof(stat.c_str() + stat.find(':', at) + 1);
    };
    EXPECT_NEAR(field("Maximum amplitude"), 0.25, 1e-6) << stat;  // $200000 of full scale
    EXPECT_NEAR(field("Minimum amplitude"), -0.25, 1e-6);
    EXPECT_NEAR(field("Rough   frequency", true), 440.0, 5.0) << stat;
}

}  // namespace
