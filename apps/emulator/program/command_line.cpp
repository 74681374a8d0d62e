#include "apps/emulator/program/command_line.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>

namespace {

using Options = CommandLineOptions;

struct NumberRule {
    int32_t Options::*field;
    int32_t min;
    int32_t max;
};

// Options without a value.
const std::map<std::string, bool Options::*>& flags() {
    static const std::map<std::string, bool Options::*> table = {
        {"--help", &Options::help},
        {"-h", &Options::help},
        {"--mmcss", &Options::mmcss},
        {"--cycles", &Options::cycles},
        {"--audio", &Options::audio},
        {"--crash-now", &Options::crashNow},
        {"--screenshot", &Options::screenshot},
        {"--validate-panel", &Options::validatePanel},
        {"--panel-monitor", &Options::panelMonitor},
        {"--test-protocol", &Options::testProtocol},
        {"--list-midi", &Options::listMidi},
        {"--midi-smoke-test", &Options::midiSmokeTest},
        {"--snapshot-validate", &Options::snapshotValidate},
        {"--soak-verbose", &Options::soakVerbose},
        {"--trace-cpu=always", &Options::traceCpuAlways},
        {"--flash-info", &Options::flashInfo},
        {"--full-instrumentation", &Options::fullInstrumentation},
        {"--quiet-boot", &Options::quietBoot},
    };
    return table;
}

// Options with a text value.
const std::map<std::string, std::string Options::*>& texts() {
    static const std::map<std::string, std::string Options::*> table = {
        {"--rom", &Options::rom},
        {"-r", &Options::rom},
        {"--record", &Options::record},
        {"--replay", &Options::replay},
        {"--render-test", &Options::renderTest},
        {"--render-midi", &Options::renderMidi},
        {"--audio-mode", &Options::audioMode},
        {"--crash-dumps-dir", &Options::crashDumpsDir},
        {"--screenshot-dir", &Options::screenshotDir},
        {"--midi-in", &Options::midiIn},
        {"--midi-out", &Options::midiOut},
        {"--midi-replay", &Options::midiReplay},
        {"--soak-log", &Options::soakLog},
        {"--export-timeline", &Options::exportTimeline},
        {"--export-sequence", &Options::exportSequence},
        {"--profile", &Options::profile},
        {"--flash-dump", &Options::flashDump},
        {"--flash-load", &Options::flashLoad},
        {"--flash-erase", &Options::flashErase},
    };
    return table;
}

// Options with a number, and the range the program can work with. A sample rate or a
// buffer of 0 frames would leave the audio threads without a period.
const std::map<std::string, NumberRule>& numbers() {
    static const std::map<std::string, NumberRule> table = {
        {"--duration", {&Options::duration, 0, INT32_MAX}},
        {"-d", {&Options::duration, 0, INT32_MAX}},
        {"--sample-rate", {&Options::sampleRate, 1, 768000}},
        {"--buffer-frames", {&Options::bufferFrames, 1, 65536}},
        {"--soak", {&Options::soak, 0, INT32_MAX}},
        {"--timeline-window", {&Options::timelineWindow, 0, INT32_MAX}},
        {"--lcd-timeout", {&Options::lcdTimeout, 0, INT32_MAX}},
    };
    return table;
}

// The mode words and the options read by code of their own in the parser.
const char* const kOtherOptions[] = {"--gui", "--headless", "--selftest", "--selftest-full", "--snapshot-compare"};

struct Refusal {
    int values;  // arguments the option took
    const char* reason;
};

// Options that would be taken and then do nothing.
const std::map<std::string, Refusal>& refusals() {
    static const std::map<std::string, Refusal> table = {
        {"--config", {1, "the program reads no configuration file (the window keeps its settings in thin_gui.ini)"}},
        {"--snapshot-save", {1, "the machine's state cannot be saved to a file"}},
        {"--snapshot-load", {1, "the machine's state cannot be loaded from a file"}},
        {"--master-vol", {1, "the window's VOLUME pot keeps its position in thin_gui.ini"}},
        {"--power-on", {0, "the window's VOLUME pot switches the machine on and off"}},
        {"--mute", {0, "the window's VOLUME pot sets the output level"}},
        {"--diag", {0, "the window has no diagnostic panel"}},
        {"--timeline", {0, "a run keeps no panel timeline (--export-timeline writes a scripted one)"}},
        {"--lcd-warmup", {1, "the self test waits up to --lcd-timeout for the firmware's screen"}},
        {"--lcd-stable", {1, "the self test waits up to --lcd-timeout for the firmware's screen"}},
        {"--lcd-accept", {1, "the self test accepts the firmware's own screens (VQ4400 or IPL)"}},
        {"--lcd-screenshot-on-fail", {0, "the self test takes no screenshot"}},
    };
    return table;
}

std::string rangeText(const NumberRule& r) {
    if (r.max == INT32_MAX) return std::to_string(r.min) + " or more";
    return std::to_string(r.min) + " to " + std::to_string(r.max);
}

}  // namespace

