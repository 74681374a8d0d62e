// State of the interrupt controller: pending requests, in-service flag, priorities.
#pragma once

#include <cstdint>

struct InterruptState {
    bool inService = false;  // an interrupt handler is being serviced

    // ---- interrupt controller: pending vectors, priorities, vector tracker ----
    // (added by the interrupt controller)
    // ---- end interrupt controller ----
};
