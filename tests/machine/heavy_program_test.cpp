// The whole machine on our test firmware carrying each of the DSP programs that keep the DSP
// busy in loops of their own shape (tests/firmware/filter_images.h: the heavy program's two
// forms of delay line, and the filter programs of other loop shapes): three seconds with three
// notes and a note off rendered on both DSP engines give the same frames, MIDI and DSP state
// (the interpreter is the reference), and the frames hold the filtered tone at each note's
// pitch and then silence; and the runner plays each from a machine folder that holds it as
// flash.bin, on the default engine, and stops. Fifty notes at onsets spread over a frame render
// the same on both engines, for each program and the tone program.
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
#include "tests/firmware/filter_images.h"
#include "tests/firmware/heavy_images.h"
#include "tests/support/whole_machine.h"

namespace {

using namespace vq4k_test;

constexpr double kFrameRate = 48000;
constexpr double kTone = 0x200000;  // the oscillator's amplitude

std::unique_ptr<WholeMachine> programMachine(const FilterProgram& p, DspEngine engine) {
    WholeMachine::Setup s;
    s.firmware = heavyImagePath(p.image);
    s.bootRomDir = std::string(VQ4K_FIXTURE_DIR) + "/firmware";
    s.options.dsp.engine = engine;
    s.options.dsp.recompiler = builtInRecompiler();
    s.options.dsp.recompilerStats = builtInRecompilerStats();
    return std::make_unique<WholeMachine>(s);
}

// The notes of the render, each over the one before (the newest sounds).
struct Note {
    uint8_t number;
    double hz;
    double ms;  // how long it is held before the next event
};
constexpr Note kNotes[] = {{69, 440.0, 1000}, {48, 130.81, 800}, {79, 783.99, 600}};

// What a render left (its dspState, X:$10-$7F: the oscillator, the bank's state, the knobs) and
// when the notes went in.
struct Render : WholeMachine::EndState {
    size_t noteAt[3] = {};  // frames out when each note was sent
    size_t noteOff = 0;
    bool ready = false;
};

// Boot, the three notes, the last one off, 0.8 s.
Render render(WholeMachine& w) {
    Render r;
    r.ready = w.runUntil([] { return WholeMachine::lcdLine(1) == WholeMachine::padded("DSP ready"); }, 3000000);
    for (size_t i = 0; i < 3; ++i) {
        r.noteAt[i] = w.frames.size();
        w.pushMidi({0x90, kNotes[i].number, 0x64});
        w.runMs(kNotes[i].ms);
    }
    r.noteOff = w.frames.size();
    w.pushMidi({0x80, kNotes[2].number, 0x00});
    w.runMs(800);
    static_cast<WholeMachine::EndState&>(r) = w.endState();
    return r;
}

// The power of the left channel in [from, from + n) at a frequency (Goertzel's sum under a
// Hann window).
double powerAt(const std::vector<WholeMachine::Frame>& f, size_t from, size_t n, double hz) {
    const double pi = std::acos(-1.0);
    double re = 0, im = 0;
    for (size_t i = 0; i < n && from + i < f.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * pi * static_cast<double>(i) / static_cast<double>(n - 1));
        const double a = 2 * pi * hz * static_cast<double>(i) / kFrameRate;
        re += w * f[from + i].left * std::cos(a);
        im += w * f[from + i].left * std::sin(a);
    }
    return re * re + im * im;
}

// The note's pitch is the output's fundamental: its power there is more than 100 times (20 dB)
// its power a semitone below and above it, and an octave below it.
::testing::AssertionResult pitchIs(const std::vector<WholeMachine::Frame>& f, size_t from, size_t n, double hz) {
    const double at = powerAt(f, from, n, hz);
    const double semitone = std::pow(2.0, 1.0 / 12);
    for (const double other : {hz / semitone, hz * semitone, hz / 2}) {
        const double p = powerAt(f, from, n, other);
        if (!(at > 100 * p))
            return ::testing::AssertionFailure() << "the power at " << other << " Hz is " << 10 * std::log10(at / p)
                                                 << " dB below that at " << hz << " Hz";
    }
    return ::testing::AssertionSuccess();
}

