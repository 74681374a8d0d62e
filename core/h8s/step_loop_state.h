// State of the step loop that reset and the bus read. The step loop adds its own members here.
#pragma once

#include <cstdint>

namespace mcu {

struct StepLoopState {
    bool halted = false;              // once set, step executes nothing until the next reset
    uint32_t instructionCount = 0;    // instructions stepped since the last reset
    uint32_t instructionStartPC = 0;  // PC at which the current step's instruction started
    uint32_t cyclesPerStubStep = 1;   // pacing of the stub peripherals; ticked only above 1

    // ---- step loop: budgets, status countdown, boot diagnostics ----
    // Either flag of the interrupt controller's legacy latch is set; the step loop tests it
    // inline and then lets the legacy path service the latched request.
    bool legacyInterruptPending = false;
    // Boot-diagnostics instruction counter (VQ4K_BOOTDIAG only).
    uint64_t bootDiagInstructions = 0;
    // ---- end step loop ----
};

}  // namespace mcu
