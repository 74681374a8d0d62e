// The whole machine on our test firmware carrying the heavy DSP program (four cascaded FIR
// sections of 452 taps over modulo or linear delay lines, most of the DSP's cycles in MAC
// loops with parallel moves): three seconds with two notes and a note off rendered on both
// DSP engines give the same frames, MIDI and DSP state (the interpreter is the reference),
// and the frames hold the filtered tone at each note's pitch and then silence; and the runner
// plays either form from a machine folder that holds it as flash.bin, on the default engine,
// and stops.
// Left out of the sanitizer build; heavy_program_teardown_test.cpp is its part there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "machine/dsp_engine.h"
#include "machine/runner_fixture.h"
#include "tests/firmware/heavy_images.h"
#include "tests/support/whole_machine.h"

namespace {

using namespace vq4k_test;

std::unique_ptr<WholeMachine> heavyMachine(const HeavyVariant& v, DspEngine engine) {
    WholeMachine::Setup s;
    s.firmware = heavyImagePath(v.image);
    s.bootRomDir = std::string(VQ4K_FIXTURE_DIR) + "/firmware";
    s.options.dsp.engine = engine;
    s.options.dsp.recompiler = builtInRecompiler();
    s.options.dsp.recompilerStats = builtInRecompilerStats();
    return std::make_unique<WholeMachine>(s);
}

// What a render left (its dspState, X:$10-$7F: the oscillator, the bank's state, the knobs) and
// when the notes went in.
struct Render : WholeMachine::EndState {
    size_t firstNote = 0, secondNote = 0, noteOff = 0;  // frames out when each was sent
    bool ready = false;
};

// Boot, A4 for a second, C3 over it for a second (the newest note sounds), C3 off, 0.9 s.
Render render(WholeMachine& w) {
    Render r;
    r.ready = w.runUntil([] { return WholeMachine::lcdLine(1) == WholeMachine::padded("DSP ready"); }, 3000000);
    r.firstNote = w.frames.size();
    w.pushMidi({0x90, 0x45, 0x64});
    w.runMs(1000);
    r.secondNote = w.frames.size();
    w.pushMidi({0x90, 0x30, 0x50});
    w.runMs(1000);
    r.noteOff = w.frames.size();
    w.pushMidi({0x80, 0x30, 0x00});
    w.runMs(900);
    static_cast<WholeMachine::EndState&>(r) = w.endState();
    return r;
}

// Swings of the left channel between above +level and below -level in [from, to).
size_t swings(const std::vector<WholeMachine::Frame>& f, size_t from, size_t to, int32_t level) {
    size_t n = 0;
    int side = 0;
    for (size_t i = from; i < to && i < f.size(); ++i) {
        const int s = f[i].left > level ? 1 : f[i].left < -level ? -1 : 0;
        if (s && s != side) {
            n += side != 0;
            side = s;
        }
    }
    return n;
}

class HeavyProgram : public ::testing::TestWithParam<HeavyVariant> {};

TEST_P(HeavyProgram, TheRecompilerRendersTheInterpretersFrames) {
    const ScopedEnv noSwitch("VQ4K_DSPENGINE", nullptr);  // the engine is chosen here, not by the environment
    const HeavyVariant& v = GetParam();
    Render interpreted;
    {
        auto w = heavyMachine(v, DspEngine::Interpreter);
        ASSERT_EQ(w->dsp()->engine(), DspEngine::Interpreter);
        interpreted = render(*w);
    }
    ASSERT_TRUE(interpreted.ready);

    // What the reference rendered: the filtered tone at each note's pitch, then silence.
    const std::vector<WholeMachine::Frame>& f = interpreted.frames;
    ASSERT_GT(f.size(), interpreted.noteOff + 40000);
    size_t sameSlots = 0;
    for (const WholeMachine::Frame& x : f) sameSlots += x.left == x.right;
    EXPECT_EQ(sameSlots, f.size()) << "both slots carry the same sample";
    // Half a second from the middle of each note: A4 (440 Hz) and C3 (130.8 Hz) swing twice
    // a period. The four first taps of 0.75 leave about 0.32 of the oscillator's $200000.
    const int32_t level = 0x200000 / 16;
    EXPECT_NEAR(static_cast<double>(swings(f, interpreted.firstNote + 24000, interpreted.firstNote + 48000, level)),
                440.0, 4.0);
    EXPECT_NEAR(static_cast<double>(swings(f, interpreted.secondNote + 24000, interpreted.secondNote + 48000, level)),
                130.8, 4.0);
    std::vector<int32_t> magnitudes;
    for (size_t i = interpreted.firstNote + 24000; i < interpreted.firstNote + 48000; ++i)
        magnitudes.push_back(std::abs(f[i].left));
    std::nth_element(magnitudes.begin(), magnitudes.begin() + magnitudes.size() / 2, magnitudes.end());
    EXPECT_NEAR(magnitudes[magnitudes.size() / 2], 0.316 * 0x200000, 0.05 * 0x200000)
        << "the tone through four sections, not the tone itself";
    // After the note off the delay lines empty within 40 ms; what is left is the output
    // stage's slow return to zero.
    int32_t afterOff = 0;
    for (size_t i = interpreted.noteOff + 4800; i < f.size(); ++i) afterOff = std::max(afterOff, std::abs(f[i].left));
    EXPECT_LT(afterOff, 0x200000 / 512) << "0.1 s after the note off";
    // The bank kept up with (nearly) every frame it was given.
    EXPECT_GE(interpreted.dspState[kHeavyXRuns - 0x10] + 10, interpreted.dspState[kHeavyXFrames - 0x10]);

    // The recompiler's machine stays alive through the comparison: its faults are reported
    // even when its teardown fails.
    auto w = heavyMachine(v, DspEngine::Recompiler);
    ASSERT_EQ(w->dsp()->engine(), DspEngine::Recompiler);
    const Render compiled = render(*w);
    EXPECT_TRUE(compiled.ready);
    expectSameEndState(compiled, interpreted);
}

TEST_P(HeavyProgram, TheRunnerPlaysItFromAMachineFolder) {
    const ScopedEnv noSwitch("VQ4K_DSPENGINE", nullptr);  // the engine is chosen here, not by the environment
    freshProcessState();
    const std::vector<uint8_t> image = readFile(heavyImagePath(GetParam().image));
    ASSERT_EQ(image.size(), 1048576u);
    MachineFolder folder(&image);
    VQ4400::Vq4kRunner::Config config = runnerConfig(folder);
    config.saveFlashState = false;
    LogLines log;
    auto runner = std::make_unique<VQ4400::Vq4kRunner>(config, loggingCallbacks(log));
    ASSERT_TRUE(runner->init());
    ASSERT_TRUE(runner->startManual());
    // Half a second, A4 from 0.25 s on: the filtered tone (0.32 of the oscillator's quarter
    // of full scale) in the frames after it.
    const uint32_t block = 480;
    std::vector<float> left(block), right(block);
    std::vector<uint8_t> valid(block);
    float peak = 0;
    for (uint32_t done = 0; done < 24000; done += block) {
        const VQ4400::Vq4kRunner::MidiEvent note{0, 3, {0x90, 0x45, 0x64}};
        runner->render(left.data(), right.data(), block, &note, done == 12000 ? 1 : 0, valid.data());
        for (uint32_t i = 0; i < block; ++i)
            if (valid[i]) peak = std::max(peak, std::abs(left[i]));
    }
    EXPECT_TRUE(WholeMachine::lcdLine(1) != WholeMachine::padded("DSP no answer"));
    EXPECT_NEAR(peak, 0.25 * 0.316, 0.04) << log.text();
    runner->stop();
    runner.reset();
}

INSTANTIATE_TEST_SUITE_P(DelayLines, HeavyProgram, ::testing::ValuesIn(kHeavyVariants),
                         [](const ::testing::TestParamInfo<HeavyVariant>& i) { return std::string(i.param.name); });

}  // namespace
