// The program's command line: defaults, every kind of option, and the refusals.
#include <gtest/gtest.h>

#include <vector>

#include "apps/emulator/program/command_line.h"

namespace {

ParsedCommandLine parse(std::vector<const char*> args) {
    args.insert(args.begin(), "vq4400_emulator");
    return parseCommandLine(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, NoArgumentsGiveTheDefaults) {
    const ParsedCommandLine p = parse({});
    EXPECT_TRUE(p.error.empty());
    const CommandLineOptions& o = p.options;
    EXPECT_EQ(o.mode, 1);
    EXPECT_EQ(o.rom, "flash.bin");
    EXPECT_EQ(o.duration, 5);
    EXPECT_EQ(o.sampleRate, 48000);
    EXPECT_EQ(o.bufferFrames, 256);
    EXPECT_EQ(o.audioMode, "host");
    EXPECT_EQ(o.masterVol, 75.0f);
    EXPECT_EQ(o.crashDumpsDir, "dumps");
    EXPECT_EQ(o.screenshotDir, "screenshots");
    EXPECT_EQ(o.soakLog, "soak_test.log");
    EXPECT_EQ(o.timelineWindow, 5000);
    EXPECT_EQ(o.profile, "perf");
    EXPECT_EQ(o.lcdTimeout, 8000);
    EXPECT_EQ(o.lcdWarmup, 500);
    EXPECT_EQ(o.lcdStable, 250);
    EXPECT_EQ(o.lcdAccept, "TAVI,VQ4400");
    EXPECT_TRUE(o.lcdScreenshotOnFail);
    EXPECT_FALSE(o.help || o.selftestFull || o.audio || o.mmcss || o.flashInfo || o.anyFlashOption());
}

TEST(CommandLine, Values) {
    struct Case {
        std::vector<const char*> args;
        bool (*check)(const CommandLineOptions&);
    };
    const Case cases[] = {
        {{"-r", "a.bin"}, [](const CommandLineOptions& o) { return o.rom == "a.bin" && o.romGiven; }},
        {{"--rom", "a.bin", "--rom", "b.bin"}, [](const CommandLineOptions& o) { return o.rom == "b.bin"; }},
        {{"-d", "12"}, [](const CommandLineOptions& o) { return o.duration == 12; }},
        {{"--duration", "+3"}, [](const CommandLineOptions& o) { return o.duration == 3; }},
        {{"--sample-rate", "44100"}, [](const CommandLineOptions& o) { return o.sampleRate == 44100; }},
        {{"--master-vol", "150"}, [](const CommandLineOptions& o) { return o.masterVol == 100.0f; }},
        {{"--master-vol", "-20"}, [](const CommandLineOptions& o) { return o.masterVol == 0.0f; }},
        {{"--gui", "--headless"}, [](const CommandLineOptions& o) { return o.mode == 1; }},
        {{"--selftest-full", "--gui"}, [](const CommandLineOptions& o) { return o.mode == 0 && o.selftestFull; }},
        {{"--selftest"}, [](const CommandLineOptions& o) { return o.mode == 2 && !o.selftestFull; }},
        {{"--trace-cpu=always"}, [](const CommandLineOptions& o) { return o.traceCpuAlways; }},
        {{"--snapshot-compare", "a", "b"},
         [](const CommandLineOptions& o) { return o.snapshotCompare1 == "a" && o.snapshotCompare2 == "b"; }},
        {{"--flash-erase", "all"}, [](const CommandLineOptions& o) { return o.anyFlashOption(); }},
        {{"--render-test", "x.wav", "--render-midi", "0.5:90 45 64"},
         [](const CommandLineOptions& o) { return o.renderTest == "x.wav" && o.renderMidi == "0.5:90 45 64"; }},
        {{"--audio-mode", "  PLL "}, [](const CommandLineOptions& o) { return o.audioMode == "  PLL "; }},
        {{"--help", "--bogus"}, [](const CommandLineOptions& o) { return o.help; }},
    };
    for (const Case& c : cases) {
        const ParsedCommandLine p = parse(c.args);
        EXPECT_TRUE(c.check(p.options)) << c.args[0];
    }
}

TEST(CommandLine, BadInputIsRefused) {
    struct Case {
        std::vector<const char*> args;
        const char* error;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option: --bogus"},
        {{"--trace-cpu"}, "unknown option: --trace-cpu"},
        {{"-rom", "x"}, "unknown option: -rom"},
        {{"positional"}, "unknown option: positional"},
        {{"--duration"}, "--duration needs a value"},
        {{"--duration", "abc"}, "--duration needs a whole number from 0 or more, not 'abc'"},
        {{"--duration", "-1"}, "--duration needs a whole number from 0 or more, not '-1'"},
        {{"--sample-rate", "44100x"}, "--sample-rate needs a whole number from 1 to 768000, not '44100x'"},
        {{"--sample-rate", "0"}, "--sample-rate needs a whole number from 1 to 768000, not '0'"},
        {{"--sample-rate", "-48000"}, "--sample-rate needs a whole number from 1 to 768000, not '-48000'"},
        {{"--buffer-frames", "0"}, "--buffer-frames needs a whole number from 1 to 65536, not '0'"},
        {{"--duration", "99999999999"}, "--duration needs a whole number from 0 or more, not '99999999999'"},
        {{"--master-vol", "loud"}, "--master-vol needs a whole number from 0 to 100, not 'loud'"},
        {{"--snapshot-compare", "a"}, "--snapshot-compare needs two file names"},
        {{"--rom"}, "--rom needs a value"},
    };
    for (const Case& c : cases) {
        const ParsedCommandLine p = parse(c.args);
        EXPECT_EQ(p.error, c.error) << c.args[0];
    }
}

TEST(CommandLine, WholeNumbers) {
    int32_t v = 0;
    EXPECT_TRUE(parseWholeNumber("2147483647", v));
    EXPECT_EQ(v, 2147483647);
    EXPECT_TRUE(parseWholeNumber("-2147483648", v));
    EXPECT_FALSE(parseWholeNumber("2147483648", v));
    EXPECT_FALSE(parseWholeNumber("", v));
    EXPECT_FALSE(parseWholeNumber("-", v));
    EXPECT_FALSE(parseWholeNumber(" 5", v));
    EXPECT_FALSE(parseWholeNumber("5 ", v));
}

TEST(CommandLine, TheUsageTextListsTheOptionsAndExitCodes) {
    const std::string u = usageText();
    EXPECT_EQ(u.rfind("TAVI VQ4400 Emulator (FW-driven LCD)\n\nUsage:\n", 0), 0u);
    for (const char* line :
         {"  --selftest            Run Golden Master test (exit 0/1)\n", "  --render-test <file.wav>",
          "  --duration <sec>      Run duration (default: 5)\n", "  --help, -h            Show this help\n",
          "Exit codes:\n  0 = OK\n  1 = Test failure/assertion\n", "  R  = Start/Stop record\n"})
        EXPECT_NE(u.find(line), std::string::npos) << line;
    EXPECT_EQ(u.find("--flash-dump"), std::string::npos);
}

}  // namespace
