// The step loop's question to the vector tracker, asked at every step that could have made a
// page pending: inline where the step loop asks it.
#pragma once

#include "core/h8s/diag/vector_tracker.h"
#include "core/h8s/h8s2350_emulator.h"

inline bool H8S2350Emulator::vectorTrackerArmed() const {
    return vectorTracker && !vectorTracker->found() && vectorTracker->pendingPages() != 0;
}
