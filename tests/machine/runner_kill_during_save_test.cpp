// kill -9 at random moments of the runner's save: a child process boots a runner from a
// machine folder that holds a saved state, changes the clock and a sector of flash, and is
// killed (SIGKILL) just before one of the steps its save takes (creating, writing, flushing,
// renaming a file, flushing the folder). Afterwards every state file is the old one or the new
// one, and the next start boots without refusing anything, restores the old state or the new
// one, and leaves no temporary file behind.
//
// 50 runs; each step of the save is hit at least once, in an order drawn from a seed that the
// test prints (VQ4K_KILL_SEED=<seed> repeats an order).
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/board/file_replace.h"
#include "core/board/flash_chip.h"
#include "core/board/mp_stub.h"
#include "core/h8s/h8s2350_emulator.h"
#include "machine/forked_child.h"
#include "machine/machine.h"
#include "machine/runner_fixture.h"

namespace {

using VQ4400::Vq4kRunner;
using vq4k_test::LogLines;
using vq4k_test::MachineFolder;
using vq4k_test::readFile;
using vq4k_test::runnerConfig;
namespace fs = std::filesystem;

constexpr int kRuns = 50;
const char* const kStateFiles[] = {"vq4400.nvram", "vq4400_flash_state.bin", "vq4400_flash_state.sectors",
                                   "vq4400_flash_state.sha256"};

// The child's count of save steps, and the step before which it kills itself (0: none).
long g_steps = 0;
long g_killAt = 0;

void countStep(const char*, const std::string&) {
    if (++g_steps == g_killAt) ::raise(SIGKILL);
}

// One run as the stand-alone program makes it, with `sector` written and the clock at
// `minute`; killed before save step `killAt`. Ends the child with the number of steps taken.
void runAndSave(const MachineFolder& folder, uint32_t sector, uint8_t minute, long killAt) {
    if (!std::freopen("/dev/null", "w", stdout)) ::_exit(120);
    Vq4kRunner runner(runnerConfig(folder), Vq4kRunner::Callbacks{});
    if (!runner.init() || !runner.startManual()) ::_exit(121);
    for (int i = 0; i < 3; ++i) runner.tick();
    H8S2350Emulator& board = runner.machine()->board();
    uint32_t first = 0, last = 0;
    mcu::FlashChip::sectorRange(sector, first, last);
    for (uint32_t a = first; a < first + 0x200; ++a) board.flashChip.image[a] = static_cast<uint8_t>(a * 7 + minute);
    board.flashChip.writtenSectors |= 1u << sector;
    board.mpStub->writeRegister(mcu::MpStub::kClockMinute, minute);
    g_steps = 0;
    g_killAt = killAt;
    mcu::setReplaceStepHook(countStep);
    runner.stop();
    mcu::setReplaceStepHook(nullptr);
    ::_exit(runner.saveFailures().empty() ? static_cast<int>(std::min<long>(g_steps, 100)) : 122);
}

std::map<std::string, std::vector<uint8_t>> stateFiles(const MachineFolder& folder) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const char* name : kStateFiles)
        if (fs::exists(folder.file(name))) files[name] = readFile(folder.file(name));
    return files;
}

void putStateFiles(const MachineFolder& folder, const std::map<std::string, std::vector<uint8_t>>& files) {
    for (const auto& e : fs::directory_iterator(folder.path()))
        if (e.path().filename() != "flash.bin" && e.path().filename() != "boot-362.bin") fs::remove_all(e.path());
    for (const auto& [name, bytes] : files) vq4k_test::writeFile(folder.file(name), bytes);
}

// The next start, in a process of its own as a new start of the program is (the parent never
// runs a machine, so each child begins from a process without one): what it restored and what
// it said.
struct Start {
    std::vector<uint8_t> flash;
    std::string log, out, err;
};

Start nextStart(const MachineFolder& folder) {
    vq4k_test::TempDir side;
    const vq4k_test::ChildEnd end = vq4k_test::runForked([&] {
        if (!std::freopen(side.file("out").c_str(), "w", stdout)) ::_exit(120);
        LogLines log;
        Vq4kRunner runner(runnerConfig(folder), vq4k_test::loggingCallbacks(log));
        if (runner.init()) vq4k_test::writeFile(side.file("flash"), runner.machine()->board().flashChip.image);
        vq4k_test::writeText(side.file("log"), log.text());
        std::fflush(nullptr);
        ::_exit(0);
    });
    Start s;
    s.flash = readFile(side.file("flash"));
    s.log = vq4k_test::readText(side.file("log"));
    s.out = vq4k_test::readText(side.file("out"));
    s.err = end.err;
    return s;
}

