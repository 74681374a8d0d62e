// The step loop: one instruction per step with its housekeeping (stack canaries, legacy
// interrupt latch, stub peripherals, kick-start check, status publication, interrupt
// acceptance at the end of the instruction), and execute for a run of steps.
#include <cstdio>

#include "core/board/peripheral_timing.h"
#include "core/h8s/cpu_diagnostic_switches.h"
#include "core/h8s/execution_counters.h"
#include "core/h8s/h8s2350_emulator.h"
#include "machine/machine_status.h"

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
        std::printf("[CANARY] \xE2\x9A\xA0\xEF\xB8\x8F  CORRUPTION at 0x%06X: got 0x%08X, expected 0x%08X (PC=0x%06X)\n",
                    a, word, kCanaryWord, pc);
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

void H8S2350Emulator::step() {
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

    const auto legacyLatch = [&] {
        if (!legacyInterruptLatched()) return;
        if (interruptsUnmasked()) {
            serviceLegacyInterrupt();
        } else if (!c.irqMaskedNoticeShown) {
            c.irqMaskedNoticeShown = true;
            std::printf("[IRQ-MASKED] a request is pending but masked: EXR=0x%02X (T=%d, mask level=%d)\n", exr,
                        (exr >> 7) & 1, exr & 7);
        }
    };

    if (s.stepFastMode) {
        legacyLatch();
        instructionStartPC = pc;
        executeInstruction();
        ++instructionCount;
        if (cyclesPerStubStep > 1) tickStubPeripherals();
        if (c.stepCalls == 1) kickStartCheck();
    } else {
        if (c.stepCalls == 1000 && s.irqHack && (exr & 0x80)) {
            std::printf("[IRQ-HACK] step 1000: clearing EXR bit 7 (EXR: 0x%04X -> ", exr);
            exr = static_cast<uint8_t>(exr & ~0x80);
            std::printf("0x%04X) - this clears TRACE, not a mask\n", exr);
        }
        peripheralPhase = "legacy-irq";
        legacyLatch();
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

void H8S2350Emulator::execute(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (halted) return;
        step();
        if (i % 100 == 0) vectorTrackerPeriodicCheck();
    }
}
