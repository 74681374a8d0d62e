/*
 * Takes the program from its command line to one mode and returns that mode's exit code. Options
 * are parsed into a ProgramContext, early errors end the run, and the one-shot modes get the first
 * chance. If none applies, the ROM must exist before the mode number picks the self test, the
 * headless run or the window.
 */
#include "apps/emulator/program/program_main.h"

#include <filesystem>
#include <iostream>
#include <system_error>

#include "apps/emulator/program/headless_run.h"
#include "apps/emulator/program/one_shot_checks.h"
#include "apps/emulator/program/panel_and_flash_modes.h"
#include "apps/emulator/program/program_context.h"
#include "apps/emulator/program/selftest.h"
#include "apps/emulator/program/soak_timeline_modes.h"
#include "apps/emulator/program/window_mode.h"

namespace {

bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// The first one-shot mode whose option is present, in this order; -1 when there is none.
int runOneShotMode(const ProgramContext& c) {
    const CommandLineOptions& o = c.options;
    if (o.screenshot) return runScreenshotMode(c);
    if (o.crashNow) return runCrashNowMode(c);
    if (o.validatePanel) return runPanelValidationMode(c);
    if (o.testProtocol) return runTestProtocolMode();
    if (o.listMidi) return runListMidiMode();
    if (o.midiSmokeTest) return runMidiSmokeTestMode(c);
    if (o.snapshotValidate) return runSnapshotValidateMode();
    if (o.soak != 0) return runSoakMode(c);
    // Both snapshot files are needed; with one alone the search goes on to the options below.
    if (!o.snapshotCompare1.empty() && !o.snapshotCompare2.empty()) return runSnapshotCompareMode(c);
    if (!o.exportTimeline.empty()) return runExportTimelineMode(c);
    if (!o.exportSequence.empty()) return runExportSequenceMode(c);
    // Any other text selects the profile mode, an empty one included. The test comes last, so the
    // options above win over it.
    if (o.profile != "perf" && o.profile != "trace" && o.profile != "quiet") return runProfileMode(c);
    return -1;
}

}  // namespace

int programMain(int argc, const char* const* argv) {
    ProgramContext context;
    context.home = findHomeFolder();
    if (!context.home.message.empty()) std::cout << context.home.message << "\n" << std::flush;

    ParsedCommandLine parsed = parseCommandLine(argc, argv);
    context.options = parsed.options;
    // A reference, so the switches that full instrumentation sets below reach the modes through
    // context.
    CommandLineOptions& o = context.options;
    cycleReport = o.cycles;
    if (o.fullInstrumentation) {
        o.panelMonitor = o.soakVerbose = o.traceCpuAlways = o.cycles = true;
        cycleReport = true;
        std::cout << "[INIT] Full instrumentation mode ENABLED - all instruments active\n";
    }
    // Help comes before the errors: when the parser reports both, the usage is printed and the
    // exit code is 0.
    if (o.help) {
        printUsage();
        return kExitOk;
    }
    if (!parsed.error.empty()) {
        std::cerr << "ERROR: " << parsed.error << " (see --help)\n";
        return kExitIoError;
    }
    if (context.home.source == HomeFolder::Source::BadVariable) {
        std::cerr << "ERROR: " << context.home.error << "\n";
        return kExitIoError;
    }
    if ((!o.midiIn.empty() || !o.midiOut.empty()) && o.mode != 0) {
        std::cerr << "ERROR: " << (o.midiIn.empty() ? "--midi-out" : "--midi-in")
                  << " chooses a MIDI port of the window: give it with --gui (see --help)\n";
        return kExitIoError;
    }
    // -1 means that no one-shot option was present; the exit codes are 0 or above. The call stands
    // before the ROM check, so a mode that needs no ROM can run without one.
    if (const int code = runOneShotMode(context); code >= 0) return code;

    const std::string rom = romPath(context);
    if (!exists(rom)) {
        std::cerr << "ERROR: ROM file not found: " << rom << "\n";
        return kExitIoError;
    }
    if (o.mode == 2) return runGoldenMasterSelftest(context);
    if (o.mode == 1) {
        if (!o.replay.empty() && !exists(userPath(o.replay))) {
            std::cerr << "ERROR: Replay file not found: " << userPath(o.replay) << "\n";
            return kExitIoError;
        }
        return runHeadless(context);
    }
    return runWindowMode(context);
}
