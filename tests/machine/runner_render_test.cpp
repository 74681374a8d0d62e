// Host-driven rendering on our test images: render returns exactly the frames the DSP
// produced, whatever the block sizes, once the DSP has started; timed MIDI events reach
// the firmware; tick, and render's edges (no frames, no DSP, after stop).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "core/h8s/h8s2350_emulator.h"
#include "machine/machine.h"
#include "machine/runner_fixture.h"
#include "support/whole_machine.h"

namespace {

using VQ4400::Vq4kRunner;
using vq4k_test::LogLines;
using vq4k_test::MachineFolder;
using vq4k_test::runnerConfig;

// A note at 0.25 s of MCU time, off at 0.45 s: the same MCU cycle for every machine, however
// it is stepped.
constexpr const char* kScheduledNote = "0.25:90 45 64;0.45:80 45 00";
constexpr double kSeconds = 0.6;

struct Rendered {
    std::vector<int32_t> left, right;  // the frames marked valid, in 24-bit units
    uint64_t silenceAfterFirst = 0;
    uint64_t calls = 0;
};

// Renders kSeconds with block sizes from `nextSize`.
template <class NextSize>
Rendered renderAll(Vq4kRunner& runner, NextSize nextSize) {
    Rendered r;
    const uint32_t total = static_cast<uint32_t>(kSeconds * 48000);
    std::vector<float> l(4096), rr(4096);
    std::vector<uint8_t> valid(4096);
    bool seen = false;
    for (uint32_t done = 0; done < total;) {
        const uint32_t n = std::min<uint32_t>(nextSize(), total - done);
        EXPECT_EQ(runner.render(l.data(), rr.data(), n, nullptr, 0, valid.data()), n);
        ++r.calls;
        for (uint32_t i = 0; i < n; ++i) {
            if (valid[i]) {
                seen = true;
                r.left.push_back(static_cast<int32_t>(std::lround(l[i] * 8388608.0)));
                r.right.push_back(static_cast<int32_t>(std::lround(rr[i] * 8388608.0)));
            } else {
                EXPECT_EQ(l[i], 0.0f);
                if (seen) ++r.silenceAfterFirst;
            }
        }
        done += n;
    }
    return r;
}

// The DSP's own output for the same time, stepped the way the machine tests step it.
std::vector<vq4k_test::WholeMachine::Frame> referenceFrames(const MachineFolder& folder) {
    vq4k_test::WholeMachine::Setup s;
    s.firmware = folder.file("flash.bin");
    s.bootRomDir = folder.path();
    vq4k_test::WholeMachine m(s);
    m.run(static_cast<uint64_t>((kSeconds + 0.05) * 1e7));
    return m.frames;
}

class RunnerRender : public ::testing::Test {
protected:
    void SetUp() override { vq4k_test::freshProcessState(); }
    MachineFolder folder;
    LogLines log;
};

void expectTheDspsSignal(const Rendered& got, const std::vector<vq4k_test::WholeMachine::Frame>& want,
                         const char* what) {
    ASSERT_GT(got.left.size(), 20000u) << what;
    ASSERT_GE(want.size(), got.left.size()) << what;
    size_t mismatches = 0, first = SIZE_MAX;
    for (size_t i = 0; i < got.left.size(); ++i) {
        if (got.left[i] != want[i].left || got.right[i] != want[i].right) {
            ++mismatches;
            first = std::min(first, i);
        }
    }
    EXPECT_EQ(mismatches, 0u) << what << ": first at frame " << first;
    // The note is in there: a square wave of a quarter of full scale.
    const int32_t peak = *std::max_element(got.left.begin(), got.left.end());
    EXPECT_GT(peak, 0x100000) << what;
}

TEST_F(RunnerRender, RandomBlockSizesGiveTheDspsSignalSampleExact) {
    vq4k_test::ScopedEnv note("VQ4K_MIDIIN", kScheduledNote);
    const auto want = referenceFrames(folder);
    vq4k_test::freshProcessState();

    Vq4kRunner runner(runnerConfig(folder), vq4k_test::loggingCallbacks(log));
    ASSERT_TRUE(runner.init());
    ASSERT_TRUE(runner.startManual());
    std::mt19937 rng(7);
    std::uniform_int_distribution<uint32_t> size(1, 4096);
    const Rendered got = renderAll(runner, [&] { return size(rng); });
    expectTheDspsSignal(got, want, "random blocks");
    // The DSP's own pause while its program sets the ESAI up is all the silence there is:
    // render itself drops or repeats nothing.
    EXPECT_EQ(runner.framesRendered(), static_cast<uint64_t>(kSeconds * 48000));
    EXPECT_EQ(runner.underrunFrames() + got.left.size(), runner.framesRendered());
    runner.stop();
}

TEST_F(RunnerRender, TheDspThreadGivesTheSameSignal) {
    vq4k_test::ScopedEnv note("VQ4K_MIDIIN", kScheduledNote);
    const auto want = referenceFrames(folder);
    vq4k_test::freshProcessState();

    Vq4kRunner::Config c = runnerConfig(folder);
    c.dspThread = true;
    Vq4kRunner runner(c, vq4k_test::loggingCallbacks(log));
    ASSERT_TRUE(runner.init());
    ASSERT_TRUE(runner.startManual());
    ASSERT_TRUE(runner.machine()->dsp()->threadRunning());
    uint32_t k = 0;
    const Rendered got = renderAll(runner, [&] { return (k++ % 7) * 300 + 1; });
    expectTheDspsSignal(got, want, "DSP thread");
    runner.stop();
}

// A note given as a render event sounds at its frame: before it the DSP's output is silent,
// from shortly after it the tone plays (the firmware takes a few milliseconds to pass it on).
TEST_F(RunnerRender, TimedMidiEventsReachTheFirmwareAtTheirFrame) {
    Vq4kRunner runner(runnerConfig(folder), vq4k_test::loggingCallbacks(log));
    ASSERT_TRUE(runner.init());
    ASSERT_TRUE(runner.startManual());
    const uint32_t noteFrame = 12000;  // 0.25 s
    std::vector<float> l(24000), r(24000);
    std::vector<uint8_t> valid(24000);
    const Vq4kRunner::MidiEvent events[] = {{noteFrame, 3, {0x90, 69, 100}}};
    runner.render(l.data(), r.data(), 24000, events, 1, valid.data());
    auto peak = [&](uint32_t from, uint32_t to) {
        float p = 0;
        for (uint32_t i = from; i < to; ++i) p = std::max(p, std::fabs(l[i]));
        return p;
    };
    EXPECT_LT(peak(0, noteFrame), 0.01f);
    EXPECT_GT(peak(noteFrame + 960, 24000), 0.2f);  // from 20 ms after the event: a quarter of full scale
    // The tone's first rising edge comes within 20 ms of the event.
    uint32_t onset = 0;
    for (uint32_t i = noteFrame; i < 24000 && !onset; ++i)
        if (l[i] > 0.2f) onset = i;
    EXPECT_GT(onset, noteFrame);
    EXPECT_LT(onset, noteFrame + 960);
    runner.stop();
}

TEST_F(RunnerRender, ZeroFramesRunNoInstructionAndDeliverEveryEvent) {
    Vq4kRunner runner(runnerConfig(folder), vq4k_test::loggingCallbacks(log));
    ASSERT_TRUE(runner.init());
    ASSERT_TRUE(runner.startManual());
    H8S2350Emulator& board = runner.machine()->board();
    const uint64_t cycles = board.getCycles();
    const Vq4kRunner::MidiEvent events[] = {{0, 3, {0x90, 60, 1}}, {5, 2, {0xC0, 3, 0}}, {9, 1, {0xF8, 0, 0}}};
    EXPECT_EQ(runner.render(nullptr, nullptr, 0, events, 3, nullptr), 0u);
    EXPECT_EQ(board.getCycles(), cycles);
    std::lock_guard<std::mutex> lock(board.midiInMutex);
    EXPECT_EQ(board.midiInQueue, (std::vector<uint8_t>{0x90, 60, 1, 0xC0, 3, 0xF8}));
}

// Events at one frame are pushed in array order before that frame is rendered: the test
// firmware echoes every byte it receives, in order.
TEST_F(RunnerRender, EventsAtOneFrameArePushedInOrder) {
    std::mutex echoMutex;
    std::vector<uint8_t> echo;
    Vq4kRunner runner(runnerConfig(folder), vq4k_test::loggingCallbacks(log));
    runner.setMidiOutCallback([&](uint8_t b) {
        std::lock_guard<std::mutex> lock(echoMutex);
        echo.push_back(b);
    });
    ASSERT_TRUE(runner.init());
    ASSERT_TRUE(runner.startManual());
    std::vector<float> l(14400), r(14400);
    runner.render(l.data(), r.data(), 14400, nullptr, 0, nullptr);  // 0.3 s: the firmware is up
    const Vq4kRunner::MidiEvent events[] = {{100, 1, {0xFA, 0, 0}}, {100, 1, {0xFC, 0, 0}}, {100, 1, {0xF8, 0, 0}}};
    runner.render(l.data(), r.data(), 4800, events, 3, nullptr);
    runner.stop();
    std::lock_guard<std::mutex> lock(echoMutex);
    EXPECT_EQ(echo, (std::vector<uint8_t>{0xFA, 0xFC, 0xF8}));
}

// A tick is one emulated millisecond: 10,000 MCU cycles; when its last instruction ends past
// them (a sleeping MCU waits for its next interrupt in one step) the next tick's share is
// shorter by that much, so the MCU never runs a millisecond ahead. stepsPerTick caps the
// instructions of a tick.
TEST_F(RunnerRender, TickRunsOneEmulatedMillisecond) {
    Vq4kRunner runner(runnerConfig(folder), vq4k_test::loggingCallbacks(log));
    ASSERT_TRUE(runner.init());
    EXPECT_FALSE(runner.tick()) << "not running yet";
    ASSERT_TRUE(runner.startManual());
    H8S2350Emulator& board = runner.machine()->board();
    const uint64_t start = board.getCycles();
    for (int i = 1; i <= 300; ++i) {
        const uint32_t before = board.instructionCount;
        EXPECT_TRUE(runner.tick());
        EXPECT_LT(board.instructionCount - before, 20000u);
        const uint64_t elapsed = board.getCycles() - start;
        EXPECT_GE(elapsed, uint64_t(i) * 10000) << i;
        EXPECT_LT(elapsed, uint64_t(i) * 10000 + 10000) << i;
    }
    runner.stop();
    EXPECT_FALSE(runner.tick());
}

TEST_F(RunnerRender, StepsPerTickCapsATick) {
    Vq4kRunner::Config c = runnerConfig(folder);
    c.stepsPerTick = 777;
    Vq4kRunner runner(c, vq4k_test::loggingCallbacks(log));
    ASSERT_TRUE(runner.init());
    ASSERT_TRUE(runner.startManual());
    H8S2350Emulator& board = runner.machine()->board();
    const uint32_t before = board.instructionCount;
    EXPECT_TRUE(runner.tick());
    EXPECT_EQ(board.instructionCount - before, 777u);
    EXPECT_TRUE(runner.tick());
    EXPECT_EQ(board.instructionCount - before, 2 * 777u);
    runner.stop();
}

TEST_F(RunnerRender, AfterStopRenderIsSilenceAndPushMidiOnlyReports) {
    Vq4kRunner runner(runnerConfig(folder), vq4k_test::loggingCallbacks(log));
    ASSERT_TRUE(runner.init());
    ASSERT_TRUE(runner.startManual());
    runner.stop();
    std::vector<float> l(100, 1.0f), r(100, 1.0f);
    std::vector<uint8_t> valid(100, 1);
    const uint64_t underruns = runner.underrunFrames();
    const Vq4kRunner::MidiEvent note{10, 3, {0x90, 60, 100}};
    EXPECT_EQ(runner.render(l.data(), r.data(), 100, &note, 1, valid.data()), 100u);
    EXPECT_EQ(runner.underrunFrames() - underruns, 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(l[i], 0.0f);
        EXPECT_EQ(valid[i], 0);
    }
    const uint8_t bytes[] = {0x90, 60, 100};
    runner.pushMidi(bytes, 3);
}

TEST_F(RunnerRender, WithoutADspLinkRenderRunsNothing) {
    vq4k_test::ScopedEnv off("VQ4K_DSP", "off");
    Vq4kRunner runner(runnerConfig(folder), vq4k_test::loggingCallbacks(log));
    ASSERT_TRUE(runner.init());
    ASSERT_TRUE(runner.startManual());
    ASSERT_EQ(runner.machine()->dsp(), nullptr);
    const uint64_t cycles = runner.machine()->board().getCycles();
    std::vector<float> l(256), r(256);
    std::vector<uint8_t> valid(256, 1);
    runner.render(l.data(), r.data(), 256, nullptr, 0, valid.data());
    EXPECT_EQ(runner.machine()->board().getCycles(), cycles);
    EXPECT_EQ(runner.underrunFrames(), 256u);
    EXPECT_EQ(std::count(valid.begin(), valid.end(), 0), 256);
}

}  // namespace
