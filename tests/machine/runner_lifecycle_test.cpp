// The runner's lifecycle on our test images: boot once, the two ways to run, stop, the
// clock-state file, the machine folder, and the configurations it refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/board/mp_stub.h"
#include "core/h8s/h8s2350_emulator.h"
#include "machine/machine.h"
#include "machine/runner_fixture.h"
#include "support/wait_for_condition.h"

namespace {

using VQ4400::Vq4kRunner;
using vq4k_test::LogLines;
using vq4k_test::MachineFolder;
using vq4k_test::runnerConfig;
namespace fs = std::filesystem;

class RunnerLifecycle : public ::testing::Test {
protected:
    void SetUp() override { vq4k_test::freshProcessState(); }
    MachineFolder folder;
    LogLines log;
};

TEST_F(RunnerLifecycle, BootsOnceAndRefusesASecondStart) {
    Vq4kRunner runner(runnerConfig(folder), vq4k_test::loggingCallbacks(log));
    EXPECT_FALSE(runner.startManual()) << "not booted yet";
    runner.start();
    EXPECT_FALSE(runner.isRunning());
    ASSERT_TRUE(runner.init());
    EXPECT_TRUE(log.has("[BOOT] VQ4400 boot sequence complete - ReadyToRun\n"));
    EXPECT_TRUE(log.has("[INIT] System initialized with POWER=ON, MUTE=ON (default state)\n"));
    EXPECT_TRUE(runner.init());
    EXPECT_TRUE(log.has("[Runner] init() called twice - ignored, already booted\n"));
    ASSERT_TRUE(runner.startManual());
    EXPECT_FALSE(runner.startManual());
    runner.start();  // already running: nothing
    EXPECT_TRUE(runner.isRunning());
    runner.stop();
    EXPECT_FALSE(runner.isRunning());
    EXPECT_EQ(runner.machine(), nullptr);
    EXPECT_TRUE(log.has("[Runner] Clean shutdown complete\n"));
    const std::string before = log.text();
    runner.stop();
    EXPECT_EQ(log.text(), before) << "a second stop does nothing";
    EXPECT_FALSE(runner.startManual()) << "a stopped runner does not run again";
}

TEST_F(RunnerLifecycle, AMissingFirmwareImageIsNotBooted) {
    Vq4kRunner::Config c = runnerConfig(folder);
    c.romPath = "no-such-image.bin";
    Vq4kRunner runner(c, vq4k_test::loggingCallbacks(log));
    EXPECT_FALSE(runner.init());
    EXPECT_TRUE(log.has("[BOOT] ROM load failed\n"));
    EXPECT_FALSE(runner.isBooted());
    EXPECT_FALSE(runner.startManual());
}

TEST_F(RunnerLifecycle, ConfigurationsWithoutAPeriodAreRefused) {
    struct Case {
        const char* name;
        void (*change)(Vq4kRunner::Config&);
        const char* message;
    };
    const Case cases[] = {
        {"steps 0", [](Vq4kRunner::Config& c) { c.stepsPerTick = 0; }, "stepsPerTick must be at least 1"},
        {"steps -5", [](Vq4kRunner::Config& c) { c.stepsPerTick = -5; }, "stepsPerTick must be at least 1"},
        {"rate 0", [](Vq4kRunner::Config& c) { c.sampleRate = 0; }, "sampleRate must be above 0"},
        {"pump rate 0", [](Vq4kRunner::Config& c) { c.audioSettings.audioSampleRate = 0; },
         "audioSampleRate must be above 0"},
        {"buffer 0", [](Vq4kRunner::Config& c) { c.audioSettings.bufferFrames = 0; }, "bufferFrames must be above 0"},
    };
    for (const Case& k : cases) {
        LogLines lines;
        Vq4kRunner::Config c = runnerConfig(folder);
        k.change(c);
        Vq4kRunner runner(c, vq4k_test::loggingCallbacks(lines));
        EXPECT_FALSE(runner.init()) << k.name;
        EXPECT_TRUE(lines.has(std::string("[Runner] ERROR: ") + k.message)) << k.name << "\n" << lines.text();
        runner.start();
        EXPECT_FALSE(runner.isRunning()) << k.name;
    }
}

// The runner keeps its own copy of the records it was given.
TEST_F(RunnerLifecycle, LaterChangesToTheHostsRecordsChangeNothing) {
    Vq4kRunner::Config c = runnerConfig(folder);
    Vq4kRunner::Callbacks cb = vq4k_test::loggingCallbacks(log);
    Vq4kRunner runner(c, cb);
    c.romPath = "no-such-image.bin";
    c.stepsPerTick = 0;
    cb.logLine = nullptr;
    EXPECT_EQ(runner.config().romPath, "flash.bin");
    ASSERT_TRUE(runner.init());
    EXPECT_TRUE(log.has("ReadyToRun"));
}

TEST_F(RunnerLifecycle, AnEmptyCallbackRecordBootsAndAnswersFromTheCaches) {
    Vq4kRunner runner(runnerConfig(folder), Vq4kRunner::Callbacks{});
    ASSERT_TRUE(runner.init());
    ASSERT_TRUE(runner.startManual());
    for (int i = 0; i < 20; ++i) runner.tick();
    EXPECT_EQ(runner.getKnob(VQ4400::VR::FILT_CUTOFF), 2048);
    EXPECT_FALSE(runner.isButtonPressed(static_cast<VQ4400::VQ4400Button>(14)));
    runner.stop();
}

// Every file the runner writes goes into its machine folder; the working folder is not
// touched and not changed.
TEST_F(RunnerLifecycle, StateFilesGoIntoTheMachineFolder) {
    vq4k_test::TempDir elsewhere;
    const fs::path cwd = fs::current_path();
    fs::current_path(elsewhere.path());
    {
        Vq4kRunner runner(runnerConfig(folder), vq4k_test::loggingCallbacks(log));
        ASSERT_TRUE(runner.init());
        ASSERT_TRUE(runner.startManual());
        runner.tick();
        runner.stop();
        EXPECT_EQ(fs::current_path(), fs::path(elsewhere.path()));
    }
    fs::current_path(cwd);
    EXPECT_TRUE(log.has("[Runner] RTC saved to NVRAM\n"));
    ASSERT_TRUE(fs::exists(folder.file("vq4400.nvram")));
    EXPECT_EQ(fs::file_size(folder.file("vq4400.nvram")), 8192u);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

// A runner that was never started saves nothing.
TEST_F(RunnerLifecycle, ARunnerThatNeverRanSavesNoState) {
    {
        Vq4kRunner runner(runnerConfig(folder), vq4k_test::loggingCallbacks(log));
        ASSERT_TRUE(runner.init());
    }
    EXPECT_FALSE(fs::exists(folder.file("vq4400.nvram")));
}

// The panel controller's clock carries from one runner to the next through vq4400.nvram.
TEST_F(RunnerLifecycle, TheClockSurvivesAcrossRunners) {
    std::array<uint8_t, 8> saved{};
    {
        Vq4kRunner runner(runnerConfig(folder), vq4k_test::loggingCallbacks(log));
        ASSERT_TRUE(runner.init());
        mcu::MpStub* stub = runner.machine()->board().mpStub.get();
        ASSERT_NE(stub, nullptr);
        // 2024-06-15 13:45:30
        const std::pair<uint8_t, uint8_t> fields[] = {{mcu::MpStub::kClockYear, 24},   {mcu::MpStub::kClockMonth, 6},
                                                      {mcu::MpStub::kClockDay, 15},    {mcu::MpStub::kClockHour, 13},
                                                      {mcu::MpStub::kClockMinute, 45}, {mcu::MpStub::kClockSecond, 30}};
        for (const auto& [reg, value] : fields) stub->writeRegister(reg, value);
        ASSERT_TRUE(runner.startManual());
        runner.tick();
        saved = stub->clockBytes();
        runner.stop();
    }
    EXPECT_EQ(saved[6], 24);
    EXPECT_EQ(saved[5], 6);
    EXPECT_EQ(saved[0], 30);
    testing::internal::CaptureStdout();
    LogLines second;
    Vq4kRunner runner(runnerConfig(folder), vq4k_test::loggingCallbacks(second));
    ASSERT_TRUE(runner.init());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(runner.machine()->board().mpStub->clockBytes(), saved);
    EXPECT_NE(out.find("[MP STUB] RTC loaded from NVRAM: 2024-6-15 13:45:30\n"), std::string::npos) << out;
    EXPECT_TRUE(second.has("[Runner] RTC loaded from NVRAM\n"));
}

// Without a clock file the clock keeps the panel controller's valid reset date.
TEST_F(RunnerLifecycle, WithoutAClockFileTheClockKeepsItsResetDate) {
    testing::internal::CaptureStdout();
    Vq4kRunner runner(runnerConfig(folder), vq4k_test::loggingCallbacks(log));
    ASSERT_TRUE(runner.init());
    const std::string out = testing::internal::GetCapturedStdout();
    const auto c = runner.machine()->board().mpStub->clockBytes();
    EXPECT_EQ(c[4], 1);  // day
    EXPECT_EQ(c[5], 1);  // month
    EXPECT_NE(out.find("[MP STUB] RTC loaded from NVRAM: 20"), std::string::npos);
}

TEST_F(RunnerLifecycle, TheDspThreadSwitchOverridesTheConfiguration) {
    struct Case {
        const char* value;  // null: unset
        bool configured;
        bool expected;
    };
    const Case cases[] = {
        {nullptr, true, true}, {"0", true, false}, {"1", false, true}, {"", true, true}, {"yes", true, false}};
    for (const Case& k : cases) {
        vq4k_test::ScopedEnv env("VQ4K_DSPTHREAD", k.value);
        MachineFolder f;
        Vq4kRunner::Config c = runnerConfig(f);
        c.dspThread = k.configured;
        Vq4kRunner runner(c, Vq4kRunner::Callbacks{});
        ASSERT_TRUE(runner.init());
        ASSERT_TRUE(runner.startManual());
        ASSERT_NE(runner.machine()->dsp(), nullptr);
        EXPECT_EQ(runner.machine()->dsp()->threadRunning(), k.expected) << (k.value ? k.value : "(unset)");
        runner.stop();
    }
}

// Threaded mode: the CPU thread keeps wall-clock pace, the audio-block thread hands blocks of
// 256 silent frames about every 5 ms. (How far a loaded machine gets in a time is not known:
// the test waits for 40 blocks and bounds both by the wall clock.)
TEST_F(RunnerLifecycle, ThreadedModeRunsInRealTime) {
    std::atomic<int> blocks{0};
    std::atomic<bool> nonSilent{false};
    Vq4kRunner::Callbacks cb = vq4k_test::loggingCallbacks(log);
    cb.audioBlock = [&](const int16_t* samples, uint32_t frames) {
        if (frames != 256) nonSilent = true;
        for (uint32_t i = 0; i < 2 * frames; ++i)
            if (samples[i] != 0) nonSilent = true;
        ++blocks;
    };
    Vq4kRunner runner(runnerConfig(folder), cb);
    ASSERT_TRUE(runner.init());
    const auto start = std::chrono::steady_clock::now();
    runner.start();
    EXPECT_EQ(runner.status().statusText(), "MMCSS=OFF");
    EXPECT_TRUE(vq4k_test::waitForCondition([&] { return blocks.load() >= 40 && runner.mcuCycles() > 0; }));
    const uint64_t cycles = runner.mcuCycles();
    runner.stop();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 10,000,000 cycles per second of MCU time; the pace never runs ahead of the wall clock.
    EXPECT_LE(cycles / 1e7, wall + 0.05);
    EXPECT_GT(cycles, 0u);
    EXPECT_GE(blocks.load(), 40);
    // A block's time (5 ms) of sleep after each block.
    EXPECT_LE(blocks.load(), wall / 0.005 + 1);
    EXPECT_FALSE(nonSilent.load());
    EXPECT_TRUE(log.has("[Runner] CPU reset released - firmware execution starting\n"));
}

// The audio pace: while the output ring holds the threshold the CPU thread waits.
TEST_F(RunnerLifecycle, AudioPacingHoldsTheCpuThreadAtTheRingThreshold) {
    Vq4kRunner runner(runnerConfig(folder), vq4k_test::loggingCallbacks(log));
    ASSERT_TRUE(runner.init());
    runner.machine()->dsp()->enableAudioOutput();
    runner.setAudioPacing(true, 480);
    runner.start();
    // Nobody drains the ring: the machine stops a little past 480 frames and stays stopped,
    // its cycle count the same at two looks 100 ms apart. (A loaded machine may take a while
    // to get there and to finish its last slice; a machine that never stops fails the wait.)
    EXPECT_TRUE(vq4k_test::waitForCondition([&] { return runner.machine()->dsp()->outputFill() >= 480; }));
    uint64_t cycles = runner.mcuCycles();
    const bool stopped = vq4k_test::waitForCondition([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const uint64_t now = runner.mcuCycles();
        const bool same = now == cycles;
        cycles = now;
        return same;
    });
    const uint32_t fill = runner.machine()->dsp()->outputFill();
    runner.stop();
    EXPECT_TRUE(stopped) << "the machine ran on past the ring's threshold";
    EXPECT_GE(fill, 480u);
    EXPECT_LT(fill, 480u + 480u);  // at most one slice (1 ms, 48 frames) and a DSP frame batch past it
}

}  // namespace
