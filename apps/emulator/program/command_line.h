// The stand-alone program's command line: every option in one record, the parser and the
// usage text.
//
// Each argument is compared whole and case-sensitively with the option names; there are no
// abbreviations, no combined short options and no "--name=value" forms (--trace-cpu=always
// is one fixed word). An option that takes a value takes the next argument. A value option
// given twice keeps the last value; a flag stays set; of the mode options the last one
// decides the mode, and the full-suite flag of --selftest-full stays set.
//
// Bad input is refused rather than guessed at: an unknown word, an option without its
// value and a number that is not a whole decimal number in the option's range each give an
// error that names the argument. Options of earlier versions that this program cannot carry
// out (a configuration file, machine snapshots, start-up volume and power, LCD timing knobs)
// are refused by name with the reason, so that no option is taken and then ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CommandLineOptions {
    bool help = false;
    int32_t mode = 1;  // 0 panel window, 1 headless run, 2 self test
    bool selftestFull = false;
    std::string rom = "flash.bin";
    bool romGiven = false;
    std::string record;
    std::string replay;
    std::string renderTest;
    std::string renderMidi;  // "seconds:hex bytes;..." played into the offline render
    int32_t duration = 5;
    bool mmcss = false;
    bool cycles = false;
    bool audio = false;
    int32_t sampleRate = 48000;
    int32_t bufferFrames = 256;
    std::string audioMode = "host";
    std::string crashDumpsDir = "dumps";
    bool crashDumpsDirGiven = false;
    bool crashNow = false;
    std::string screenshotDir = "screenshots";
    bool screenshotDirGiven = false;
    bool screenshot = false;
    bool validatePanel = false;
    bool panelMonitor = false;
    bool testProtocol = false;
    std::string midiIn;   // the window's MIDI input port (--gui)
    std::string midiOut;  // the window's MIDI output port (--gui)
    std::string midiReplay;
    bool listMidi = false;
    bool midiSmokeTest = false;
    std::string snapshotCompare1;
    std::string snapshotCompare2;
    bool snapshotValidate = false;
    int32_t soak = 0;
    std::string soakLog = "soak_test.log";
    bool soakVerbose = false;
    std::string exportTimeline;
    std::string exportSequence;
    int32_t timelineWindow = 5000;
    std::string profile = "perf";
    bool traceCpuAlways = false;
    int32_t lcdTimeout = 8000;
    std::string flashDump;
    std::string flashLoad;
    std::string flashErase;
    bool flashInfo = false;
    bool fullInstrumentation = false;
    bool quietBoot = false;

    bool anyFlashOption() const { return flashInfo || !flashDump.empty() || !flashLoad.empty() || !flashErase.empty(); }
};

struct ParsedCommandLine {
    CommandLineOptions options;
    std::string error;  // empty when every argument was understood
};

ParsedCommandLine parseCommandLine(int argc, const char* const* argv);

// Every option word the parser takes, and the words it refuses by name.
std::vector<std::string> commandLineOptionNames();
std::vector<std::string> refusedOptionNames();

// The usage text, and the same on standard output.
std::string usageText();
void printUsage();

// A whole decimal number with an optional sign that fits a signed 32-bit integer.
bool parseWholeNumber(const std::string& text, int32_t& out);