bool parseWholeNumber(const std::string& text, int32_t& out) {
    if (text.empty()) return false;
    size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (i == text.size()) return false;
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

ParsedCommandLine parseCommandLine(int argc, const char* const* argv) {
    ParsedCommandLine result;
    Options& o = result.options;
    auto fail = [&result](const std::string& message) {
        if (result.error.empty()) result.error = message;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--gui") {
            o.mode = 0;
        } else if (arg == "--headless") {
            o.mode = 1;
        } else if (arg == "--selftest") {
            o.mode = 2;
        } else if (arg == "--selftest-full") {
            o.mode = 2;
            o.selftestFull = true;
        } else if (auto f = flags().find(arg); f != flags().end()) {
            o.*(f->second) = true;
        } else if (auto t = texts().find(arg); t != texts().end()) {
            if (!hasValue) {
                fail(arg + " needs a value");
                continue;
            }
            o.*(t->second) = argv[++i];
            if (arg == "--rom" || arg == "-r") o.romGiven = true;
            if (arg == "--crash-dumps-dir") o.crashDumpsDirGiven = true;
            if (arg == "--screenshot-dir") o.screenshotDirGiven = true;
        } else if (auto n = numbers().find(arg); n != numbers().end()) {
            if (!hasValue) {
                fail(arg + " needs a value");
                continue;
            }
            const std::string value = argv[++i];
            int32_t v = 0;
            if (!parseWholeNumber(value, v) || v < n->second.min || v > n->second.max) {
                fail(arg + " needs a whole number from " + rangeText(n->second) + ", not '" + value + "'");
                continue;
            }
            o.*(n->second.field) = v;
        } else if (auto r = refusals().find(arg); r != refusals().end()) {
            fail(arg + " is not supported: " + r->second.reason);
            i = std::min(argc - 1, i + r->second.values);
        } else if (arg == "--snapshot-compare") {
            if (i + 2 >= argc) {
                fail(arg + " needs two file names");
                i = argc;
                continue;
            }
            o.snapshotCompare1 = argv[++i];
            o.snapshotCompare2 = argv[++i];
        } else {
            fail("unknown option: " + arg);
        }
    }
    return result;
}

std::vector<std::string> commandLineOptionNames() {
    std::vector<std::string> names(std::begin(kOtherOptions), std::end(kOtherOptions));
    for (const auto& f : flags()) names.push_back(f.first);
    for (const auto& t : texts()) names.push_back(t.first);
    for (const auto& n : numbers()) names.push_back(n.first);
    return names;
}

std::vector<std::string> refusedOptionNames() {
    std::vector<std::string> names;
    for (const auto& r : refusals()) names.push_back(r.first);
    return names;
}

