// The stand-alone program run as a user runs it, on our test images: the offline render read
// back with sox, the self test passing and failing, the exit codes of bad input and missing
// files, the flash operations and the one-shot checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "apps/emulator/program/program_run.h"

namespace {

namespace fs = std::filesystem;
using vq4k_test::ProgramResult;
using vq4k_test::runProgram;
using vq4k_test::TestMachineFolder;

// sox's statistics of a stretch of a file: "Maximum amplitude", "RMS     amplitude", "Rough   frequency" ...
// `effects` go after the trim (sox effect syntax).
std::map<std::string, double> soxStat(const std::string& file, double start, double length,
                                      const std::string& effects = "") {
    std::ostringstream cmd;
    cmd << VQ4K_SOX << " " << vq4k_test::shellQuote(file) << " -n trim " << start << " " << length << " " << effects
        << " stat";
    std::map<std::string, double> values;
    std::istringstream lines(vq4k_test::commandOutput(cmd.str()));
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon);
        key.erase(std::unique(key.begin(), key.end(), [](char a, char b) { return a == ' ' && b == ' '; }), key.end());
        while (!key.empty() && key.back() == ' ') key.pop_back();
        try {
            values[key] = std::stod(line.substr(colon + 1));
        } catch (...) {}
    }
    return values;
}

std::string soxInfo(const std::string& option, const std::string& file) {
    std::string s =
        vq4k_test::commandOutput(std::string(VQ4K_SOX) + " --i " + option + " " + vq4k_test::shellQuote(file));
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// The number right after the first occurrence of `label` that is followed by a digit.
uint64_t numberAfter(const std::string& text, const std::string& label) {
    for (size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1)) {
        const size_t n = at + label.size();
        if (n < text.size() && text[n] >= '0' && text[n] <= '9') return std::stoull(text.substr(n));
    }
    return UINT64_MAX;
}

