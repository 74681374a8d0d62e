// The stand-alone program and the machine folder's state files, run as a user runs it: a save
// of the clock or the flash that fails ends every mode that runs a machine with exit code 2
// and the reason, temporary files that killed runs left are removed at the next start (ours
// only), and a boot ROM image that is there but unusable is named with what is wrong with it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "apps/emulator/program/program_run.h"
#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;
using vq4k_test::ProgramResult;
using vq4k_test::runProgram;
using vq4k_test::TestMachineFolder;

using vq4k_test::endedProcess;

TEST(ProgramStateFiles, ASaveThatFailsIsAFailureWithItsReason) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string lastWords;  // on standard output when the mode went well
    };
    const Case cases[] = {
        {"the headless run", {"--duration", "0", "--quiet-boot"}, "completed successfully"},
        {"the render", {"--render-test", "out.wav", "--duration", "1", "--quiet-boot"}, " holds "},
        {"the self test", {"--selftest"}, "All selftests PASSED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestMachineFolder folder;
        const std::string nvram = folder.file("vq4400.nvram");
        fs::create_directory(nvram);
        const ProgramResult r = runProgram(folder.path(), c.args);
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_TRUE(r.hasError("ERROR: [RTC] Clock state file '" + nvram + "' not written (" + nvram +
                               " is a folder, not a file); the old file is kept\n"))
            << r.err;
        EXPECT_TRUE(fs::is_directory(nvram));
        if (std::string(c.what) == "the headless run")
            EXPECT_FALSE(r.has(c.lastWords)) << "no success is claimed";
        else
            EXPECT_TRUE(r.has(c.lastWords)) << "the mode itself went well:\n" << r.out;
    }
}

// A killed run leaves temporary files of our names beside the machine folder's state files and
// beside a render's file; the next start (and the next render to that file) removes them, and
// nothing else.
TEST(ProgramStateFiles, TheNextStartRemovesWhatKilledRunsLeft) {
    TestMachineFolder folder;
    const std::string ended = std::to_string(endedProcess());
    const std::string alive = std::to_string(::getpid());  // this test: a process that may be writing
    const std::vector<std::string> removed = {
        "vq4400_flash_state.bin.tmp", "vq4400_flash_state.sectors.tmp",
        "vq4400.nvram.tmp",           "vq4400.nvram.tmp" + ended,
        "out.wav.tmp" + ended,        "out.wav.tmp",
    };
    const std::vector<std::string> kept = {"out.wav.tmp" + alive, "notes.tmp", "out.wav.tmpx", "other.wav.tmp"};
    for (const std::string& name : removed) vq4k_test::writeFile(folder.file(name), std::vector<uint8_t>(4096, 7));
    for (const std::string& name : kept) vq4k_test::writeText(folder.file(name), "keep me");
    const ProgramResult r = runProgram(folder.path(), {"--render-test", "out.wav", "--duration", "1", "--quiet-boot"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const std::string& name : removed) {
        EXPECT_FALSE(fs::exists(folder.file(name))) << name;
        const bool render = name.rfind("out.wav", 0) == 0;
        EXPECT_TRUE(
            r.has(std::string(render ? "[RENDER-TEST] removed " : "[Runner] removed ") + folder.file(name) +
                  (render ? ", left by a render that was cut short\n" : ", left by a save that was cut short\n")))
            << name << "\n"
            << r.out;
    }
    for (const std::string& name : kept) EXPECT_EQ(vq4k_test::readText(folder.file(name)), "keep me") << name;
    EXPECT_TRUE(fs::exists(folder.file("out.wav")));
}

// The render refuses, before it renders, a path that holds no regular file; a boot ROM image
// that is there but empty or of the wrong size is named with what is wrong with it.
TEST(ProgramStateFiles, UnusableFilesAreNamedWithWhatIsWrong) {
    struct Case {
        const char* what;
        std::function<void(const TestMachineFolder&)> make;
        std::string error;
        std::string output;
    };
    const auto bootRom = [](size_t bytes) {
        return [bytes](const TestMachineFolder& f) {
            vq4k_test::writeFile(f.file("boot-362.bin"), std::vector<uint8_t>(bytes, 0));
        };
    };
    const Case cases[] = {
        {"an empty boot ROM", bootRom(0), "(the boot ROM image {}/boot-362.bin is empty)",
         "[DSP56362] NOT BUILT - boot ROM '{}/boot-362.bin' is empty (need 768 bytes"},
        {"a short boot ROM", bootRom(700), "(the boot ROM image {}/boot-362.bin has 700 bytes)",
         "[DSP56362] NOT BUILT - boot ROM '{}/boot-362.bin' has 700 bytes (need 768 bytes"},
        {"a FIFO where the render goes",
         [](const TestMachineFolder& f) { ASSERT_EQ(::mkfifo(f.file("out.wav").c_str(), 0600), 0); },
         "ERROR: the render cannot be written to {}/out.wav ({}/out.wav is a FIFO, not a regular file)", ""},
        {"a folder where the render goes", [](const TestMachineFolder& f) { fs::create_directory(f.file("out.wav")); },
         "ERROR: the render cannot be written to {}/out.wav ({}/out.wav is a folder, not a file)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestMachineFolder folder;
        c.make(folder);
        const auto inFolder = [&](std::string text) {
            for (size_t at; (at = text.find("{}")) != std::string::npos;) text.replace(at, 2, folder.path());
            return text;
        };
        const ProgramResult r =
            runProgram(folder.path(), {"--render-test", "out.wav", "--duration", "1", "--quiet-boot"});
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_TRUE(r.hasError(inFolder(c.error))) << r.err;
        if (!c.output.empty()) {
            EXPECT_TRUE(r.has(inFolder(c.output))) << r.out;
        }
        EXPECT_FALSE(r.has("boot-362.bin' not found")) << r.out;
    }
}

}  // namespace
