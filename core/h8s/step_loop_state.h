// State of the step loop that reset touches. The step loop adds its own members here.
#pragma once

#include <cstdint>

struct StepLoopState {
    bool halted = false;            // once set, step executes nothing until the next reset
    uint64_t instructionCount = 0;  // instructions stepped since the last reset

    // ---- step loop: budgets, status countdown, boot diagnostics ----
    // (added by the step loop)
    // ---- end step loop ----
};
