// Our test firmware, boot ROM and DSP program on the whole machine (the machine object with
// its real DSP link, the board hooks, the firmware loader), stepped as the runner's manual
// mode does: the firmware shows its text in the LCD text model, finds the DSP and loads its
// program through the boot ROM, echoes MIDI, answers a note with the tone at its pitch and
// hands knob values to the program; a byte-swapped copy of its image behaves identically;
// without a DSP it says so and still runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "machine/boot_gates.h"
#include "tests/firmware/test_images.h"
#include "tests/support/whole_machine.h"

namespace {

using namespace vq4k_test;

WholeMachine::Setup testSetup(const std::string& firmware = testImagePath("flash.bin")) {
    WholeMachine::Setup s;
    s.firmware = firmware;
    s.bootRomDir = std::string(VQ4K_FIXTURE_DIR) + "/firmware";
    return s;
}

bool showsDspReady(const WholeMachine&) { return WholeMachine::lcdLine(1) == WholeMachine::padded("DSP ready"); }

// The left samples from frame `from` on; every frame's channels are equal.
std::vector<int32_t> leftFrom(const WholeMachine& w, size_t from) {
    std::vector<int32_t> left;
    for (size_t i = from; i < w.frames.size(); ++i) {
        EXPECT_EQ(w.frames[i].left, w.frames[i].right) << i;
        left.push_back(w.frames[i].left);
    }
    return left;
}

// Half periods of a square wave: sign changes per second at 48 kHz.
double pitchHz(const std::vector<int32_t>& s) {
    int changes = 0;
    for (size_t i = 1; i < s.size(); ++i) changes += (s[i] > 0) != (s[i - 1] > 0);
    return changes / 2.0 * 48000.0 / static_cast<double>(s.size());
}

class WholeMachineRun : public ::testing::Test {
protected:
    void SetUp() override {
        w = std::make_unique<WholeMachine>(testSetup());
        ASSERT_TRUE(w->loaded) << w->output;
        ASSERT_NE(w->dsp(), nullptr) << w->output;
        ASSERT_TRUE(w->runUntil([&] { return showsDspReady(*w); }, 3000000))
            << WholeMachine::lcdLine(0) << "|" << WholeMachine::lcdLine(1);
    }
    std::unique_ptr<WholeMachine> w;
};

TEST_F(WholeMachineRun, ShowsItsTextFindsTheDspAndLoadsItsProgram) {
    EXPECT_EQ(WholeMachine::lcdLine(0), WholeMachine::padded("VQ4400 test fw"));
    Dsp56362Wrapper& d = *w->dsp();
    EXPECT_EQ(d.counters().resetReleases, 1u);
    EXPECT_EQ(d.coreClockHz(), 98304000u) << "the boot ROM's PLL";
    EXPECT_EQ(d.counters().rxOverruns, 0u);
    EXPECT_TRUE(d.isLazy());
    const ProgramBlock program = toneProgram();
    for (size_t i = 0; i < program.words.size(); ++i)
        ASSERT_EQ(d.memory()->get(dsp56k::MemArea_P, program.address + static_cast<uint32_t>(i)), program.words[i])
            << i;
    EXPECT_GE(w->dspX(kXWords), 33u) << "the poll(s) and the knob baseline reached the program";
    // The runner's copy of the display comes from the LCD controller the port route drives.
    ASSERT_NE(w->hooks.lcdController(), nullptr);
    EXPECT_EQ(w->hooks.lcdController()->getLine(0).substr(0, 16), WholeMachine::padded("VQ4400 test fw"));
    // The firmware drives the display in 4-bit mode: its function set is 0x28, not 0x38.
    const BootGates& g = BootGates::instance();
    EXPECT_TRUE(g.on && g.clr && g.ent && g.ddram);
    EXPECT_GT(g.dataCount, 20);
}

TEST_F(WholeMachineRun, MidiPushedInComesBackOut) {
    const std::vector<uint8_t> in = {0x90, 0x3C, 0x64, 0x3E, 0x64, 0xF8, 0xF0,
                                     0x43, 0x10, 0x4C, 0xF7, 0x80, 0x3C, 0x00};
    w->midiOut.clear();
    w->pushMidi(in);
    w->runMs(in.size() * 0.32 + 5);
    EXPECT_EQ(w->midiOutBytes(), in);
}

TEST_F(WholeMachineRun, ANoteOnChangesTheOutputToTheToneAtItsPitch) {
    struct Case {
        uint8_t note;
        double hz;
    };
    for (const Case c : {Case{69, 440.0}, Case{81, 880.0}}) {
        SCOPED_TRACE(c.note);
        size_t from = w->frames.size();
        w->runMs(50);
        // Silent before the note (after a note, what the DAC model's high-passes leave of it).
        for (int32_t s : leftFrom(*w, from)) ASSERT_LT(std::abs(s), kToneAmplitude / 100);
        w->pushMidi({0x90, c.note, 0x64});
        w->runMs(5);
        from = w->frames.size();
        w->runMs(200);
        const std::vector<int32_t> tone = leftFrom(*w, from);
        ASSERT_GT(tone.size(), 9000u);
        int64_t peak = 0;
        for (int32_t s : tone) peak = std::max<int64_t>(peak, std::abs(s));
        // The DAC model's filter rings a little on the edges of the square wave.
        EXPECT_GT(peak, kToneAmplitude * 9 / 10);
        EXPECT_LT(peak, kToneAmplitude * 13 / 10);
        EXPECT_NEAR(pitchHz(tone), c.hz, c.hz * 0.005 + 5.0);
        EXPECT_EQ(w->dspX(kXNote), c.note);
        w->pushMidi({0x80, c.note, 0x40});
        w->runMs(25);  // the line is redrawn at most every 20 ms
        EXPECT_EQ(WholeMachine::lcdLine(1), WholeMachine::padded("Note off " + std::to_string(c.note)));
    }
}

TEST_F(WholeMachineRun, KnobValuesReachTheProgram) {
    w->runMs(20);
    w->m->setKnobInput(3, 4, 600);  // channel 28
    w->m->setKnobInput(0, 1, 1023);
    w->runMs(30);
    EXPECT_EQ(w->dspX(kXKnobs + 28), 600u);
    EXPECT_EQ(w->dspX(kXKnobs + 1), 1023u);
    EXPECT_EQ(w->dspX(kXKnobs + 2), 0u);
    EXPECT_EQ(WholeMachine::lcdLine(1), WholeMachine::padded("Knob 1 = 1023"));
}

TEST(WholeMachineImage, AByteSwappedCopyBehavesIdentically) {
    std::vector<uint8_t> image = readFile(testImagePath("flash.bin"));
    ASSERT_EQ(image.size(), 0x100000u);
    const std::string swapped = testing::TempDir() + "vq4k-flash-swapped-" + std::to_string(::getpid()) + ".bin";
    std::ofstream(swapped, std::ios::binary)
        .write(reinterpret_cast<const char*>(swapBytePairs(image).data()), static_cast<std::streamsize>(image.size()));

    struct Trace {
        std::vector<WholeMachine::MidiByte> midi;
        std::vector<WholeMachine::Frame> frames;
        std::string line0, line1;
        uint64_t cycles;
        uint32_t pc;
        std::vector<uint8_t> flash;
        std::string loaderOutput;
    };
    auto run = [](const std::string& path) {
        WholeMachine w(testSetup(path));
        EXPECT_TRUE(w.loaded);
        w.runMs(150);
        w.pushMidi({0x90, 0x45, 0x50});
        w.runMs(60);
        return Trace{w.midiOut,        w.frames,     WholeMachine::lcdLine(0), WholeMachine::lcdLine(1),
                     w.m->getCycles(), w.m->getPC(), w.m->flashChip.image,     w.output};
    };
    const Trace plain = run(testImagePath("flash.bin"));
    const Trace fromSwapped = run(swapped);
    EXPECT_NE(fromSwapped.loaderOutput.find("[QLT-DETECT] Quillet firmware detected (byte-pair swapped)"),
              std::string::npos);
    EXPECT_NE(fromSwapped.loaderOutput.find("[QLT-DECODE] Done. TAVI at 0x800: TAVI"), std::string::npos);
    EXPECT_EQ(plain.loaderOutput.find("[QLT-DETECT]"), std::string::npos);
    EXPECT_TRUE(fromSwapped.flash == plain.flash);
    EXPECT_EQ(fromSwapped.cycles, plain.cycles);
    EXPECT_EQ(fromSwapped.pc, plain.pc);
    EXPECT_EQ(fromSwapped.line0, plain.line0);
    EXPECT_EQ(fromSwapped.line1, WholeMachine::padded("Note on  69 v80"));
    EXPECT_EQ(fromSwapped.line1, plain.line1);
    EXPECT_EQ(fromSwapped.midi, plain.midi);
    EXPECT_EQ(fromSwapped.midi.size(), 3u);
    EXPECT_TRUE(fromSwapped.frames == plain.frames) << fromSwapped.frames.size() << " / " << plain.frames.size();
    EXPECT_GT(plain.frames.size(), 3000u);
    std::remove(swapped.c_str());
}

TEST(WholeMachineWithoutDsp, SaysDspAbsentAndStillEchoesMidi) {
    ::setenv("VQ4K_DSP", "off", 1);
    WholeMachine w(testSetup());
    ::unsetenv("VQ4K_DSP");
    EXPECT_EQ(w.dsp(), nullptr);
    EXPECT_NE(w.output.find("[DSP56362] left out (VQ4K_DSP=off)"), std::string::npos);
    EXPECT_TRUE(w.runUntil([] { return WholeMachine::lcdLine(1) == WholeMachine::padded("DSP absent"); }, 3000000))
        << WholeMachine::lcdLine(1);
    w.midiOut.clear();
    w.pushMidi({0xB0, 0x07, 0x40});
    w.runMs(3);
    EXPECT_EQ(w.midiOutBytes(), (std::vector<uint8_t>{0xB0, 0x07, 0x40}));
}

TEST(WholeMachineWithoutDsp, OnlyTheExactValueOffLeavesTheDspOut) {
    for (const char* v : {"OFF", "off ", "0"}) {
        ::setenv("VQ4K_DSP", v, 1);
        WholeMachine w(testSetup());
        EXPECT_NE(w.dsp(), nullptr) << v;
    }
    ::unsetenv("VQ4K_DSP");
}

}  // namespace
