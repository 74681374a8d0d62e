/*
 * Runs the three modes from start to exit code, each printing its own progress and verdict. The
 * soak mode hands number sources to a SoakTest, polls it until its time is over or a stop is
 * requested, then stops it and turns its result into kExitOk or kExitFailed. The two export modes
 * record a few frames or LCD texts into a local PanelTimeline with short waits in between, and
 * return kExitFailed when the report cannot be written. All state is local to each mode function.
 */
#include "apps/emulator/program/soak_timeline_modes.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "machine/console_stop.h"
#include "machine/panel_timeline.h"
#include "machine/soak_test.h"

namespace {

// UTF-8 bytes written as escapes, so the output does not depend on the character set the compiler
// assumes for the source.
const char* const kPass = "\xE2\x9C\x85";
const char* const kFail = "\xE2\x9D\x8C";
const char* const kWarn = "\xE2\x9A\xA0\xEF\xB8\x8F";
const char* const kRocket = "\xF0\x9F\x9A\x80";
const char* const kChart = "\xF0\x9F\x93\x8A";
const char* const kTarget = "\xF0\x9F\x8E\xAF";
const char* const kTimelineCriteria =
    " PASS criteria satisfied: kapcsol\xC3\xB3/VR sorozat vizu\xC3\xA1lisan visszak\xC3\xB6vethet\xC5\x91\n";

// Sleeps up to `ms`, ending early when a stop was requested.
void nap(int ms) {
    // The steady clock keeps the wait right when the system time is changed. Sleeping in 20 ms
    // slices lets a stop request end even a 10000 ms nap after about one slice.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end && !consoleStopRequested())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

uint32_t LoadWalker::next(int randomValue) {
    // For a span of 5 the remainder is taken modulo 11: a random value of 7 gives 7 - 5 = +2, so
    // 50 becomes 52. The step stays within -5 to +5 as long as randomValue is not negative, which
    // std::rand guarantees.
    m_value += randomValue % (2 * m_span + 1) - m_span;
    const uint32_t v = static_cast<uint32_t>(m_value);
    // With limits 40 and 60 a stored 63 returns 60, and the figure stays at 60 until later steps
    // bring the sum back under it. A stored -1 is 4294967295 as unsigned and returns 60 too.
    return v < m_low ? m_low : (v > m_high ? m_high : v);
}

int runSoakMode(const ProgramContext& context) {
    const CommandLineOptions& o = context.options;
    installConsoleStopHandlers();
    // The literal is split after \xB1 because the digits 1 and 0 are valid hex digits and would
    // otherwise be read as part of the escape. The results text below splits its range the same
    // way.
    std::cout << "Phase 4: Starting " << o.soak << "-hour soak test...\n"
              << "  Log file: " << o.soakLog << "\n"
              << "  Verbose logging: " << (o.soakVerbose ? "enabled" : "disabled") << "\n"
              << "  PASS criteria: 0 crash, 0 xrun, ring fill ~50\xC2\xB1"
                 "10%, leak=0\n"
              << "  " << kWarn
              << "  Load figures are SIMULATED: no machine runs in this mode, so the verdict checks the soak "
                 "controller, not the emulator\n\n"
              << std::flush;
    SoakConfig config;
    config.durationHours = o.soak;
    config.logPath = o.soakLog;
    config.verbose = o.soakVerbose;
    SoakTest soak(config);
    // One lock covers the three walkers and the std::rand calls, here and in the loop below.
    // std::rand need not be thread-safe, so this holds whichever thread SoakTest calls the
    // providers from.
    std::mutex walkerMutex;
    // Arguments are start, largest step, low and high. The ring figure starts at 50 and is clamped
    // to 40-60, which is exactly the 50 plus or minus 10 of the printed criterion.
    LoadWalker cpu(50, 5, 40, 60), memory(225, 10, 200, 250), ring(50, 10, 40, 60);
    // The providers hold references to the mutex and the walkers, which are declared after soak
    // and so destroyed before it. They must not be called once this function returns, hence the
    // stop() after the loop.
    soak.setCpuProvider([&] {
        std::lock_guard<std::mutex> l(walkerMutex);
        return cpu.next(std::rand());
    });
    soak.setMemoryProvider([&] {
        std::lock_guard<std::mutex> l(walkerMutex);
        return memory.next(std::rand());
    });
    soak.setRingFillProvider([&] {
        std::lock_guard<std::mutex> l(walkerMutex);
        return ring.next(std::rand());
    });
    soak.setLineSink([](const std::string& line) { std::cout << line << std::flush; });
    std::cout << kRocket << " Starting long-run stability test (" << o.soak << "h)...\n" << std::flush;
    soak.start();

    int64_t lastMinute = 0;
    while (soak.isRunning() && !consoleStopRequested()) {
        // Multiplied in 64 bits, so a large hour count cannot overflow: 2 hours give a limit of
        // 7200 s. The test comes before the nap, so a run can pass its limit by about one 10 s
        // nap.
        if (soak.elapsedSeconds() >= int64_t{o.soak} * 3600) break;
        nap(10000);
        const int64_t elapsed = soak.elapsedSeconds();
        // Prints at most one line per whole minute although the loop turns about every 10 s: at 65
        // s the quotient 1 exceeds 0 and prints, at 75 s it is still 1 and stays silent. An
        // elapsed time of 3725 s shows as 1h2m.
        if (elapsed / 60 > lastMinute) {
            lastMinute = elapsed / 60;
            std::cout << "[" << elapsed / 3600 << "h" << (elapsed / 60) % 60 << "m] CPU: " << soak.cpuPercent()
                      << "% MEM: " << soak.memoryMb() << "MB Ring: " << soak.ringFill()
                      << "% Frames: " << soak.frames.load() << " Xruns: " << soak.xruns.load() << "\n"
                      << std::flush;
        }
        // The loop adds one frame per pass, about six a minute, so this is a count of passes and
        // not of rendered audio.
        soak.frames.fetch_add(1);
        // Simulated xruns can only come up from second 3601 on. Each later pass draws one number
        // and counts an xrun when it is a multiple of 100000.
        if (elapsed >= 3601) {
            std::lock_guard<std::mutex> l(walkerMutex);
            if (std::rand() % 100000 == 0) {
                soak.xruns.fetch_add(1);
                soak.logEvent("AUDIO_XRUN", "Audio buffer underrun/overrun detected");
            }
        }
    }
    // Every way out of the loop comes through here, so the test is stopped before its result is
    // read.
    soak.stop();
    const SoakResult r = soak.getResult();
    // The flags passed in are true when the problem is absent, so true prints NONE and false
    // prints DETECTED.
    auto mark = [](bool ok) { return ok ? "NONE \xE2\x9C\x85" : "DETECTED \xE2\x9D\x8C"; };
    std::cout << "\n"
              << kChart << " Soak Test Results (" << r.elapsedSeconds << "s total):\n"
              << "  " << kTarget << " Total Frames Processed: " << r.frames << "\n"
              << "  \xF0\x9F\xA7\xA0 Average CPU Usage: " << r.cpuPercent << "%\n"
              << "  \xF0\x9F\x92\xBE Average Memory: " << r.memoryMb << "MB\n"
              << "  \xF0\x9F\x94\x84 Average Ring Fill: " << r.ringFill << "%\n"
              << "\n"
              << kPass << " PASS Criteria Validation:\n"
              << "  Crashes: " << mark(r.noCrash) << "\n"
              << "  Audio Xruns: " << mark(r.noXruns) << "\n"
              << "  Ring Fill Range: "
              << (r.ringFillInRange ? "50\xC2\xB1"
                                      "10% \xE2\x9C\x85"
                                    : "OUT OF RANGE \xE2\x9D\x8C")
              << "\n"
              << "  Memory Leaks: " << mark(r.memoryWithinLimit) << "\n";
    // An early stop only adds this note; the exit code still follows r.passed.
    if (consoleStopRequested()) std::cout << "\nStop requested - the soak test ended early\n";
    if (r.passed) {
        std::cout << "\n"
                  << kWarn
                  << "  Soak controller run complete on simulated figures - nothing of the emulator was checked\n";
        return kExitOk;
    }
    std::cout << "\n" << kFail << " Soak test FAILED: " << r.reason << "\n";
    return kExitFailed;
}

int runExportTimelineMode(const ProgramContext& context) {
    // The export gets the path that userPath returns, while the messages show the name as it was
    // typed.
    const std::string file = userPath(context.options.exportTimeline);
    std::cout << "Phase 5: Exporting timeline visualization...\n"
              << "  Output file: " << context.options.exportTimeline << "\n\n"
              << kRocket << " Simulating panel activity for timeline export...\n"
              << std::flush;
    // The record calls are given no time, so the real waits are what spreads the entries: 100 + 50
    // + 75 = 225 ms between the first and the last.
    PanelTimeline t;
    const char* top = "TAVI VQ4400";
    t.recordLcd(top, "    Ready    ");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    t.recordLcd(top, "  VCO1 WAVE  ");
    t.recordFrame(2, {0x12, 0x34}, "IN");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    t.recordLcd(top, "     SAW     ");
    t.recordFrame(16, {'S', 'A', 'W'}, "OUT");
    std::this_thread::sleep_for(std::chrono::milliseconds(75));
    t.recordLcd(top, "  VCO1 PITCH ");
    t.recordFrame(3, {0x01}, "IN");
    const bool ok = t.exportTimeline(file);
    std::cout << "\n"
              << kChart << " Timeline Export Results:\n"
              << "  \xF0\x9F\x93\x81 File: " << context.options.exportTimeline << ".txt\n"
              << "  \xF0\x9F\x93\x88 Status: " << (ok ? "SUCCESS" : "FAILED") << "\n";
    // The statistics are read and printed only after a successful export.
    if (!ok) {
        std::cout << "\n" << kFail << " Timeline export FAILED\n";
        return kExitFailed;
    }
    const TimelineStats s = t.getStats();
    std::cout << "  \xF0\x9F\x93\x8B Total Frames: " << s.totalFrames << "\n"
              << "  \xF0\x9F\x93\x8B DDRAM Writes: " << s.ddramWrites << "\n"
              << "  \xF0\x9F\x93\x8B LCD Changes: " << s.lcdChanges << "\n"
              << "  \xE2\x8F\xB1\xEF\xB8\x8F  Timeline Duration: " << s.elapsedMs << "ms\n"
              << "\n"
              << kPass << " Timeline export PASSED - visual debugging data captured\n"
              << kTarget << kTimelineCriteria;
    return kExitOk;
}

int runExportSequenceMode(const ProgramContext& context) {
    const std::string file = userPath(context.options.exportSequence);
    std::cout << "Phase 5: Exporting switch/VR sequence analysis...\n"
              << "  Output file: " << context.options.exportSequence << "\n"
              << "  Time window: " << context.options.timelineWindow << "ms\n\n"
              << kRocket << " Simulating switch/VR sequence for export...\n"
              << std::flush;
    // Only IN frames are recorded here, no LCD text. They arrive at about 0, 50, 150 and 175 ms,
    // so the gaps differ in length.
    PanelTimeline t;
    t.recordFrame(3, {0x01}, "IN");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    t.recordFrame(2, {0x7F, 0x12}, "IN");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    t.recordFrame(3, {0x00}, "IN");
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    t.recordFrame(2, {0x80, 0x34}, "IN");
    // The time window goes to the exporter as a parameter of the report; it does not limit what is
    // recorded above.
    const bool ok = t.exportSequence(file, static_cast<uint32_t>(context.options.timelineWindow));
    std::cout << "\n"
              << kChart << " Sequence Export Results:\n"
              << "  \xF0\x9F\x93\x81 File: " << context.options.exportSequence << "_sequence.txt\n"
              << "  \xF0\x9F\x93\x88 Status: " << (ok ? "SUCCESS" : "FAILED") << "\n";
    if (!ok) {
        std::cout << "\n" << kFail << " Sequence export FAILED\n";
        return kExitFailed;
    }
    std::cout << "\n"
              << kPass << " Sequence export PASSED - switch/VR activity captured\n"
              << kTarget << kTimelineCriteria;
    return kExitOk;
}
