// The program's command line: defaults, every kind of option, and the refusals.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <vector>

#include "apps/emulator/program/command_line.h"

namespace {

// Takes the arguments without the program name, which is put in front because argv[0] is not an
// option. The vector is passed by value, so the caller's case table stays unchanged.
ParsedCommandLine parse(std::vector<const char*> args) {
    args.insert(args.begin(), "vq4400_emulator");
    return parseCommandLine(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, NoArgumentsGiveTheDefaults) {
    const ParsedCommandLine p = parse({});
    EXPECT_TRUE(p.error.empty());
    const CommandLineOptions& o = p.options;
    // The mode numbers can be read off the cases in Values: --gui gives 0, --headless 1 and
    // --selftest 2, so a plain start is a headless run.
    EXPECT_EQ(o.mode, 1);
    EXPECT_EQ(o.rom, "flash.bin");
    EXPECT_EQ(o.duration, 5);
    EXPECT_EQ(o.sampleRate, 48000);
    EXPECT_EQ(o.bufferFrames, 256);
    EXPECT_EQ(o.audioMode, "host");
    EXPECT_EQ(o.crashDumpsDir, "dumps");
    EXPECT_EQ(o.screenshotDir, "screenshots");
    EXPECT_EQ(o.soakLog, "soak_test.log");
    EXPECT_EQ(o.timelineWindow, 5000);
    EXPECT_EQ(o.profile, "perf");
    EXPECT_EQ(o.lcdTimeout, 8000);
    EXPECT_FALSE(o.help || o.selftestFull || o.audio || o.mmcss || o.flashInfo || o.anyFlashOption());
}

TEST(CommandLine, Values) {
    struct Case {
        std::vector<const char*> args;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        bool (*check)(const CommandLineOptions&);
    };
    // Later options win over earlier ones: the second --rom replaces the first, and --headless
    // after --gui gives mode 1. --selftest-full sets a flag besides the mode, and that flag
    // survives a later --gui. The audio mode is stored exactly as typed, with its spaces and
    // capitals. --help is honoured even with an unknown option behind it.
    const Case cases[] = {
        {{"-r", "a.bin"}, [](const CommandLineOptions& o) { return o.rom == "a.bin" && o.romGiven; }},
        {{"--rom", "a.bin", "--rom", "b.bin"}, [](const CommandLineOptions& o) { return o.rom == "b.bin"; }},
        {{"-d", "12"}, [](const CommandLineOptions& o) { return o.duration == 12; }},
        {{"--duration", "+3"}, [](const CommandLineOptions& o) { return o.duration == 3; }},
        {{"--sample-rate", "44100"}, [](const CommandLineOptions& o) { return o.sampleRate == 44100; }},
        {{"--gui", "--midi-in", "Keys", "--midi-out", "Synth"},
         [](const CommandLineOptions& o) { return o.midiIn == "Keys" && o.midiOut == "Synth"; }},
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
    // The texts are compared whole, so a reworded message has to be changed here too. A number
    // that does not fit is refused with the same text as one that is no number, quoting the
    // argument as typed. --trace-cpu exists only with "=always" attached, and -rom is not taken as
    // a form of --rom or -r.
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
        // Options that nothing would carry out are refused by name, whatever follows them.
        {{"--snapshot-save", "state.bin"},
         "--snapshot-save is not supported: the machine's state cannot be saved to a file"},
        {{"--snapshot-load", "state.bin"},
         "--snapshot-load is not supported: the machine's state cannot be loaded from a file"},
        {{"--config", "prod.toml", "--gui"},
         "--config is not supported: the program reads no configuration file (the window keeps its settings in "
         "thin_gui.ini)"},
        {{"--master-vol", "50"},
         "--master-vol is not supported: the window's VOLUME pot keeps its position in thin_gui.ini"},
        {{"--mute"}, "--mute is not supported: the window's VOLUME pot sets the output level"},
        {{"--lcd-accept", "TAVI"},
         "--lcd-accept is not supported: the self test accepts the firmware's own screens (VQ4400 or IPL)"},
        {{"--snapshot-compare", "a"}, "--snapshot-compare needs two file names"},
        {{"--rom"}, "--rom needs a value"},
    };
    for (const Case& c : cases) {
        const ParsedCommandLine p = parse(c.args);
        EXPECT_EQ(p.error, c.error) << c.args[0];
    }
}

TEST(CommandLine, WholeNumbers) {
    // The whole int32_t range is accepted, down to -2147483648, and one above the maximum is
    // refused instead of wrapping to a negative value. There must be at least one digit, and
    // spaces are not trimmed on either side. The limits of single options, such as 1 to 768000 for
    // the sample rate, come on top of this.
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
    // rfind with position 0 can match only at the very start, so this is a "starts with" check.
    EXPECT_EQ(u.rfind("TAVI VQ4400 Emulator (FW-driven LCD)\n\nUsage:\n", 0), 0u);
    // Each piece is searched for on its own, so their order in the text is not checked. Spacing is
    // part of the match, and pieces that end in a newline also fix the end of their line.
    for (const char* line :
         {"  --selftest            Run Golden Master test (exit 0/1)\n", "  --render-test <file.wav>",
          "  --duration, -d <sec>  Run duration (default: 5)\n", "  --help, -h            Show this help\n",
          "Exit codes:\n  0 = OK\n  1 = Test failure/assertion\n",
          "Keys (GUI mode):\n  F5 = Screenshot\n  R  = Start/Stop record\n"})
        EXPECT_NE(u.find(line), std::string::npos) << line;
    // The window has no diagnostics to toggle.
    EXPECT_EQ(u.find("F9"), std::string::npos);
}

// The option words at the start of each line of the usage text's "Options:" part: words that
// begin with "-" (a trailing "," dropped) and the "<value>" words between them.
std::set<std::string> optionsInUsage(const std::string& usage) {
    std::set<std::string> names;
    // Both headings must stay in the usage text as written. Without the "Options:" line, from is
    // npos and substr throws; without "Exit codes:", the cut runs on to the end of the text.
    const size_t from = usage.find("\nOptions:\n"), to = usage.find("\nExit codes:\n");
    std::istringstream lines(usage.substr(from, to - from));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        for (std::string w; words >> w;) {
            // For "  --duration, -d <sec>  Run duration (default: 5)" this yields --duration and
            // -d, passes over <sec> and stops at "Run". Stopping at the first ordinary word keeps
            // options that a description mentions out of the set, and makes the heading line yield
            // nothing. Extraction with >> never gives an empty word, so w[0] and w.back() exist.
            if (w[0] == '<') continue;
            if (w[0] != '-') break;
            if (w.back() == ',') w.pop_back();
            names.insert(w);
        }
    }
    return names;
}

// Guards against the help text and the parser drifting apart, in both directions: an option added
// to or removed from only one of them fails here and is named.
TEST(CommandLine, TheUsageTextListsExactlyTheOptionsTheParserTakes) {
    const std::vector<std::string> taken = commandLineOptionNames();
    const std::set<std::string> parser(taken.begin(), taken.end());
    // The set drops duplicates, so equal sizes prove that no name appears twice.
    ASSERT_EQ(parser.size(), taken.size()) << "an option twice in the parser's tables";
    const std::set<std::string> listed = optionsInUsage(usageText());
    for (const std::string& name : parser) EXPECT_TRUE(listed.count(name)) << name << " is not in --help";
    for (const std::string& name : listed) EXPECT_TRUE(parser.count(name)) << name << " is in --help but not taken";
    // Each word the parser takes is understood; each refused word is refused by name.
    for (const std::string& name : taken) {
        // The two extra words serve as values for options that need them, two being what
        // --snapshot-compare takes. After an option that takes none, "1" is itself an unknown
        // option, so the check looks only for an error about this name, not for an empty error.
        const ParsedCommandLine p = parse({name.c_str(), "1", "2"});
        EXPECT_EQ(p.error.find("unknown option: " + name), std::string::npos) << name;
    }
    // Refused names form a list of their own: they must stay out of the help text, and the error
    // must begin with the name, so that the user is told why instead of reading "unknown option".
    for (const std::string& name : refusedOptionNames()) {
        EXPECT_FALSE(listed.count(name)) << name;
        EXPECT_EQ(parse({name.c_str(), "x"}).error.rfind(name + " is not supported: ", 0), 0u) << name;
    }
}

}  // namespace