std::string usageText() {
    return "TAVI VQ4400 Emulator (FW-driven LCD)\n"
           "\n"
           "Usage:\n"
           "  vq4400_emulator --rom flash.bin --gui\n"
           "  vq4400_emulator --rom flash.bin --headless --selftest\n"
           "  vq4400_emulator --replay boot_ok.mpcap --gui\n"
           "  vq4400_emulator --render-test out.wav --duration 2 --render-midi \"0.5:90 45 64;1.5:80 45 00\"\n"
           "\n"
           "Options:\n"
           "  --gui                 Launch ImGui interface\n"
           "  --headless            Run without GUI\n"
           "  --selftest            Run Golden Master test (exit 0/1)\n"
           "  --selftest-full       Run complete stack & interrupt test suite\n"
           "  --rom, -r <path>      ROM file path (default: flash.bin - the FULL 1MB image)\n"
           "  --record <file.mpcap> Record panel communication\n"
           "  --replay <file.mpcap> Replay panel communication\n"
           "  --render-test <file.wav> Render the machine's audio offline into a WAV file\n"
           "  --render-midi <events> MIDI for --render-test: \"seconds:hex bytes;...\"\n"
           "  --duration, -d <sec>  Run duration (default: 5)\n"
           "  --mmcss               Enable real-time audio thread priority (where permitted)\n"
           "  --cycles              Show cycle count summary at end (P1 Cycle Model)\n"
           "  --audio               Enable I2S/AK4522 audio pipeline\n"
           "  --sample-rate <hz>    Audio sample rate (default: 48000)\n"
           "  --buffer-frames <n>   Audio buffer size in frames (default: 256)\n"
           "  --audio-mode <mode>   Audio mode: host|pll (default: host)\n"
           "  --crash-dumps-dir <dir> Directory for crash dumps (default: dumps)\n"
           "  --crash-now           Generate crash dump immediately and exit\n"
           "  --screenshot-dir <dir> Directory for LCD screenshots (default: screenshots)\n"
           "  --screenshot          Take LCD screenshot and exit\n"
           "  --validate-panel      Run full panel I/O validation suite and exit\n"
           "  --panel-monitor       Enable continuous panel I/O monitoring\n"
           "  --test-protocol       Test PanelMP protocol formalization and exit\n"
           "  --midi-in <port>      MIDI input port of the window (with --gui; names as --list-midi shows them)\n"
           "  --midi-out <port>     MIDI output port of the window (with --gui)\n"
           "  --midi-replay <file>  Replay MIDI file (.mid/.syx)\n"
           "  --list-midi           List available MIDI devices and exit\n"
           "  --midi-smoke-test     Run MIDI smoke test (NoteOn\xE2\x86\x92NoteOff 1s) and exit\n"
           "  --snapshot-compare <f1> <f2> Compare two snapshot files\n"
           "  --snapshot-validate   Validate bit-identical state restoration\n"
           "  --soak <hours>        Run long-term stability test (8-12h recommended)\n"
           "  --soak-log <file>     Soak test log file (default: soak_test.log)\n"
           "  --soak-verbose        Enable detailed soak test logging\n"
           "  --export-timeline <file> Export timeline visualization to file\n"
           "  --export-sequence <file> Export switch/VR sequence analysis\n"
           "  --timeline-window <ms>   Time window for sequence analysis (default: 5000)\n"
           "  --profile <mode>      Set performance profile: perf|trace|quiet (default: perf)\n"
           "  --trace-cpu=always    Keep CPU opcode traces after I/O scan (prevents muting)\n"
           "  --lcd-timeout <ms>    LCD validation timeout (default: 8000)\n"
           "  --flash-info          Show the flash chip's sectors and exit\n"
           "  --flash-dump <file>   Write the flash chip, as the machine boots it, to a file\n"
           "  --flash-load <file>   Load a file into the flash chip (in memory; nothing is saved)\n"
           "  --flash-erase <n|all> Erase sector n (0-18) or the whole chip (in memory; nothing is saved)\n"
           "  --full-instrumentation  Enable ALL instrumentation at once\n"
           "  --quiet-boot            Suppress per-instruction trace for fast boot\n"
           "\n"
           "  --help, -h            Show this help\n"
           "\n"
           "Exit codes:\n"
           "  0 = OK\n"
           "  1 = Test failure/assertion\n"
           "  2 = I/O error or a bad command line\n"
           "\n"
           "Keys (GUI mode):\n"
           "  F5 = Screenshot\n"
           "  R  = Start/Stop record\n";
}

void printUsage() {
    std::fputs(usageText().c_str(), stdout);
    std::fflush(stdout);
}
