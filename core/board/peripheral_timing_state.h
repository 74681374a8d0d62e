// Machine-object state of the peripheral timing and event batching: tick horizon, batch counters.
// The model adds its members between the markers below.
#pragma once

#include <cstdint>

struct PeripheralTimingState {
    uint32_t mcuClockHz = 10000000;  // MCU clock in Hz

    // ---- peripheral timing and event batching: tick horizon, batch counters ----
    // ---- end ----
};
