/*
 * Checks the emulated CPU and the firmware's boot in two stages, on two machines built one after
 * the other. The first machine is initialized but not started, and runs the TRAPA/RTE test and, on
 * request, the stack and interrupt suite. The second is started and its LCD is polled until the
 * firmware's own text appears or the time runs out. A failure in the first stage ends the run
 * before the second, and a failed save turns a pass into an input/output error.
 */
#include "apps/emulator/program/selftest.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>

#include "core/h8s/diag/stack_test_suites.h"
#include "core/h8s/h8s2350_emulator.h"
#include "machine/machine.h"

namespace {

bool lineHas(const std::array<char, 17>& line, const char* text) {
    // The string ends at the first NUL, so the text must be terminated within its 17 characters.
    return std::string(line.data()).find(text) != std::string::npos;
}

}  // namespace

// The callbacks hold their own shared pointers to the lines and the log, so this storage lasts as
// long as either the runner's callbacks or this object needs it. The runner is built here but not
// initialized, which lets the caller report a failed init().
TestMachine::TestMachine(const ProgramContext& context)
    : m_lines(std::make_shared<std::array<std::array<char, 17>, 2>>()),
      m_log(std::make_shared<std::vector<std::string>>()) {
    for (auto& l : *m_lines) {
        l.fill(' ');
        l[16] = '\0';
    }
    VQ4400::Vq4kRunner::Config config = baseRunnerConfig(context);
    config.romPath = "flash.bin";  // the machine folder's own image, whatever --rom says
    config.sampleRate = 48000;
    config.quietBoot = true;
    VQ4400::Vq4kRunner::Callbacks cb;
    auto lines = m_lines;
    cb.lcdCharacter = [lines](int row, int column, char c) {
        // The bounds keep a write from reaching index 16, where the terminating NUL stands.
        if (row >= 0 && row <= 1 && column >= 0 && column <= 15) (*lines)[row][column] = c;
    };
    cb.lcdChanged = [lines] {
        for (auto& l : *lines) std::memset(l.data(), ' ', 16);
    };
    auto log = m_log;
    cb.logLine = [log](const char* text) { log->push_back(text); };
    m_runner = std::make_unique<VQ4400::Vq4kRunner>(config, cb);
}

TestMachine::~TestMachine() { m_runner.reset(); }

bool containsFirmwareScreen(const LcdSnapshot& s) {
    return lineHas(s.line1, "VQ4400") || lineHas(s.line2, "VQ4400") || lineHas(s.line1, "IPL") ||
           lineHas(s.line2, "IPL");
}

int runGoldenMasterSelftest(const ProgramContext& context) {
    const CommandLineOptions& o = context.options;
    std::cout << "Running Golden Master selftest...\n" << std::flush;
    auto first = std::make_unique<TestMachine>(context);
    if (!first->runner().init()) {
        std::cerr << "ERROR: Failed to initialize VQ4400 runner\n";
        return kExitIoError;
    }
    std::cout << "Running TRAPA\xE2\x86\x92RTE round-trip selftest...\n" << std::flush;
    // The board belongs to the first machine and must not be used after first.reset(); the cycle
    // count needed later is kept in afterTrapa.
    H8S2350Emulator& board = first->runner().machine()->board();
    const uint64_t before = board.getCycles();
    const bool trapaPassed = mcu::runTrapaRteRoundTripTest(board);
    const uint64_t afterTrapa = board.getCycles();
    if (cycleReport) {
        std::printf("[CYCLES][trapa_rte] +%" PRIu64 "\n", afterTrapa - before);
        std::printf("[CYCLES][%s] delta=%" PRIu64 " total=%" PRIu64 "\n", "selftest", afterTrapa - before, afterTrapa);
        std::fflush(stdout);
    }
    std::cout << "TRAPA/RTE selftest result: " << (trapaPassed ? "PASS" : "FAIL") << "\n";
    // Without the full option the suite counts as passed; with it, the suite runs even if the
    // TRAPA test failed.
    const bool suitePassed = o.selftestFull ? mcu::runStackInterruptTestSuite(board) : true;
    if (!trapaPassed || !suitePassed) {
        std::cout << "\xE2\x9D\x8C Self-tests FAILED\n";
        return kExitFailed;
    }
    // The first machine goes before the second is built: both use the same machine folder, and the
    // boot is then judged on a machine the CPU tests have not touched.
    first.reset();

    TestMachine machine(context);
    if (!machine.runner().init()) {
        std::cerr << "ERROR: Failed to initialize the Golden Master machine\n";
        return kExitIoError;
    }
    const auto start = std::chrono::steady_clock::now();
    machine.runner().start();
    int64_t elapsed = 0;
    bool appeared = false;
    for (;;) {
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
        elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        // The screen is checked before the time limit, so the last poll still counts. With a
        // timeout of 120 and polls near 50, 100 and 150 ms, a screen seen at 150 is accepted.
        if (containsFirmwareScreen(machine.runner().getLcdSnapshot())) {
            appeared = true;
            break;
        }
        if (elapsed >= o.lcdTimeout) break;
    }
    // The screen may have been caught half written: its text is read again until two reads
    // 50 ms apart agree (for at most a second), so that the lines shown are whole.
    LcdSnapshot last = machine.runner().getLcdSnapshot();
    for (int reads = 0; appeared && reads < 20; ++reads) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const LcdSnapshot next = machine.runner().getLcdSnapshot();
        const bool same = next.line1 == last.line1 && next.line2 == last.line2;
        last = next;
        if (same) break;
    }
    machine.runner().stop();
    if (appeared)
        std::cout << "[GM] firmware screen appeared after " << elapsed << " ms\n";
    else
        std::cout << "[GM] no firmware screen within " << o.lcdTimeout << " ms\n";

    // Judged on the text in last, not on appeared: a screen that vanished while it was being read
    // again fails, and one that came just after the last poll passes.
    const bool splash = lineHas(last.line1, "VQ4400") || lineHas(last.line2, "VQ4400");
    const bool banner = lineHas(last.line1, "IPL") || lineHas(last.line2, "IPL");
    int result = kExitOk;
    if (!splash && !banner) {
        std::cout << "\xE2\x9D\x8C Golden Master FAILED: the firmware wrote neither of its own screens\n"
                  << "   Expected either line to contain VQ4400 (the splash) or IPL (the loader banner)\n"
                  << "   Got line0: [" << last.line1.data() << "]\n"
                  << "   Got line1: [" << last.line2.data() << "]\n";
        result = kExitFailed;
    } else {
        const char* found = splash ? "VQ4400" : "IPL";
        std::cout << "\xE2\x9C\x85 Golden Master PASSED: firmware wrote its own screen - "
                  << (splash ? "VQ4400 splash" : "IPL loader banner") << " on line "
                  << (lineHas(last.line1, found) ? 0 : 1) << "\n"
                  << "   line0: [" << last.line1.data() << "]\n"
                  << "   line1: [" << last.line2.data() << "]\n"
                  << "\xE2\x9C\x85 All selftests PASSED\n";
    }
    if (o.cycles)
        std::cout << "[CYCLES] at end of TRAPA/RTE test=" << afterTrapa
                  << "  (post-run total unavailable: stop() destroys the CPU)\n";
    std::cout.flush();
    // A passed test whose machine could not save its clock or flash did not end well.
    if (reportSaveFailures(machine.runner()) && result == kExitOk) result = kExitIoError;
    return result;
}
