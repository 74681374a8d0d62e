// The runner's panel inputs, LCD readers, power and mute, recording and replay, panel
// validation and the instrument switches, on our test images.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core/h8s/h8s2350_emulator.h"
#include "machine/machine.h"
#include "machine/panel_capture.h"
#include "machine/lcd_observer.h"
#include "machine/runner_fixture.h"
#include "support/child_process.h"

namespace {

using VQ4400::VQ4400Button;
using VQ4400::Vq4kRunner;
using VQ4400::VR;
using vq4k_test::LogLines;
using vq4k_test::MachineFolder;
using vq4k_test::runnerConfig;
namespace fs = std::filesystem;

// Each test gets its own folder and log. Both are fixture members, so they outlive the runner
// declared in the test body, whose callbacks write to the log until it is destroyed.
class RunnerPanel : public ::testing::Test {
protected:
    // Part of what the tests touch, such as the LCD observer, is reached through free functions
    // and not through the runner, so state left by an earlier test has to be cleared first.
    void SetUp() override { vq4k_test::freshProcessState(); }
    // Ticks until the condition holds, at most `ms` emulated milliseconds.
    template <class F>
    bool tickUntil(Vq4kRunner& r, F done, int ms) {
        // The condition is checked before each tick, so one that already holds costs no emulated
        // time. The limit counts ticks, not wall-clock time.
        for (int i = 0; i < ms; ++i) {
            if (done()) return true;
            r.tick();
        }
        // One last check covers the final tick: with ms = 200 there are up to 200 ticks and 201
        // checks.
        return done();
    }
    MachineFolder folder;
    LogLines log;
};

TEST_F(RunnerPanel, CachesKeepTwelveBitKnobsAndSixtyFourButtons) {
    Vq4kRunner runner(runnerConfig(folder), vq4k_test::loggingCallbacks(log));
    // 0x1FFF is 13 bits wide. The cache needs no init: this test works on a runner that was only
    // constructed.
    runner.setKnob(VR::FILT_CUTOFF, 0x1FFF);
    EXPECT_EQ(runner.getKnob(VR::FILT_CUTOFF), 0xFFF);
    // Knobs are numbered 0 to 31, so 40 has no slot: the 5 is dropped and the read gives the
    // no-value reading, 2048.
    runner.setKnob(static_cast<VR>(40), 5);
    EXPECT_EQ(runner.getKnob(static_cast<VR>(40)), 2048);
    // 63 is the last slot of the button cache, well past the last named button, 47, and must still
    // work.
    runner.pressButton(static_cast<VQ4400Button>(63));
    EXPECT_TRUE(runner.isButtonPressed(static_cast<VQ4400Button>(63)));
    runner.releaseButton(static_cast<VQ4400Button>(63));
    EXPECT_FALSE(runner.isButtonPressed(static_cast<VQ4400Button>(63)));
    // 64 is one past the cache, so the press must be ignored and the query must answer false.
    runner.pressButton(static_cast<VQ4400Button>(64));
    EXPECT_FALSE(runner.isButtonPressed(static_cast<VQ4400Button>(64)));
}

// The board's panel inputs reach the firmware: a held switch and a knob show on its display.
TEST_F(RunnerPanel, TheFirmwareSeesTheCachedPanel) {
    Vq4kRunner runner(runnerConfig(folder), vq4k_test::loggingCallbacks(log));
    ASSERT_TRUE(runner.init());
    // After startManual the test itself moves the machine on, through tick.
    ASSERT_TRUE(runner.startManual());
    // The firmware must be up before an input changes, otherwise the texts awaited below could not
    // be put down to that input.
    ASSERT_TRUE(tickUntil(
        runner, [&] { return runner.getLcdLines().find("DSP ready") != std::string::npos; }, 2000))
        << runner.getLcdLines();
    // The two indices combine as 1 x 8 + 6 = 14.
    runner.setSwitchInput(1, 6, true);  // switch 14
    EXPECT_TRUE(tickUntil(
        runner, [&] { return runner.getLcdLines().find("Switch 14 on") != std::string::npos; }, 200))
        << runner.getLcdLines();
    runner.setSwitchInput(1, 6, false);
    // "Switch 14 on" is not part of "Switch 14 off", so neither wait can be satisfied by the
    // other's text.
    EXPECT_TRUE(tickUntil(
        runner, [&] { return runner.getLcdLines().find("Switch 14 off") != std::string::npos; }, 200))
        << runner.getLcdLines();
    // Same rule as for the switch: 3 x 8 + 4 = 28. The value 600 fits in twelve bits, so it is
    // displayed unchanged.
    runner.setKnobInput(3, 4, 600);  // knob 28
    EXPECT_TRUE(tickUntil(
        runner, [&] { return runner.getLcdLines().find("Knob 28 = 600") != std::string::npos; }, 200))
        << runner.getLcdLines();
    runner.stop();
}

TEST_F(RunnerPanel, LcdLinesAreTwoSixteenCharacterLinesAndSlotFourHearsEveryWrite) {
    // Declared before the runner because the callback holds a reference to it and may run for as
    // long as the runner lives.
    int changes = 0;
    Vq4kRunner::Callbacks cb = vq4k_test::loggingCallbacks(log);
    cb.lcdChanged = [&] { ++changes; };
    Vq4kRunner runner(runnerConfig(folder), cb);
    // Before init the display already reads as two blank lines, so a host can draw it without a
    // special case.
    EXPECT_EQ(runner.getLcdLines(), std::string(16, ' ') + "\n" + std::string(16, ' '));
    ASSERT_TRUE(runner.init());
    ASSERT_TRUE(runner.startManual());
    // rfind with position 0 can match only at the very start, which makes it a prefix test on the
    // first line.
    ASSERT_TRUE(tickUntil(
        runner, [&] { return runner.getLcdLines().rfind("VQ4400 test fw", 0) == 0; }, 1000));
    const std::string lines = runner.getLcdLines();
    // 16 characters, a newline and 16 characters make 33, with the newline at index 16.
    ASSERT_EQ(lines.size(), 33u);
    EXPECT_EQ(lines[16], '\n');
    EXPECT_EQ(lines.substr(0, 16), "VQ4400 test fw  ");
    const LcdSnapshot s = runner.getLcdSnapshot();
    // The snapshot's line is read as a C string, so this also checks that a terminator follows the
    // sixteenth character.
    EXPECT_EQ(std::string(s.line1.data()), "VQ4400 test fw  ");
    // Every instruction and data byte of the firmware's display traffic: at least the 14
    // characters of its first line and the set-up instructions before them.
    EXPECT_GE(changes, 14 + 4);
    runner.stop();
}

TEST_F(RunnerPanel, PowerShowsTheStandbyTextOnceAndMuteOnlyReports) {
    Vq4kRunner runner(runnerConfig(folder), vq4k_test::loggingCallbacks(log));
    ASSERT_TRUE(runner.init());
    // A new runner already counts as powered on, so switching it on again changes nothing and logs
    // nothing.
    runner.setPower(true);
    EXPECT_FALSE(log.has("[POWER]"));
    runner.setPower(false);
    // The second call finds the power already off. Only the change is reported, hence the count of
    // 1 below.
    runner.setPower(false);
    EXPECT_EQ(vq4k_test::countOf(log.text(), "[POWER] System powered OFF - LCD showing standby message\n"), 1u);
    // The standby text is padded to the full width: 3 spaces, 9 characters and 4 spaces make 16.
    EXPECT_EQ(runner.getLcdLines(), "   POWER OFF    \n" + std::string(16, ' '));
    EXPECT_EQ(std::string(runner.getLcdSnapshot().line1.data()), "   POWER OFF    ");
    EXPECT_EQ(runner.status().statusText(), "Power: OFF");
    runner.setPower(true);
    EXPECT_TRUE(log.has("[POWER] System powered ON - LCD cleared for firmware control\n"));
    // Power-on must clear the standby text, or it would stay visible until the firmware wrote over
    // it.
    EXPECT_EQ(runner.getLcdLines(), std::string(16, ' ') + "\n" + std::string(16, ' '));
    runner.setMute(false);
    EXPECT_TRUE(log.has("[MUTE] Audio unmuted\n"));
    EXPECT_FALSE(runner.getMute());
}

TEST_F(RunnerPanel, StoppingARecordingThatNeverStartedWritesNothing) {
    Vq4kRunner runner(runnerConfig(folder), vq4k_test::loggingCallbacks(log));
    // Having nothing to stop counts as success, so a host may call this unconditionally.
    EXPECT_TRUE(runner.stopPanelRecording());
    EXPECT_FALSE(log.has("[RECORD]"));
    EXPECT_FALSE(fs::exists(folder.file(".mpcap")));
}

// A recording started before init records the CPU from boot; its capture carries the seed,
// which the replay restores.
TEST_F(RunnerPanel, ARecordingReplaysFromItsSeed) {
    const std::string capture = folder.file("boot.mpcap");
    {
        Vq4kRunner::Config c = runnerConfig(folder);
        c.deterministic.seed = 4242;
        c.deterministic.seedFixed = true;
        Vq4kRunner runner(c, vq4k_test::loggingCallbacks(log));
        // At this point only the request is noted; the log line for the CPU recording is expected
        // once init has run.
        runner.startPanelRecording(capture);
        EXPECT_TRUE(runner.isRecording());
        ASSERT_TRUE(runner.init());
        EXPECT_TRUE(log.has("[RECORD] CPU recording started\n")) << log.text();
        ASSERT_TRUE(runner.startManual());
        for (int i = 0; i < 50; ++i) runner.tick();
        EXPECT_TRUE(runner.stopPanelRecording());
        EXPECT_TRUE(log.has("[RECORD] Saved recording to " + capture + "\n"));
        // The recording is saved before the machine stops, and the block's end destroys this
        // runner before the replaying one is built.
        runner.stop();
    }
    ASSERT_TRUE(fs::exists(capture));
    EXPECT_EQ(fs::file_size(capture), 22u + 40u);  // header, state, no captures
    // The CPU recording is a second file beside the capture, found by adding a suffix to the
    // capture's full name. The two have to be moved together.
    EXPECT_TRUE(fs::exists(capture + ".cpu.mrec"));

    LogLines second;
    // This configuration does not set 4242, so the seed found below can only have come from the
    // capture.
    Vq4kRunner replay(runnerConfig(folder), vq4k_test::loggingCallbacks(second));
    ASSERT_TRUE(replay.loadReplay(capture));
    EXPECT_TRUE(second.has("[REPLAY] Restored deterministic state (seed=4242)\n"));
    EXPECT_EQ(replay.deterministicState().getSeedUsed(), 4242u);
    // Called before init on purpose: it marks the runner as replaying, and init then starts the
    // CPU replay from the file beside the capture.
    replay.startReplay();
    EXPECT_TRUE(replay.status().snapshot().replaying);
    ASSERT_TRUE(replay.init());
    EXPECT_TRUE(second.has("[REPLAY] Starting CPU replay to: " + capture + ".cpu.mrec\n")) << second.text();
    EXPECT_TRUE(replay.machine()->isReplaying());
    replay.stopReplay();
    EXPECT_FALSE(replay.status().snapshot().replaying);
}

TEST_F(RunnerPanel, LoadingAMissingReplayFails) {
    Vq4kRunner runner(runnerConfig(folder), vq4k_test::loggingCallbacks(log));
    EXPECT_FALSE(runner.loadReplay(folder.file("missing.mpcap")));
    // Only the start of the message is compared, so a reason may follow the path.
    EXPECT_TRUE(log.has("[REPLAY] ERROR: Failed to load " + folder.file("missing.mpcap")));
    runner.startReplay();  // nothing loaded: the status still says replaying
    EXPECT_TRUE(runner.status().snapshot().replaying);
    // The two answers have different sources: the status follows the startReplay call, while
    // isReplaying stays false when no capture was loaded.
    EXPECT_FALSE(runner.isReplaying());
}

// The validation suite runs against the running test firmware; its monitoring thread is
// joined when the runner goes, even while it runs.
TEST_F(RunnerPanel, PanelValidationRunsAndItsMonitoringEndsWithTheRunner) {
    // Held by pointer so that the test can destroy the runner at a chosen moment, while monitoring
    // is still on.
    auto runner = std::make_unique<Vq4kRunner>(runnerConfig(folder), vq4k_test::loggingCallbacks(log));
    EXPECT_TRUE(runner->runPanelValidation().empty()) << "no validator before init";
    ASSERT_TRUE(runner->init());
    ASSERT_NE(runner->panelValidator(), nullptr);
    // Nothing in this test calls tick, so it uses start and not startManual.
    runner->start();
    runner->startPanelMonitoring();
    EXPECT_TRUE(log.has("[Runner] Panel I/O continuous monitoring started\n"));
    EXPECT_TRUE(runner->panelValidator()->monitoring());
    // This is real time, not emulated time: it lets the monitoring thread get going before the
    // runner is destroyed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    runner.reset();  // stops, then joins the monitoring thread
    // The check is that reset returns at all: destroying a std::thread that is still joinable
    // would end the process.
    SUCCEED();
}

TEST_F(RunnerPanel, TheObserverIsRewoundFromTheDisplay) {
    Vq4kRunner runner(runnerConfig(folder), vq4k_test::loggingCallbacks(log));
    ASSERT_TRUE(runner.init());
    ASSERT_TRUE(runner.startManual());
    ASSERT_TRUE(tickUntil(
        runner, [&] { return runner.getLcdLines().rfind("VQ4400 test fw", 0) == 0; }, 1000));
    // The text is on the display before the observer is set up, so a match can only come from
    // reading back what is already shown.
    runner.initLcdObserver({"test fw"});
    EXPECT_TRUE(lcdObserver().isMatched());
    EXPECT_TRUE(log.has("[Runner] LCD observer initialized with patterns and rewound from current DDRAM\n"));
    // A second call replaces the patterns and drops the earlier match; a match that was carried
    // over would fail here.
    runner.initLcdObserver({"nothing like it"});
    EXPECT_FALSE(lcdObserver().isMatched());
    runner.stop();
}

TEST_F(RunnerPanel, InstrumentSwitchesAndTheirReport) {
    Vq4kRunner::Config c = runnerConfig(folder);
    c.deterministic.seed = 9;
    c.deterministic.seedFixed = true;
    Vq4kRunner runner(c, vq4k_test::loggingCallbacks(log));
    // With the timeline off, the report is a fixed sentence and the export returns false. None of
    // this test needs init.
    EXPECT_EQ(runner.getTimelineReport(), "Timeline visualization not enabled");
    EXPECT_FALSE(runner.exportTimeline(folder.file("t")));
    EXPECT_FALSE(runner.isInstrumentActive());
    runner.setPanelTimeline(true);
    EXPECT_TRUE(runner.isInstrumentActive());
    // The argument is a folder, which the export creates itself; the files below are looked for
    // inside it.
    EXPECT_TRUE(runner.exportInstrumentation(folder.file("instr")));
    EXPECT_TRUE(fs::exists(folder.file("instr/timeline.txt")));
    EXPECT_TRUE(fs::exists(folder.file("instr/sequence_sequence.txt")));
    const std::string status = runner.instrumentationStatus();
    EXPECT_NE(status.find("Timeline: ENABLED\n"), std::string::npos);
    EXPECT_NE(status.find("Deterministic: YES (seed=9)\n"), std::string::npos);
    runner.setPanelTimeline(false);
    EXPECT_TRUE(log.has("[Runner] Panel timeline visualization DISABLED\n"));
}

}  // namespace