double rms(const std::vector<WholeMachine::Frame>& f, size_t from, size_t n) {
    double sum = 0;
    for (size_t i = from; i < from + n && i < f.size(); ++i) sum += static_cast<double>(f[i].left) * f[i].left;
    return std::sqrt(sum / static_cast<double>(n));
}

class FilterProgramTest : public ::testing::TestWithParam<FilterProgram> {};

TEST_P(FilterProgramTest, TheRecompilerRendersTheInterpretersFrames) {
    const ScopedEnv noSwitch("VQ4K_DSPENGINE", nullptr);  // the engine is chosen here, not by the environment
    const FilterProgram& p = GetParam();
    Render interpreted;
    {
        auto w = programMachine(p, DspEngine::Interpreter);
        ASSERT_EQ(w->dsp()->engine(), DspEngine::Interpreter);
        interpreted = render(*w);
    }
    ASSERT_TRUE(interpreted.ready);

    // What the reference rendered: the filtered tone at each note's pitch, then silence.
    const std::vector<WholeMachine::Frame>& f = interpreted.frames;
    ASSERT_GT(f.size(), interpreted.noteOff + 36000);
    size_t sameSlots = 0, limited = 0;
    for (const WholeMachine::Frame& x : f) {
        sameSlots += x.left == x.right;
        limited += x.left >= 0x7FFFFF || x.left <= -0x800000;
    }
    EXPECT_EQ(sameSlots, f.size()) << "both slots carry the same sample";
    EXPECT_EQ(limited, 0u) << "nothing at full scale, where a sum that overflowed would be limited";
    // From a quarter of a second into each note up to 50 ms before the next event (at most half
    // a second, so that a semitone lies well outside the window's main lobe even for C3): its
    // pitch, and for A4 the level the program's filter gives the tone.
    for (size_t i = 0; i < 3; ++i) {
        const size_t from = interpreted.noteAt[i] + 12000;
        const size_t n = std::min<size_t>(24000, static_cast<size_t>((kNotes[i].ms - 300) * kFrameRate / 1000));
        SCOPED_TRACE("note " + std::to_string(kNotes[i].number));
        EXPECT_TRUE(pitchIs(f, from, n, kNotes[i].hz));
        EXPECT_GT(rms(f, from, n), 0.2 * kTone) << "the note sounds";
    }
    const double level = rms(f, interpreted.noteAt[0] + 12000, 24000) / kTone;
    EXPECT_GE(level, p.rmsLow) << "A4 through the filter";
    EXPECT_LE(level, p.rmsHigh) << "A4 through the filter";
    int32_t afterOff = 0;
    const size_t silentFrom = interpreted.noteOff + static_cast<size_t>(p.silentAfterMs * kFrameRate / 1000);
    for (size_t i = silentFrom; i < f.size(); ++i) afterOff = std::max(afterOff, std::abs(f[i].left));
    EXPECT_LT(afterOff, 0x200000 / 512) << p.silentAfterMs << " ms after the note off";
    // The bank kept up with (nearly) every frame it was given.
    EXPECT_GE(interpreted.dspState[kFilterXRuns - 0x10] + 20, interpreted.dspState[kFilterXFrames - 0x10]);

    // The recompiler's machine stays alive through the comparison: its faults are reported
    // even when its teardown fails.
    auto w = programMachine(p, DspEngine::Recompiler);
    ASSERT_EQ(w->dsp()->engine(), DspEngine::Recompiler);
    const Render compiled = render(*w);
    EXPECT_TRUE(compiled.ready);
    expectSameEndState(compiled, interpreted);
}

