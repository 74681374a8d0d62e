// The engine's machine over our test images, in the test's own process: it boots from the
// folder it is given without changing the process's working folder or taking over its signal
// handling, renders the DSP's tone for a timed note, hands the firmware's MIDI echo to the
// processor's callback, writes nothing but the clock state, and takes project flash over the
// folder's image.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <vector>

#include "apps/plugin_engine/runner_machine.h"
#include "machine/crash_handler.h"
#include "support/test_images_folder.h"

namespace {

using vq4kplugin::MachineStartRequest;
using vq4kplugin::RunnerMachine;

std::string workingFolder() {
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// Renders `frames` in blocks of 480 with the events given for the first block.
std::vector<float> renderFor(vq4kplugin::EngineMachine& m, uint32_t frames,
                             std::vector<vq4kplugin::MachineMidiEvent> first = {}) {
    std::vector<float> out, l(480), r(480);
    for (uint32_t done = 0; done < frames; done += 480) {
        m.render(l.data(), r.data(), 480, first.data(), first.size(), nullptr);
        first.clear();
        out.insert(out.end(), l.begin(), l.end());
    }
    return out;
}

TEST(RunnerMachine, BootsFromItsFolderRendersAndEchoes) {
    vq4k_test::TestImagesFolder folder;
    const std::string cwd = workingFolder();
    struct sigaction before {};
    sigaction(SIGSEGV, nullptr, &before);

    std::vector<uint8_t> echo;
    MachineStartRequest request;
    request.folder = folder.path();
    request.midiOut = [&echo](uint8_t b) { echo.push_back(b); };
    vq4kplugin::MachineStartResult started = RunnerMachine::launch(request);
    ASSERT_NE(started.machine, nullptr) << started.error;
    vq4kplugin::EngineMachine& m = *started.machine;
    EXPECT_TRUE(m.hasDspLink());
    EXPECT_EQ(workingFolder(), cwd);
    struct sigaction after {};
    sigaction(SIGSEGV, nullptr, &after);
    EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);  // the host's crash handling stays
    EXPECT_FALSE(CrashHandler::isInstalled());

    renderFor(m, 14400);  // 0.3 s: the firmware and the DSP program are up
    const uint64_t produced = m.framesProduced();
    EXPECT_GT(produced, 0u);
    const std::vector<float> tone = renderFor(m, 4800, {{100, 3, {0x90, 69, 100}}});
    EXPECT_EQ(echo, (std::vector<uint8_t>{0x90, 69, 100}));
    float before100 = 0.0f, later = 0.0f;
    for (size_t i = 0; i < tone.size(); ++i) {
        float& peak = i < 100 ? before100 : later;
        peak = std::max(peak, std::fabs(tone[i]));
    }
    EXPECT_LT(before100, 0.01f);
    EXPECT_NEAR(later, 0.25f, 0.01f);  // the test DSP's square wave: a quarter of full scale
    EXPECT_GT(m.framesProduced(), produced + 4000);

    const vq4kplugin::EngineMachine::FlashCopy flash = m.copyFlash();
    EXPECT_EQ(flash.image.size(), 1048576u);
    EXPECT_EQ(flash.sectorMask, 0u);
    m.stop();
    m.stop();
    // The clock state goes into the folder; the flash state files are never written.
    EXPECT_TRUE(std::filesystem::exists(folder.file("vq4400.nvram")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("vq4400_flash_state.bin")));
    EXPECT_FALSE(std::filesystem::exists(cwd + "/vq4400.nvram"));
}

TEST(RunnerMachine, ProjectFlashIsTakenOverTheFoldersImage) {
    vq4k_test::TestImagesFolder folder;
    MachineStartRequest request;
    request.folder = folder.path();
    request.projectFlashPending = true;
    request.projectFlashMask = 1u << 5;  // sector 5: 0x20000-0x2FFFF
    request.projectFlash = vq4k_test::readFile(folder.file("flash.bin"));
    std::fill(request.projectFlash.begin() + 0x20000, request.projectFlash.begin() + 0x30000, uint8_t{0x5A});
    vq4kplugin::MachineStartResult started = RunnerMachine::launch(request);
    ASSERT_NE(started.machine, nullptr) << started.error;
    EXPECT_EQ(started.machine->flashSectorMask(), 1u << 5);
    const vq4kplugin::EngineMachine::FlashCopy flash = started.machine->copyFlash();
    EXPECT_EQ(flash.image[0x20000], 0x5A);
    EXPECT_EQ(flash.image[0x2FFFF], 0x5A);
    EXPECT_EQ(flash.image[0x00800], 'T');  // the rest is the folder's image
}

TEST(RunnerMachine, AFolderWithoutAFirmwareImageDoesNotStart) {
    vq4k_test::TestImagesFolder folder;
    vq4k_test::writeText(folder.file("flash.bin"), "");
    MachineStartRequest request;
    request.folder = folder.path();
    vq4kplugin::MachineStartResult started = RunnerMachine::launch(request);
    EXPECT_EQ(started.machine, nullptr);
    EXPECT_EQ(started.error, "The machine did not start (ROM load / init failed).");
}

}  // namespace
