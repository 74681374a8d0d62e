// The commands in the README, run as written: taken from the README's sections on the
// stand-alone program and its window, and on the bridge and the flash tool, run from a fresh folder that holds the build's
// layout (the program with our test images beside it, as the build puts them), and checked
// against what the README says they do: exit codes, output, and the render's file read back
// with sox. A command the test has no expectation for fails it, so a new command in the README
// needs its check here.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "apps/emulator/program/program_run.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kProgram = "build/apps/emulator/vq4400_emulator";

struct Readme {
    std::vector<std::string> commands;  // the program's command lines, continuations joined
    std::vector<std::string> output;    // the other indented lines: output the text quotes
    std::string text;                   // the sections' prose, lines joined with spaces
};

// The section `heading` (with its subsections) up to the next section of that level; the
// indented lines that begin with one of `programs` are its commands.
Readme readReadme(const std::string& heading = "## The stand-alone program",
                  const std::vector<std::string>& programs = {kProgram}) {
    Readme r;
    std::istringstream lines(vq4k_test::readText(VQ4K_README));
    bool inside = false;
    std::string pending;
    auto isCommand = [&programs](const std::string& code) {
        for (const std::string& p : programs)
            if (code.rfind(p, 0) == 0) return true;
        return false;
    };
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("## ", 0) == 0) inside = line == heading;
        if (!inside) continue;
        if (!pending.empty() || line.rfind("    ", 0) == 0) {
            std::string code = pending.empty() ? line.substr(4) : line;
            const bool continues = !code.empty() && code.back() == '\\';
            if (continues) code.pop_back();
            pending += code;
            if (continues) continue;
            (isCommand(pending) ? r.commands : r.output).push_back(pending);
            pending.clear();
        } else {
            r.text += line + " ";
        }
    }
    return r;
}

// A fresh folder with build/apps/emulator/ holding the program and the images beside it.
struct Layout {
    vq4k_test::TempDir dir;
    std::string machine;
    Layout() {
        machine = dir.file("build/apps/emulator");
        fs::create_directories(machine);
        const fs::path built = fs::path(VQ4K_EMULATOR_EXE).parent_path();
        vq4k_test::placeFile(VQ4K_EMULATOR_EXE, machine + "/vq4400_emulator");
        fs::copy_file(built / "flash.bin", machine + "/flash.bin");
        fs::copy_file(built / "boot-362.bin", machine + "/boot-362.bin");
    }
};

vq4k_test::ProgramResult runShell(const Layout& l, const std::string& command) {
    return vq4k_test::runProgram(l.dir.path(), {"-c", command}, {}, "/bin/sh");
}

double number(const std::string& text, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) return -1;
    return std::stod(m[1].str());
}

double soxMaximum(const std::string& file, double start, double length) {
    std::ostringstream cmd;
    cmd << VQ4K_SOX << " " << vq4k_test::shellQuote(file) << " -n trim " << start << " " << length << " stat";
    return number(vq4k_test::commandOutput(cmd.str()), "Maximum amplitude: *([0-9.]+)");
}

// Checks one command without a window; false when the test knows no check for it.
bool checkCommand(const Readme& readme, const std::string& command) {
    SCOPED_TRACE(command);
    Layout l;
    const vq4k_test::ProgramResult r = runShell(l, command);
    if (command.find("--render-test out.wav") != std::string::npos) {
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        // The render's last line, as the README quotes it.
        std::string quoted;
        for (const std::string& o : readme.output)
            if (o.rfind("[RENDER-TEST] ", 0) == 0) quoted = o;
        EXPECT_NE(quoted, "") << "the README quotes no render line";
        const std::string wav = l.dir.file("out.wav");
        quoted = std::regex_replace(quoted, std::regex("<folder>/out\\.wav"), wav);
        EXPECT_TRUE(r.has("\n" + quoted + "\n")) << quoted << "\n" << r.out;
        // What the README says of the file, read back with sox.
        const double seconds = number(quoted, "\\(([0-9.]+) s\\)");
        EXPECT_NEAR(std::stod(vq4k_test::commandOutput(std::string(VQ4K_SOX) + " --i -D " + wav)), seconds, 0.0005);
        const double on = number(readme.text, "sounds in the file from ([0-9.]+) s");
        const double off = number(readme.text, "ends at about ([0-9.]+) s");
        EXPECT_GT(on, 0);
        EXPECT_GT(off, on);
        EXPECT_LT(soxMaximum(wav, on - 0.010, 0.0095), 0.01) << "silence before the note";
        EXPECT_GT(soxMaximum(wav, on + 0.0005, 0.005), 0.2) << "the note at " << on << " s";
        EXPECT_GT(soxMaximum(wav, off - 0.006, 0.005), 0.2) << "the note up to " << off << " s";
        EXPECT_LT(soxMaximum(wav, off + 0.001, 0.1), 0.01) << "silence after the note";
        return true;
    }
    if (command.find("--selftest") != std::string::npos) {
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(r.has("Golden Master PASSED: firmware wrote its own screen")) << r.out;
        return true;
    }
    if (std::regex_match(command, std::regex("build/apps/emulator/vq4400_emulator --quiet-boot +#.*"))) {
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(r.has("Duration: 5s\n"));  // headless, 5 seconds
        EXPECT_TRUE(r.has("==================== VQ4400 LCD ====================\n"));
        EXPECT_TRUE(r.has("        |VQ4400 test fw  |\n")) << r.out;
        EXPECT_TRUE(r.has("\xE2\x9C\x85 VQ4400 emulator completed successfully\n"));
        // The machine kept its clock in the folder beside the program.
        EXPECT_TRUE(fs::exists(l.machine + "/vq4400.nvram"));
        return true;
    }
    return false;
}