// --render-test on the test firmware: a WAV file of the DSP's frames that sox reads with the
// right rate, channels and length, with the note's tone where the note was played.
TEST(EmulatorProgram, RenderTestWritesTheTone) {
    TestMachineFolder folder;
    const ProgramResult r = runProgram(folder.path(), {"--render-test", "out.wav", "--duration", "2", "--quiet-boot",
                                                       "--render-midi", "0.5:90 45 64;1.5:80 45 00"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string wav = folder.file("out.wav");
    ASSERT_TRUE(fs::exists(wav));
    EXPECT_EQ(soxInfo("-r", wav), "48000");
    EXPECT_EQ(soxInfo("-c", wav), "2");
    EXPECT_EQ(soxInfo("-b", wav), "32");
    // The file holds every frame the DSP produced: the 96,000 rendered less the silent ones.
    const uint64_t silent = numberAfter(r.out, "[RENDER-TEST] silence frames ");
    const uint64_t first = numberAfter(r.out, "[RENDER-TEST] the DSP's first frame is render frame ");
    const uint64_t gap = numberAfter(r.out, "[RENDER-TEST] silence frames after the DSP's first frame: ");
    ASSERT_NE(silent, UINT64_MAX) << r.out;
    ASSERT_NE(first, UINT64_MAX) << r.out;
    EXPECT_EQ(silent, first + gap);
    EXPECT_EQ(std::stoull(soxInfo("-s", wav)), 96000 - silent);
    EXPECT_TRUE(r.has("[RENDER-TEST] 96000 frames in "));
    EXPECT_EQ(fs::file_size(wav), 44 + 8 * (96000 - silent));

    // The DSP's silent frames all lie before the note: the note's 0.5 s to 1.5 s of render
    // time are the file's (24,000 - silent) to (72,000 - silent) frames.
    const double on = (24000.0 - silent) / 48000, off = (72000.0 - silent) / 48000;
    const auto before = soxStat(wav, 0, on - 0.05);
    const auto tone = soxStat(wav, on + 0.05, off - on - 0.1);
    const auto after = soxStat(wav, off + 0.05, 0.2);
    ASSERT_TRUE(tone.count("Maximum amplitude")) << vq4k_test::commandOutput(std::string(VQ4K_SOX) + " --version");
    EXPECT_LT(before.at("Maximum amplitude"), 0.01);
    // A square wave of a quarter of full scale at 440 Hz (note 69): its fundamental, with the
    // harmonics filtered off, is what sox's zero-crossing estimate sees.
    EXPECT_NEAR(tone.at("RMS amplitude"), 0.25, 0.03);
    const auto fundamental = soxStat(wav, on + 0.05, off - on - 0.1, "remix 1 lowpass 600 lowpass 600");
    EXPECT_NEAR(fundamental.at("Rough frequency"), 440, 8);
    EXPECT_LT(after.at("RMS amplitude"), 0.01);
}

TEST(EmulatorProgram, AZeroSecondRenderIsAnEmptyFile) {
    TestMachineFolder folder;
    const ProgramResult r =
        runProgram(folder.path(), {"--render-test", "empty.wav", "--duration", "0", "--quiet-boot"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(fs::file_size(folder.file("empty.wav")), 44u);
    EXPECT_TRUE(r.has("[RENDER-TEST] 0 frames in 0 blocks"));
    EXPECT_FALSE(r.has("after the DSP's first frame"));
}

// A render whose file cannot be written ends with exit code 2 and leaves no file.
TEST(EmulatorProgram, ARenderThatCannotBeWrittenFails) {
    TestMachineFolder folder;
    const ProgramResult r =
        runProgram(folder.path(), {"--render-test", "no/such/folder/out.wav", "--duration", "1", "--quiet-boot"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.hasError("ERROR: the render cannot be written to ")) << r.err;
    EXPECT_FALSE(fs::exists(folder.file("no")));
}

TEST(EmulatorProgram, TheSelfTestPassesOnTheTestFirmware) {
    TestMachineFolder folder;
    const ProgramResult r = runProgram(folder.path(), {"--selftest", "--cycles"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(r.has("TRAPA/RTE selftest result: PASS\n"));
    EXPECT_TRUE(r.has("[GM] firmware screen appeared after "));
    EXPECT_TRUE(r.has("\xE2\x9C\x85 Golden Master PASSED: firmware wrote its own screen - VQ4400 splash on line 0\n"));
    EXPECT_TRUE(r.has("   line0: [VQ4400 test fw  ]\n"));
    EXPECT_TRUE(r.has("[CYCLES][trapa_rte] +"));
}

// A firmware whose greeting is not its own screen fails the self test after the timeout.
TEST(EmulatorProgram, TheSelfTestFailsOnAFirmwareThatWritesTheWrongText) {
    std::vector<uint8_t> image = vq4k_test::readFile(VQ4K_TEST_FIRMWARE);
    const std::string greeting = "VQ4400 test fw";
    const auto at = std::search(image.begin(), image.end(), greeting.begin(), greeting.end());
    ASSERT_NE(at, image.end());
    ASSERT_EQ(std::search(at + 1, image.end(), greeting.begin(), greeting.end()), image.end()) << "one greeting";
    const std::string other = "XQ4401 test fw";
    std::copy(other.begin(), other.end(), at);
    TestMachineFolder folder(&image);
    const ProgramResult r = runProgram(folder.path(), {"--selftest", "--lcd-timeout", "1500"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(r.has("[GM] no firmware screen within 1500 ms\n"));
    EXPECT_TRUE(r.has("\xE2\x9D\x8C Golden Master FAILED: the firmware wrote neither of its own screens\n"));
    EXPECT_TRUE(r.has("   Got line0: [XQ4401 test fw  ]\n")) << r.out;
}

TEST(EmulatorProgram, BadInputAndMissingFilesGiveTheDocumentedExitCodes) {
    TestMachineFolder folder;
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* error;  // on standard error
    };
    const Case cases[] = {
        {{"--bogus"}, 2, "ERROR: unknown option: --bogus (see --help)"},
        {{"--duration", "abc"}, 2, "ERROR: --duration needs a whole number"},
        {{"--sample-rate", "0"}, 2, "ERROR: --sample-rate needs a whole number from 1 to 768000, not '0'"},
        {{"--sample-rate", "-44100"}, 2, "ERROR: --sample-rate needs a whole number"},
        {{"--buffer-frames", "0"}, 2, "ERROR: --buffer-frames needs a whole number from 1 to 65536, not '0'"},
        {{"--duration"}, 2, "ERROR: --duration needs a value"},
        {{"--rom", "missing.bin"}, 2, "ERROR: ROM file not found: "},
        {{"--replay", "missing.mpcap", "--duration", "0"}, 2, "ERROR: Replay file not found: "},
        {{"--render-midi", "0.5:90 45 64 12", "--render-test", "x.wav"}, 2, "needs 1 to 3 bytes"},
        {{"--render-midi", "soon:90", "--render-test", "x.wav"}, 2, "needs the form seconds:hex bytes"},
        {{"--flash-erase", "19", "--quiet-boot"}, 2, "ERROR: Sector erase failed"},
        {{"--flash-erase", "abc", "--quiet-boot"}, 2, "ERROR: Invalid sector number: abc"},
        {{"--flash-dump", "no/such/dir/f.bin", "--quiet-boot"}, 2, "ERROR: Flash dump failed"},
        {{"--flash-load", "missing.bin", "--quiet-boot"}, 2, "ERROR: Flash load failed"},
        {{"--snapshot-compare", "a.bin", "missing.bin"}, 2, "ERROR: cannot read "},
        {{"--crash-now", "--crash-dumps-dir", "no/such/dumps"}, 2, "ERROR: Failed to write crash dump"},
        {{"--profile", "Demo"}, 1, ""},
        {{"--help", "--bogus"}, 0, ""},
    };
    vq4k_test::writeText(folder.file("a.bin"), "abc");
    for (const Case& c : cases) {
        const ProgramResult r = runProgram(folder.path(), c.args);
        EXPECT_EQ(r.exitCode, c.code) << c.args[0] << "\n" << r.out << r.err;
        EXPECT_TRUE(r.hasError(c.error)) << c.args[0] << "\n" << r.err;
    }
    EXPECT_FALSE(fs::exists(folder.file("no")));
}

// Started from a folder without the images and from a program folder without them, the
// program says what is missing and ends at the ROM check.
TEST(EmulatorProgram, WithoutAMachineFolderTheRomCheckFails) {
    vq4k_test::TempDir empty, bin;
    const std::string exe = bin.file("vq4400_emulator");
    fs::copy_file(VQ4K_EMULATOR_EXE, exe);
    const ProgramResult r = runProgram(empty.path(), {}, {}, exe);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(
        r.has("[HOME] no VQ4400 folder found (VQ4K_HOME, the current folder, the exe's folder and the ones above "
              "it). Missing in " +
              empty.path() + ": flash.bin + boot-362.bin (beside flash.bin or in its 'full FW' subfolder)\n"))
        << r.out;
    EXPECT_TRUE(r.hasError("ERROR: ROM file not found: " + empty.path() + "/flash.bin\n")) << r.err;

    // VQ4K_HOME names the folder; files named on the command line stay where the user is.
    TestMachineFolder folder;
    const ProgramResult h = runProgram(empty.path(), {"--render-test", "here.wav", "--duration", "0", "--quiet-boot"},
                                       {"VQ4K_HOME=" + folder.path()}, exe);
    EXPECT_EQ(h.exitCode, 0) << h.out << h.err;
    EXPECT_TRUE(h.has("[HOME] " + folder.path() + "\n"));
    EXPECT_TRUE(fs::exists(empty.file("here.wav")));
    EXPECT_TRUE(fs::exists(folder.file("vq4400.nvram")));
    EXPECT_FALSE(fs::exists(empty.file("vq4400.nvram")));
}

TEST(EmulatorProgram, TheHeadlessRunShowsTheFirmwaresDisplay) {
    TestMachineFolder folder;
    const ProgramResult r = runProgram(folder.path(), {"--duration", "1", "--quiet-boot"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.has("Mode: HEADLESS\n"));
    EXPECT_TRUE(r.has("Deterministic mode: DISABLED (real-time)\n"));
    EXPECT_TRUE(r.has("        |VQ4400 test fw  |\n")) << r.out;
    EXPECT_TRUE(r.has("        |DSP ready       |\n")) << r.out;
    EXPECT_TRUE(r.has("  Display ON: YES\n"));
    EXPECT_TRUE(r.has("\xE2\x9C\x85 VQ4400 emulator completed successfully\n"));
    EXPECT_TRUE(r.has("[LCD] [VQ4400 test fw  ] / [our own image   ]\n")) << r.out;
}

// Ctrl-C ends a headless run early the normal way: the machine's state is saved.
// (timeout --foreground sends the one SIGINT a terminal's Ctrl-C sends; without it timeout also
// signals its whole process group, and the second signal ends the program at once, by design.)
TEST(EmulatorProgram, AnInterruptEndsTheHeadlessRunCleanly) {
    TestMachineFolder folder;
    const ProgramResult r = runProgram(
        folder.path(), {"--foreground", "--preserve-status", "-s", "INT", "1.5", VQ4K_EMULATOR_EXE, "--duration", "30", "--quiet-boot"},
        {}, "timeout");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(r.has("Stop requested - ending the run early\n"));
    EXPECT_TRUE(r.has("[Runner] RTC saved to NVRAM\n"));
    EXPECT_TRUE(fs::exists(folder.file("vq4400.nvram")));
}

TEST(EmulatorProgram, RecordingAndReplayingAHeadlessRun) {
    TestMachineFolder folder;
    const ProgramResult rec = runProgram(folder.path(), {"--record", "run.mpcap", "--duration", "0", "--quiet-boot"});
    ASSERT_EQ(rec.exitCode, 0) << rec.out << rec.err;
    EXPECT_TRUE(rec.has("Deterministic mode: ENABLED (seed=12345)\n"));
    EXPECT_TRUE(rec.has("Recording IS active\n"));
    EXPECT_TRUE(rec.has("Recording saved to: " + folder.file("run.mpcap") + "\n"));
    ASSERT_TRUE(fs::exists(folder.file("run.mpcap")));
    const ProgramResult play = runProgram(folder.path(), {"--replay", "run.mpcap", "--duration", "0", "--quiet-boot"});
    EXPECT_EQ(play.exitCode, 0) << play.out << play.err;
    EXPECT_TRUE(play.has("[REPLAY] Restored deterministic state (seed=12345)\n"));
    EXPECT_TRUE(play.has("Replay started\n"));
    vq4k_test::writeText(folder.file("bad.mpcap"), "not a capture");
    const ProgramResult bad = runProgram(folder.path(), {"--replay", "bad.mpcap", "--duration", "0"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.hasError("ERROR: Failed to load replay file: " + folder.file("bad.mpcap")));
}

TEST(EmulatorProgram, FlashOperations) {
    TestMachineFolder folder;
    const ProgramResult info = runProgram(folder.path(), {"--flash-info", "--quiet-boot"});
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_TRUE(info.has("    SA0  0x00000-0x03FFF  16 KB\n")) << info.out;
    EXPECT_TRUE(info.has("    SA18 0xF0000-0xFFFFF  64 KB\n"));
    EXPECT_TRUE(info.has("Flash operation complete\n"));
    // The dump is the chip as the machine boots it, byte for byte.
    const ProgramResult dump =
        runProgram(folder.path(), {"--flash-dump", "dump.bin", "--flash-erase", "3x", "--quiet-boot"});
    EXPECT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_EQ(vq4k_test::readFile(folder.file("dump.bin")), vq4k_test::readFile(VQ4K_TEST_FIRMWARE));
    EXPECT_TRUE(dump.has("Erasing Flash sector 3...\nSector 3 erased\n"));
    // An erase changes only the chip in memory.
    EXPECT_EQ(vq4k_test::readFile(folder.file("flash.bin")), vq4k_test::readFile(VQ4K_TEST_FIRMWARE));
}

TEST(EmulatorProgram, OneShotChecksSayWhatTheyDidNotCheck) {
    TestMachineFolder folder;
    vq4k_test::writeText(folder.file("a.bin"), "same bytes");
    vq4k_test::writeText(folder.file("b.bin"), "same bytes");
    vq4k_test::writeText(folder.file("c.bin"), "same bytez");
    const ProgramResult same = runProgram(folder.path(), {"--snapshot-compare", "a.bin", "b.bin"});
    EXPECT_EQ(same.exitCode, 0);
    EXPECT_TRUE(same.has("Bytes: IDENTICAL (10 bytes)"));
    EXPECT_TRUE(same.has("Not checked: headers, H8S, DSP, panel, audio and timing state"));
    const ProgramResult differ = runProgram(folder.path(), {"--snapshot-compare", "a.bin", "c.bin"});
    EXPECT_EQ(differ.exitCode, 1);
    EXPECT_TRUE(differ.has("Bytes: DIFFERENT from offset 9"));

    const ProgramResult demo = runProgram(folder.path(), {"--profile", "demo"});
    EXPECT_EQ(demo.exitCode, 0);
    EXPECT_FALSE(demo.has("PASSED"));
    EXPECT_TRUE(demo.has("Profile demo: nothing was validated"));

    const ProgramResult protocol = runProgram(folder.path(), {"--test-protocol"});
    EXPECT_EQ(protocol.exitCode, 0);
    EXPECT_TRUE(protocol.has("LED Frame (LED 5 ON): 0xa5 0x3 0x20 0x5 0x1 0xce \n")) << protocol.out;

    const ProgramResult timeline = runProgram(folder.path(), {"--export-timeline", "tl"});
    EXPECT_EQ(timeline.exitCode, 0) << timeline.out;
    EXPECT_TRUE(timeline.has("  \xF0\x9F\x93\x8B Total Frames: 7\n"));
    EXPECT_TRUE(fs::exists(folder.file("tl.txt")));

    const ProgramResult screenshot = runProgram(folder.path(), {"--screenshot"});
    EXPECT_EQ(screenshot.exitCode, 0) << screenshot.err;
    EXPECT_TRUE(fs::exists(folder.file("screenshots")));

    const ProgramResult snapshot = runProgram(folder.path(), {"--snapshot-validate"});
    EXPECT_EQ(snapshot.exitCode, 0);
    EXPECT_TRUE(snapshot.has("no machine state was involved"));
}

}  // namespace

// The window mode on a machine without a display: a clear error and the start-up exit code.
TEST(EmulatorProgram, TheWindowModeWithoutADisplayFailsCleanly) {
    TestMachineFolder folder;
    const ProgramResult r = runProgram(folder.path(), {"--gui"}, {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"});
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_TRUE(r.hasError("ERROR: [THIN-GUI] cannot open a window (no display?)")) << r.err;
    EXPECT_FALSE(fs::exists(folder.file("thin_gui.ini")));
}