TEST_P(FilterProgramTest, TheRunnerPlaysItFromAMachineFolder) {
    const ScopedEnv noSwitch("VQ4K_DSPENGINE", nullptr);  // the engine is chosen here, not by the environment
    const FilterProgram& p = GetParam();
    freshProcessState();
    const std::vector<uint8_t> image = readFile(heavyImagePath(p.image));
    ASSERT_EQ(image.size(), 1048576u);
    MachineFolder folder(&image);
    VQ4400::Vq4kRunner::Config config = runnerConfig(folder);
    config.saveFlashState = false;
    LogLines log;
    auto runner = std::make_unique<VQ4400::Vq4kRunner>(config, loggingCallbacks(log));
    ASSERT_TRUE(runner->init());
    ASSERT_TRUE(runner->startManual());
    // Half a second, A4 from 0.25 s on: the filtered tone (a quarter of full scale through the
    // program's filter) in the last eighth of a second.
    const uint32_t block = 480;
    std::vector<float> left(block), right(block);
    std::vector<uint8_t> valid(block);
    double sum = 0;
    size_t counted = 0;
    for (uint32_t done = 0; done < 24000; done += block) {
        const VQ4400::Vq4kRunner::MidiEvent note{0, 3, {0x90, 0x45, 0x64}};
        runner->render(left.data(), right.data(), block, &note, done == 12000 ? 1 : 0, valid.data());
        for (uint32_t i = 0; i < block; ++i) {
            if (!valid[i] || done < 18000) continue;
            sum += static_cast<double>(left[i]) * left[i];
            ++counted;
        }
    }
    EXPECT_TRUE(WholeMachine::lcdLine(1) != WholeMachine::padded("DSP no answer"));
    ASSERT_GT(counted, 4000u) << log.text();
    const double level = std::sqrt(sum / static_cast<double>(counted)) / 0.25;
    EXPECT_GE(level, p.rmsLow) << log.text();
    EXPECT_LE(level, p.rmsHigh) << log.text();
    runner->stop();
    runner.reset();
}

// Fifty short notes whose MIDI goes in at times spread over a frame's length (and so over the
// period of the DSP's frame interrupt, where the program's main loop and its interrupt share
// state): each of our DSP programs, the tone program's among them, renders the same frames, MIDI
// and DSP state on both engines. One test case a program, so that CTest spreads them over the
// cores.
const FilterProgram kToneProgram = {"tone", "flash.bin", "tone_program.lod", 0, 0, 0};

class FilterProgramNotes : public ::testing::TestWithParam<FilterProgram> {};

TEST_P(FilterProgramNotes, AtFiftyOnsetsRenderTheSameOnBothEngines) {
    const ScopedEnv noSwitch("VQ4K_DSPENGINE", nullptr);  // the engine is chosen here, not by the environment
    const FilterProgram& p = GetParam();
    auto renderNotes = [&](DspEngine engine) {
        auto w = programMachine(p, engine);
        Render r;
        r.ready =
            w->runUntil([] { return WholeMachine::lcdLine(1) == WholeMachine::padded("DSP ready"); }, 3000000);
        // note k goes in 43 k MCU cycles (4.3 us, a fifth of a frame) after the last one's
        // 20 ms (960 frames)
        for (uint32_t k = 0; k < 50; ++k) {
            w->run(43 * k);
            const uint8_t number = static_cast<uint8_t>(48 + (k * 7) % 36);
            w->pushMidi({0x90, number, 0x64});
            w->runMs(15);
            w->pushMidi({0x80, number, 0x00});
            w->runMs(5);
        }
        static_cast<WholeMachine::EndState&>(r) = w->endState();
        return r;
    };
    const Render interpreted = renderNotes(DspEngine::Interpreter);
    ASSERT_TRUE(interpreted.ready);
    const Render compiled = renderNotes(DspEngine::Recompiler);
    EXPECT_TRUE(compiled.ready);
    expectSameEndState(compiled, interpreted);
}

std::vector<FilterProgram> programsWithTheTone() {
    std::vector<FilterProgram> programs = {kToneProgram};
    programs.insert(programs.end(), std::begin(kFilterPrograms), std::end(kFilterPrograms));
    return programs;
}

INSTANTIATE_TEST_SUITE_P(Programs, FilterProgramNotes, ::testing::ValuesIn(programsWithTheTone()),
                         [](const ::testing::TestParamInfo<FilterProgram>& i) { return std::string(i.param.name); });

INSTANTIATE_TEST_SUITE_P(Programs, FilterProgramTest, ::testing::ValuesIn(kFilterPrograms),
                         [](const ::testing::TestParamInfo<FilterProgram>& i) { return std::string(i.param.name); });

}  // namespace
