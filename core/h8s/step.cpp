// The step loop: one instruction per step with its housekeeping (stack canaries, legacy
// interrupt latch, stub peripherals, kick-start check, status publication, interrupt
// acceptance at the end of the instruction), and execute for a run of steps.
#include <algorithm>
#include <cstdio>

#include "core/board/peripheral_timing.h"
#include "core/h8s/diag/cpu_diagnostic_switches.h"
#include "core/h8s/diag/vector_tracker_armed.h"
#include "core/h8s/execution_counters.h"
#include "core/h8s/fast_instruction.h"
#include "core/h8s/h8s2350_emulator.h"
#include "core/shared/machine_status.h"

using namespace mcu;

namespace {

constexpr uint32_t kCanaryWord = 0xAA55AA55;
constexpr uint32_t kCanaryPeriod = 50000;
constexpr uint32_t kStatusPeriod = 1000;

}  // namespace

void H8S2350Emulator::checkStackCanaries() {
    if (inReset || stackCanaryLow == 0 || stackCanaryHigh == 0) return;
    const uint32_t addresses[4] = {stackCanaryLow, stackCanaryLow + 4, stackCanaryHigh - 8, stackCanaryHigh - 4};
    for (uint32_t a : addresses) {
        const uint32_t word = readLong(a);
        if (word == kCanaryWord) continue;
        std::printf(
            "[CANARY] \xE2\x9A\xA0\xEF\xB8\x8F  CORRUPTION at 0x%06X: got 0x%08X, expected 0x%08X (PC=0x%06X)\n", a,
            word, kCanaryWord, pc);
        dumpStackAroundSp();
        dumpRecentStackStores(10);
        if (haltOnStackCorruption()) {
            std::printf("[CANARY] Stack corruption detected! Halting CPU.\n");
            halted = true;
        } else {
            std::printf("[CANARY] \xE2\x9A\xA0\xEF\xB8\x8F  Stack canary mismatch (warn-only; continuing)\n");
        }
        return;
    }
}

void H8S2350Emulator::acceptLegacyLatch() {
    if (interruptsUnmasked()) {
        serviceLegacyInterrupt();
    } else if (!cpu_exec::counters().irqMaskedNoticeShown) {
        cpu_exec::counters().irqMaskedNoticeShown = true;
        std::printf("[IRQ-MASKED] a request is pending but masked: EXR=0x%02X (T=%d, mask level=%d)\n", exr,
                    (exr >> 7) & 1, exr & 7);
    }
}

template <bool Plain>
[[gnu::always_inline]] inline void H8S2350Emulator::runStep() {
    using periph_timing::peripheralPhase;
    const cpu_switches::Settings& s = cpu_switches::settings();
    cpu_exec::Counters& c = cpu_exec::counters();
    peripheralPhase = "step-entry";
    if (halted) {
        if (!c.haltedNoticeShown) {
            c.haltedNoticeShown = true;
            std::printf("[DEBUG] CPU is HALTED - step() returning early (PC=0x%06X)\n", pc);
        }
        return;
    }
    if (++c.stepCalls == 1) std::printf("[DEBUG] H8S2350Emulator::step() called for first time\n");

    if (--c.canaryCountdown == 0) {
        c.canaryCountdown = kCanaryPeriod;
        if (s.bootDiagEnabled) std::printf("[DEBUG] Step count: %u, PC=0x%06X\n", c.stepCalls, pc);
        checkStackCanaries();
        if (halted) return;
    }

    if (Plain || s.stepFastMode) {
        runStepInstruction<Plain>();
        if (c.stepCalls == 1) kickStartCheck();
    } else {
        if (c.stepCalls == 1000 && s.irqHack && (exr & 0x80)) {
            std::printf("[IRQ-HACK] step 1000: clearing EXR bit 7 (EXR: 0x%04X -> ", exr);
            exr = static_cast<uint8_t>(exr & ~0x80);
            std::printf("0x%04X) - this clears TRACE, not a mask\n", exr);
        }
        peripheralPhase = "legacy-irq";
        if (legacyInterruptLatched()) acceptLegacyLatch();
        instructionStartPC = pc;
        peripheralPhase = "executeInstruction";
        executeInstruction();
        peripheralPhase = "after-executeInstruction";
        ++instructionCount;
        if (s.bootDiagEnabled) ++bootDiagInstructions;
        if (cyclesPerStubStep > 1) tickStubPeripherals();
        kickStartCheck();
        if (s.bootDiagEnabled) runBootDiagProbes();
    }

    if (++c.statusCountdown == kStatusPeriod) {
        c.statusCountdown = 0;
        MachineStatus& status = machineStatus();
        status.setFlagPair(static_cast<uint8_t>((exr >> 7) & 1), static_cast<uint8_t>((ccr >> 7) & 1));
        status.setFlagByte(inService ? 1 : 0);
    }
    if (pendingCount != 0) irqTryService();
}

void H8S2350Emulator::step() { runStep<false>(); }

bool H8S2350Emulator::plainFastRun() const {
    const cpu_switches::Settings& s = cpu_switches::settings();
    const bool batching = peripheralBatchingEnabled();
    return s.fastPathEnabled && s.stepFastMode && !s.decodeCacheDisabled && !s.fusedDisabled && !s.opHist &&
           !s.opCoverage && s.busDataMode == BusDataMode::Full && !s.fetchWindowOff && !traceCpuAlways && quietBoot &&
           batching && !legacyPeripheralAttached() && !read8Hook;
}

// runQuietSteps: quiet_run.cpp.

void H8S2350Emulator::execute(uint32_t count) {
    // None of what plainFastRun asks can change during a run: the switches are read once
    // per process, the runner flags, the peripheral model and the byte-read hook are set
    // by the host.
    const bool plain = plainFastRun();
    const cpu_exec::Counters& c = cpu_exec::counters();
    uint32_t trackerCountdown = 1;  // the vector tracker's check after steps 1, 101, 201 ...
    uint32_t i = 0;
    while (i < count) {
        if (halted) return;
        if (plain) {
            // Steps on which none of the step's periodic work falls (first-step notices, canary
            // check, status publication) run as a quiet stretch. While the tracker's check could
            // find something, the stretch ends at the step after which the tracker looks (its
            // check is made after the step, as the step loop makes it); otherwise the checks on
            // the way would find nothing, and the stretch ends there only if a page becomes
            // pending first.
            uint32_t quiet = std::min(
                {count - i, vectorTrackerArmed() ? trackerCountdown : ~0u, c.canaryCountdown - 1,
                 kStatusPeriod - 1 - c.statusCountdown});
            if (c.stepCalls == 0) quiet = 0;
            quiet = std::min(quiet, 0u - c.stepCalls);  // the counter wraps to 0 and says "first" again
            if (quiet > 0) {
                const uint32_t done = runQuietSteps(quiet, trackerCountdown);
                i += done;
                trackerCountdown = stepsToTrackerLook(done, trackerCountdown);
                if (trackerCountdown == 0) {
                    trackerCountdown = kTrackerPeriod;
                    vectorTrackerPeriodicCheck();
                }
                continue;
            }
            runStep<true>();
        } else {
            runStep<false>();
        }
        if (--trackerCountdown == 0) {
            trackerCountdown = kTrackerPeriod;
            vectorTrackerPeriodicCheck();
        }
        ++i;
    }
}
