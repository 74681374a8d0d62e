// The flash tool as a user starts it, without a display: --help answers, the window is
// refused with a reason instead of a crash, and every command line that cannot be carried out
// ends with its exit code and the reason on standard error (ports that are not there named).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int code = -1;  // -1: ended by a signal
    std::string out, err;
};

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the program in `folder` without a display.
ToolRun runTool(const std::string& folder, const std::vector<std::string>& args) {
    vq4k_test::TempDir capture;
    std::string cmd = "cd " + quoted(folder) + " && env -u DISPLAY -u WAYLAND_DISPLAY " + quoted(VQ4K_FLASH_TOOL);
    for (const std::string& a : args) cmd += " " + quoted(a);
    cmd += " > " + quoted(capture.file("out")) + " 2> " + quoted(capture.file("err"));
    const int status = std::system(cmd.c_str());
    ToolRun r;
    if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
    r.out = vq4k_test::readText(capture.file("out"));
    r.err = vq4k_test::readText(capture.file("err"));
    return r;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(FlashToolProgram, HelpListsTheOptionsAndTheExitCodes) {
    vq4k_test::TempDir dir;
    for (const char* help : {"--help", "-h"}) {
        const ToolRun r = runTool(dir.path(), {help});
        ASSERT_EQ(r.code, 0) << help << "\n" << r.out << r.err;
        EXPECT_EQ(r.out.rfind("usage: \"VQ4400 Flash Tool\"", 0), 0u) << r.out;
        for (const char* option : {"--test", "--in <name>", "--out <name>", "--log <file>", "--install", "--sys <file>",
                                   "--dump <file>", "--shot <file>", "--help, -h"})
            EXPECT_TRUE(has(r.out, "\n  " + std::string(option) + " ")) << option << "\n" << r.out;
        EXPECT_TRUE(has(r.out, "\nExit codes:\n  0 = done\n")) << r.out;
        EXPECT_TRUE(has(r.out, "\nMIDI ports:\n")) << r.out;
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(FlashToolProgram, TheWindowWithoutADisplayIsAnError) {
    vq4k_test::TempDir dir;
    const ToolRun r = runTool(dir.path(), {});
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "VQ4400 Flash Tool: no display to open the window on")) << r.err;
}

// Ports that are not there: exit code 3, the names on standard error and in the log.
TEST(FlashToolProgram, ATestAgainstPortsThatAreNotThereFailsAndNamesThem) {
    vq4k_test::TempDir dir;
    const ToolRun r = runTool(
        dir.path(), {"--test", "--in", "nope in", "--out", "nope out", "--log", "t.log", "--dump", "flash.bin"});
    EXPECT_EQ(r.code, 3) << r.out << r.err;
    const std::string reason = "ports: no MIDI input is named 'nope in'; no MIDI output is named 'nope out'";
    EXPECT_TRUE(has(r.err, "VQ4400 Flash Tool: " + reason + " (MIDI inputs: ")) << r.err;
    EXPECT_EQ(vq4k_test::readText(dir.file("t.log")), reason + "\n");
    EXPECT_FALSE(fs::exists(dir.file("flash.bin")));
}

// Command lines that would leave something asked for undone are refused before anything is
// done: exit code 2, the reason on standard error, no file made.
TEST(FlashToolProgram, CommandLinesThatCannotBeCarriedOutAreRefused) {
    vq4k_test::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"--test", "--in", "a", "--out", "b", "--dump"}, "--dump needs a file name (see --help)\n"},
        {{"--test", "--in", "a", "--out", "b", "--log"}, "--log needs a file name"},
        {{"--test", "--in", "a"}, "--test needs --in <MIDI input> and --out <MIDI output>"},
        {{"--test", "--in", "a", "--out", "b", "--install"}, "--install needs --sys <the update file p662v107.sys>"},
        {{"--test", "--in", "a", "--out", "b", "--sys", "p662v107.sys"}, "--sys is used only with --install"},
        {{"--dump", "flash.bin"}, "--dump is an option of --test"},
        {{"--in", "a", "--shot", "s.png"}, "--in is an option of --test"},
        {{"--test", "--shot", "s.png", "--in", "a", "--out", "b"}, "--test and --shot cannot be given together"},
        {{"--tset", "--in", "a", "--out", "b"}, "unknown option: --tset"},
        {{"--shot"}, "--shot needs a file name"},
        {{"--test", "--test", "--in", "a", "--out", "b"}, "--test is given twice"},
        {{"flash.bin"}, "unexpected argument: flash.bin"},
        {{"--test", "--in", "a", "--out", "b", "--log", "no/such/folder/t.log"},
         "VQ4400 Flash Tool: cannot open the log " + dir.file("no/such/folder/t.log")},
        {{"--shot", "no/such/folder/s.png"}, "VQ4400 Flash Tool: cannot write " + dir.file("no/such/folder/s.png")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ToolRun r = runTool(dir.path(), c.args);
        EXPECT_EQ(r.code, 2) << r.out << r.err;
        EXPECT_TRUE(has(r.err, c.error)) << r.err;
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}

// The snapshot needs no display either.
TEST(FlashToolProgram, TheSnapshotIsWrittenWithoutADisplay) {
    vq4k_test::TempDir dir;
    const ToolRun r = runTool(dir.path(), {"--shot", "s.png"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    const std::vector<uint8_t> png = vq4k_test::readFile(dir.file("s.png"));
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
}

}  // namespace
