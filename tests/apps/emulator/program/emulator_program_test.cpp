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

// --render-test into out.wav of the folder: a note of `duration` seconds' render, played as
// `midi` says.
ProgramResult renderNote(const TestMachineFolder& folder, const char* duration, const char* midi) {
    return runProgram(folder.path(),
                      {"--render-test", "out.wav", "--duration", duration, "--quiet-boot", "--render-midi", midi});
}

// --render-test on the test firmware: a WAV file of the DSP's frames that sox reads with the
// right rate, channels and length, with the note's tone where the note was played.
TEST(EmulatorProgram, RenderTestWritesTheTone) {
    TestMachineFolder folder;
    const ProgramResult r = renderNote(folder, "2", "0.5:90 45 64;1.5:80 45 00");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string wav = folder.file("out.wav");
    ASSERT_TRUE(fs::exists(wav));
    EXPECT_EQ(soxInfo("-r", wav), "48000");
    EXPECT_EQ(soxInfo("-c", wav), "2");
    EXPECT_EQ(soxInfo("-b", wav), "32");
    // The file holds every frame the DSP produced: the 96,000 rendered less the silent ones.
    const uint64_t silent = numberAfter(r.out, "[RENDER-TEST] silence frames ");
    ASSERT_NE(silent, UINT64_MAX) << r.out;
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

// The render's last line says what its file holds: how long it is, where in the render it
// starts, and where a sound of the render lies in it. sox reads the same length, and the note
// played at 1 s of render time starts where the line says.
TEST(EmulatorProgram, TheRenderSaysWhatItsFileHolds) {
    TestMachineFolder folder;
    const ProgramResult r = renderNote(folder, "3", "1.0:90 45 64;2.0:80 45 00");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string wav = folder.file("out.wav");
    const size_t at = r.out.rfind("\n[RENDER-TEST] ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string last = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
    static const std::regex form(
        R"(\[RENDER-TEST\] (.*) holds ([0-9]+) frames \(([0-9.]+) s\): the DSP's frames from render time ([0-9.]+) s; )"
        R"((from render time ([0-9.]+) s on, )?a sound at render time t is at t - ([0-9.]+) s in the file \(([0-9]+) frames earlier\))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(last, m, form)) << last;
    EXPECT_EQ(m[1].str(), wav);
    const uint64_t frames = std::stoull(m[2].str());
    EXPECT_EQ(std::stoull(soxInfo("-s", wav)), frames);
    EXPECT_NEAR(std::stod(soxInfo("-D", wav)), std::stod(m[3].str()), 0.0005);
    EXPECT_LT(frames, 3u * 48000u) << "the file starts at the DSP's first frame";
    const double first = std::stod(m[4].str());
    const double steady = m[6].matched ? std::stod(m[6].str()) : first;
    const uint64_t earlier = std::stoull(m[8].str());
    const double offset = static_cast<double>(earlier) / 48000.0;
    EXPECT_NEAR(std::stod(m[7].str()), offset, 0.0005);
    EXPECT_GT(first, 0.0);
    EXPECT_LT(steady, 1.0);
    EXPECT_EQ(earlier, 3u * 48000u - frames) << "no pause after the note";
    // The note: silence up to 1 s - offset in the file, the tone a few milliseconds later
    // (the firmware and the DSP take that long to start it).
    const double on = 1.0 - offset;
    EXPECT_LT(soxStat(wav, on - 0.1, 0.1 - 0.0005).at("Maximum amplitude"), 0.01);
    EXPECT_GT(soxStat(wav, on + 0.01, 0.05).at("Maximum amplitude"), 0.2);
    EXPECT_LT(soxStat(wav, 2.0 - offset + 0.05, 0.2).at("RMS amplitude"), 0.01);
}

// A render whose machine gives no audio is a failure, and its file is not written (an older
// file of that name stays as it was): without a boot ROM there is no DSP (exit code 2, the
// missing file); a DSP that never produces a frame fails the render (exit code 1).
TEST(EmulatorProgram, ARenderWithoutAudioFromTheDspFails) {
    vq4k_test::TempDir bin;
    const std::string exe = bin.file("vq4400_emulator");  // a program folder without images
    vq4k_test::placeFile(VQ4K_EMULATOR_EXE, exe);
    struct Case {
        const char* name;
        bool bootRom;
        int code;
        std::string error;
    };
    const Case cases[] = {
        {"no boot ROM", false, 2, "ERROR: the machine has no DSP (no boot ROM image boot-362.bin in "},
        {"a boot ROM that only loops", true, 1, "ERROR: the DSP produced no audio in 48000 frames of render: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vq4k_test::TempDir folder;
        fs::copy_file(VQ4K_TEST_FIRMWARE, folder.file("flash.bin"));
        if (c.bootRom) {
            // 192 words of 4 bytes, least significant first: "jmp $FF0000" at $FF0000, the
            // boot ROM's start, so the DSP spins there and never starts its audio.
            std::vector<uint8_t> rom(768, 0);
            const uint8_t jump[8] = {0x80, 0xF0, 0x0A, 0, 0x00, 0x00, 0xFF, 0};
            std::copy(jump, jump + 8, rom.begin());
            vq4k_test::writeFile(folder.file("boot-362.bin"), rom);
        }
        vq4k_test::writeText(folder.file("r.wav"), "an older render");
        const ProgramResult r =
            runProgram(folder.path(), {"--render-test", "r.wav", "--duration", "1", "--quiet-boot"}, {}, exe);
        EXPECT_EQ(r.exitCode, c.code) << r.out << r.err;
        EXPECT_TRUE(r.hasError(c.error)) << r.err;
        EXPECT_TRUE(r.hasError(folder.file("r.wav") + " not written\n")) << r.err;
        EXPECT_FALSE(r.has("-> " + folder.file("r.wav"))) << r.out;
        EXPECT_EQ(vq4k_test::readText(folder.file("r.wav")), "an older render");
        for (const auto& e : fs::directory_iterator(folder.path()))
            EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
    }
}

// A folder named with VQ4K_HOME that does not hold both images ends the program with an
// error naming it, before anything is written: not the current folder's machine, although
// it would do.
TEST(EmulatorProgram, AVariableNamingAFolderWithoutTheImagesIsAnError) {
    TestMachineFolder folder;
    vq4k_test::TempDir half;
    fs::copy_file(VQ4K_TEST_FIRMWARE, half.file("flash.bin"));
    const ProgramResult r = runProgram(folder.path(), {"--render-test", "out.wav", "--duration", "1", "--quiet-boot"},
                                       {"VQ4K_HOME=" + half.path()});
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_EQ(r.err, "ERROR: VQ4K_HOME names " + half.path() +
                         ", which is not a VQ4400 machine folder: missing boot-362.bin (beside flash.bin or in its "
                         "'full FW' subfolder)\n");
    EXPECT_FALSE(fs::exists(folder.file("vq4400.nvram")));
    EXPECT_FALSE(fs::exists(half.file("vq4400.nvram")));
    EXPECT_FALSE(fs::exists(folder.file("out.wav")));
    // --help still answers.
    EXPECT_EQ(runProgram(folder.path(), {"--help"}, {"VQ4K_HOME=" + half.path()}).exitCode, 0);
}

// Options that would be taken and then ignored are refused with exit code 2 and a line that
// says why; --midi-in and --midi-out choose ports of the window and must name ports that exist.
TEST(EmulatorProgram, OptionsThatWouldDoNothingAreRefused) {
    TestMachineFolder folder;
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"--snapshot-save", "state.bin", "--duration", "0"},
         "ERROR: --snapshot-save is not supported: the machine's state cannot be saved to a file (see --help)\n"},
        {{"--snapshot-load", "state.bin"}, "ERROR: --snapshot-load is not supported: "},
        {{"--config", "prod.toml", "--profile", "perf"}, "ERROR: --config is not supported: "},
        {{"--power-on", "--gui"}, "ERROR: --power-on is not supported: "},
        {{"--midi-in", "nope", "--duration", "0"},
         "ERROR: --midi-in chooses a MIDI port of the window: give it with --gui (see --help)\n"},
        {{"--midi-out", "nope", "--selftest"}, "ERROR: --midi-out chooses a MIDI port of the window"},
        {{"--gui", "--midi-in", "no such port"}, "ERROR: --midi-in: no MIDI input port is named 'no such port' ("},
        {{"--gui", "--midi-out", "no such port"}, "ERROR: --midi-out: no MIDI output port is named 'no such port' ("},
    };
    for (const Case& c : cases) {
        const ProgramResult r = runProgram(folder.path(), c.args, {"-u", "DISPLAY"});
        EXPECT_EQ(r.exitCode, 2) << c.args[0] << "\n" << r.out << r.err;
        EXPECT_TRUE(r.hasError(c.error)) << c.args[0] << "\n" << r.err;
    }
    EXPECT_FALSE(fs::exists(folder.file("state.bin")));
    EXPECT_FALSE(fs::exists(folder.file("vq4400.nvram")));
    EXPECT_FALSE(fs::exists(folder.file("thin_gui.ini")));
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
    vq4k_test::placeFile(VQ4K_EMULATOR_EXE, exe);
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

// The run is interrupted once the firmware has written its display (about 1 s of machine time,
// which a loaded machine takes longer to run).
TEST(EmulatorProgram, TheHeadlessRunShowsTheFirmwaresDisplay) {
    TestMachineFolder folder;
    const ProgramResult r = vq4k_test::runProgramUntil(folder.path(), {"--duration", "600", "--quiet-boot"},
                                                       "[LCD] [VQ4400 test fw  ] / [DSP ready       ]\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.has("Mode: HEADLESS\n"));
    EXPECT_TRUE(r.has("Deterministic mode: DISABLED (real-time)\n"));
    EXPECT_TRUE(r.has("        |VQ4400 test fw  |\n")) << r.out;
    EXPECT_TRUE(r.has("        |DSP ready       |\n")) << r.out;
    EXPECT_TRUE(r.has("  Display ON: YES\n"));
    EXPECT_TRUE(r.has("\xE2\x9C\x85 VQ4400 emulator completed successfully\n"));
    EXPECT_TRUE(r.has("[LCD] [VQ4400 test fw  ] / [our own image   ]\n")) << r.out;
}

// Ctrl-C ends a headless run early the normal way: the machine's state is saved. (One SIGINT,
// as a terminal's Ctrl-C sends it, once the run has started; a second one ends the program at
// once, by design.)
TEST(EmulatorProgram, AnInterruptEndsTheHeadlessRunCleanly) {
    TestMachineFolder folder;
    const ProgramResult r = vq4k_test::runProgramUntil(folder.path(), {"--duration", "120", "--quiet-boot"},
                                                       "Starting VQ4400 emulation...\n");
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