class RunnerKillDuringSave : public ::testing::Test {
protected:
    void SetUp() override { vq4k_test::freshProcessState(); }
};

TEST_F(RunnerKillDuringSave, EveryStateFileIsTheOldOrTheNewAndTheNextStartWorks) {
    // The DSP takes no part in the save; without it each of the hundred boots is quicker.
    const vq4k_test::ScopedEnv noDsp("VQ4K_DSP", "off");
    MachineFolder folder;
    // The old state: a run that wrote sector 17 and set the clock's minute to 11.
    vq4k_test::ChildEnd end = vq4k_test::runForked([&] { runAndSave(folder, 17, 11, 0); });
    ASSERT_TRUE(end.exited && end.exitCode > 0 && end.exitCode < 100) << end.exitCode << end.err;
    const auto oldFiles = stateFiles(folder);
    ASSERT_EQ(oldFiles.size(), 4u);
    const Start oldStart = nextStart(folder);
    ASSERT_TRUE(oldStart.log.find("[BOOT] flash state: sectors 0x20000 taken") != std::string::npos) << oldStart.log;

    // The new state: the next run, which loads the old one and writes sector 2 and minute 42.
    putStateFiles(folder, oldFiles);
    end = vq4k_test::runForked([&] { runAndSave(folder, 2, 42, 0); });
    ASSERT_TRUE(end.exited && end.exitCode > 0 && end.exitCode < 100) << end.exitCode << end.err;
    const long steps = end.exitCode;
    const auto newFiles = stateFiles(folder);
    ASSERT_EQ(newFiles.size(), 4u);
    for (const char* name : kStateFiles) ASSERT_NE(newFiles.at(name), oldFiles.at(name)) << name;
    const Start newStart = nextStart(folder);
    ASSERT_TRUE(newStart.log.find("[BOOT] flash state: sectors 0x20004 taken") != std::string::npos) << newStart.log;
    ASSERT_NE(newStart.flash, oldStart.flash);

    // Every step at least once, in a random order.
    unsigned seed = std::random_device{}();
    if (const char* v = std::getenv("VQ4K_KILL_SEED")) seed = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
    std::printf("[KILL-TEST] seed %u, %ld save steps, %d runs\n", seed, steps, kRuns);
    std::mt19937 random(seed);
    std::vector<long> order;
    while (order.size() < static_cast<size_t>(kRuns)) {
        std::vector<long> all;
        for (long k = 1; k <= steps; ++k) all.push_back(k);
        std::shuffle(all.begin(), all.end(), random);
        order.insert(order.end(), all.begin(), all.end());
    }
    order.resize(kRuns);

    for (int run = 0; run < kRuns; ++run) {
        const long killAt = order[static_cast<size_t>(run)];
        SCOPED_TRACE("run " + std::to_string(run) + ", killed before step " + std::to_string(killAt) + " (seed " +
                     std::to_string(seed) + ")");
        putStateFiles(folder, oldFiles);
        end = vq4k_test::runForked([&] { runAndSave(folder, 2, 42, killAt); });
        ASSERT_TRUE(end.signalled && end.signal == SIGKILL) << end.exitCode << end.err;

        const auto after = stateFiles(folder);
        for (const char* name : kStateFiles) {
            ASSERT_TRUE(after.count(name)) << name << " is gone";
            EXPECT_TRUE(after.at(name) == oldFiles.at(name) || after.at(name) == newFiles.at(name))
                << name << " is neither the old file nor the new one";
        }
        const Start s = nextStart(folder);
        EXPECT_TRUE(s.flash == oldStart.flash || s.flash == newStart.flash) << "the flash is a mixture";
        EXPECT_TRUE(s.log.find("[BOOT] flash state: sectors 0x20000 taken") != std::string::npos ||
                    s.log.find("[BOOT] flash state: sectors 0x20004 taken") != std::string::npos)
            << s.log;
        EXPECT_EQ(s.out.find("[FLASH-STATE]"), std::string::npos) << "nothing refused:\n" << s.out;
        EXPECT_EQ(s.err.find("[RTC]"), std::string::npos) << s.err;
        for (const auto& e : fs::directory_iterator(folder.path())) {
            const std::string name = e.path().filename();
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << name << " is left after the next start";
            EXPECT_EQ(name.find(".bak"), std::string::npos) << name;
        }
    }
}

}  // namespace