TEST(ReadmeCommands, TheProgramsCommandsRunAsWritten) {
    const Readme readme = readReadme();
    ASSERT_GE(readme.commands.size(), 4u) << "the README's program commands were not found";
    for (const std::string& command : readme.commands) {
        if (command.find("--gui") != std::string::npos) continue;  // TheWindowCommandRunsAsWritten
        EXPECT_TRUE(checkCommand(readme, command)) << "no check for the README's command: " << command;
    }
}

// The bridge's and the flash tool's commands, run as written without a display from a fresh
// folder that holds them where the README says the build puts them (and the build does).
TEST(ReadmeCommands, TheBridgeAndFlashToolCommandsRunAsWritten) {
#if !defined(VQ4K_IPL_BRIDGE_EXE) || !defined(VQ4K_FLASH_TOOL_EXE)
    GTEST_SKIP() << "skipped: the bridge and the flash tool are not built (no JUCE)";
#else
    const std::string bridge = "build/apps/ipl_bridge/VQ4400IplBridge";
    const std::string tool = "build/apps/flash_tool/vq4k_flash_tool_artefacts/VQ4400 Flash Tool";
    const Readme readme = readReadme("## The update-mode bridge and the flash tool", {bridge, "\"" + tool + "\""});
    // The programs are where the README names them in the build folder.
    EXPECT_EQ(fs::path(VQ4K_IPL_BRIDGE_EXE), fs::path(VQ4K_BUILD_DIR) / bridge.substr(6));
    EXPECT_EQ(fs::path(VQ4K_FLASH_TOOL_EXE), fs::path(VQ4K_BUILD_DIR) / tool.substr(6));
    EXPECT_TRUE(readme.text.find("`" + tool + "`") != std::string::npos);
    EXPECT_TRUE(readme.text.find("`" + bridge + " --image work.bin --in <port> --out <port>`") != std::string::npos);
    ASSERT_EQ(readme.commands.size(), 2u) << "the README's bridge and flash tool commands were not found";
    for (const std::string& command : readme.commands) {
        SCOPED_TRACE(command);
        vq4k_test::TempDir dir;
        fs::create_directories(dir.file("build/apps/ipl_bridge"));
        fs::create_directories(dir.file("build/apps/flash_tool/vq4k_flash_tool_artefacts"));
        vq4k_test::placeFile(VQ4K_IPL_BRIDGE_EXE, dir.file(bridge));
        vq4k_test::placeFile(VQ4K_FLASH_TOOL_EXE, dir.file(tool));
        const vq4k_test::ProgramResult r =
            vq4k_test::runProgram(dir.path(), {"-c", command}, {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"}, "/bin/sh");
        if (command == bridge + " --help") {
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_EQ(r.out.rfind("usage: VQ4400IplBridge --image <work.bin> --in <MIDI in port> --out <MIDI out "
                                  "port> [--normal] [--secs N]\n",
                                  0),
                      0u)
                << r.out;
        } else if (command == "\"" + tool + "\" --help") {
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_EQ(r.out.rfind("usage: \"VQ4400 Flash Tool\"", 0), 0u) << r.out;
            EXPECT_NE(r.out.find("\nExit codes:\n"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("\nMIDI ports:\n"), std::string::npos) << r.out;
        } else {
            ADD_FAILURE() << "no check for the README's command: " << command;
        }
    }
#endif
}

// The window command under a virtual display: the window opens, draws (its timed screenshot
// appears in the machine folder) and closes cleanly on SIGTERM.
TEST(ReadmeCommands, TheWindowCommandRunsAsWritten) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "skipped: no display";
    const Readme readme = readReadme();
    int seen = 0;
    for (const std::string& command : readme.commands) {
        if (command.find("--gui") == std::string::npos) continue;
        SCOPED_TRACE(command);
        ++seen;
        Layout l;
        const std::string out = l.dir.file("out.txt");
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::setenv("VQ4K_GUISHOT", "0.5", 1);
            ::setenv("VQ4K_GUI_NOAUDIO", "1", 1);
            ::unsetenv("VQ4K_HOME");
            const std::string sh = "cd " + vq4k_test::shellQuote(l.dir.path()) + " && exec " + command + " > " +
                                   vq4k_test::shellQuote(out) + " 2>&1";
            execl("/bin/sh", "/bin/sh", "-c", sh.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const std::string shot = l.machine + "/thin_gui_shot.png";
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (!fs::exists(shot) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(fs::exists(shot)) << vq4k_test::readText(out);
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << vq4k_test::readText(out);
        EXPECT_TRUE(fs::exists(l.machine + "/thin_gui.ini"));
    }
    EXPECT_EQ(seen, 1);
}

}  // namespace
