/*
 * Boots a VQ4400 runner to test its panel or to work on its flash, and turns the outcome into an
 * exit code. The panel mode builds a runner of its own, lets it run while this thread sleeps, and
 * asks for failed saves after the stop. The flash mode is handed a runner by its caller,
 * initializes it and works directly on the board's flash chip. Failures are printed where they
 * occur, and the first failed flash step returns at once.
 */
#include "apps/emulator/program/panel_and_flash_modes.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "core/board/flash_chip.h"
#include "core/h8s/h8s2350_emulator.h"
#include "machine/machine.h"

int runPanelValidationMode(const ProgramContext& context) {
    std::cout << "Running panel I/O validation suite...\n" << std::flush;
    VQ4400::Vq4kRunner::Config config = baseRunnerConfig(context);
    config.deterministic.seedFixed = true;
    config.deterministic.seed = 12345;
    VQ4400::Vq4kRunner runner(config, printingCallbacks());
    if (!runner.init()) {
        std::cerr << "ERROR: Failed to initialize VQ4400 runner for validation\n";
        return kExitIoError;
    }
    runner.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<mcu::PanelTestResult> results = runner.runPanelValidation();
    runner.stop();
    // Read after stop(), as reportSaveFailures expects. A lost save changes a passing result to
    // kExitIoError, while failed tests, or a suite that ran none, still return kExitFailed.
    const bool stateLost = reportSaveFailures(runner);
    size_t passed = 0, failed = 0;
    for (const mcu::PanelTestResult& r : results) {
        if (r.passed) {
            ++passed;
        } else {
            ++failed;
            std::cout << "\xE2\x9D\x8C " << r.name << ": " << r.message << "\n";
        }
    }
    std::cout << "Panel validation completed: " << passed << " passed, " << failed << " failed\n";
    if (results.empty()) {
        // A suite that ran no test has checked nothing.
        std::cout << "\xE2\x9D\x8C No panel validation test ran\n";
        return kExitFailed;
    }
    if (failed == 0) {
        std::cout << "\xE2\x9C\x85 All panel I/O validation tests PASSED\n";
        return stateLost ? kExitIoError : kExitOk;
    }
    return kExitFailed;
}

std::string flashInfoText() {
    std::string t = "=== Flash ROM Info ===\n";
    t += "  Size: " + std::to_string(mcu::FlashChip::kSize) + " bytes (" +
         std::to_string(mcu::FlashChip::kSize / 1024) + " KB)\n";
    t += "  Sectors (bottom boot, Table 3):\n";
    for (uint32_t s = 0; s < mcu::FlashChip::kSectorCount; ++s) {
        uint32_t first = 0, last = 0;
        mcu::FlashChip::sectorRange(s, first, last);
        char line[80];
        // Both ends of the range are inclusive, hence the + 1: 0x4000-0x5FFF would give 0x2000
        // bytes, printed as 8 KB.
        std::snprintf(line, sizeof line, "    SA%-2u 0x%05X-0x%05X  %u KB\n", s, first, last,
                      (last - first + 1) / 1024);
        t += line;
    }
    return t;
}

namespace {

// A sector number as stoul reads it: leading blanks and a sign, then digits up to the first
// other character. False when no digit comes or the value is out of range.
bool readSectorNumber(const std::string& text, unsigned long& out) {
    // strtoul leaves errno alone on success, so an ERANGE from an earlier call would otherwise
    // make a good number look out of range.
    errno = 0;
    char* end = nullptr;
    const char* s = text.c_str();
    out = std::strtoul(s, &end, 10);
    return end != s && errno != ERANGE;
}

}  // namespace

// The order matters when options are combined: a dump is written before a load or erase changes
// the chip, and an erase applies to the image just loaded. A step whose option is empty is
// skipped.
int runFlashOperations(VQ4400::Vq4kRunner& runner, const ProgramContext& context) {
    const CommandLineOptions& o = context.options;
    if (!runner.init()) {
        std::cerr << "ERROR: Failed to initialize VQ4400 runner for Flash operations\n";
        return kExitIoError;
    }
    mcu::FlashChip& chip = runner.machine()->board().flashChip;
    if (o.flashInfo) std::cout << flashInfoText();
    if (!o.flashDump.empty()) {
        const std::string file = userPath(o.flashDump);
        std::cout << "Dumping Flash to: " << file << "\n" << std::flush;
        if (!chip.saveImage(file)) {
            std::cerr << "ERROR: Flash dump failed\n";
            return kExitIoError;
        }
        std::cout << "Flash dump complete: " << file << "\n";
    }
    if (!o.flashLoad.empty()) {
        const std::string file = userPath(o.flashLoad);
        std::cout << "Loading Flash from: " << file << "\n" << std::flush;
        if (!chip.loadImage(file)) {
            std::cerr << "ERROR: Flash load failed\n";
            return kExitIoError;
        }
        std::cout << "Flash load complete\n";
    }
    if (!o.flashErase.empty()) {
        if (o.flashErase == "all" || o.flashErase == "chip") {
            std::cout << "Erasing entire Flash chip...\n";
            chip.blankAll();
        } else {
            unsigned long sector = 0;
            if (!readSectorNumber(o.flashErase, sector)) {
                std::cerr << "ERROR: Invalid sector number: " << o.flashErase << "\n";
                return kExitIoError;
            }
            std::cout << "Erasing Flash sector " << sector << "...\n" << std::flush;
            // The range is checked before the cast: 4294967296 would become 0 and erase sector 0.
            // Since strtoul accepts a sign, "-1" wraps to the largest unsigned long, which this
            // test also refuses where that type has 64 bits.
            if (sector > 0xFFFFFFFFul || !chip.blankSector(static_cast<uint32_t>(sector))) {
                std::cerr << "ERROR: Sector erase failed\n";
                return kExitIoError;
            }
            std::cout << "Sector " << sector << " erased\n";
        }
    }
    std::cout << "Flash operation complete\n";
    return kExitOk;
}
