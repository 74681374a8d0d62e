// Machine-object state of the peripheral timing and event batching: tick horizon, batch counters.
#pragma once

#include <cstdint>

namespace mcu {

struct PeripheralTimingState {
    uint32_t mcuClockHz = 10000000;  // MCU clock in Hz

    // ---- peripheral timing and event batching: tick horizon, batch counters ----
    // (m_tickedCycles, the peripherals' own clock, is a CPU member.)
    uint32_t batchedCycles = 0;      // accumulated, not yet ticked
    uint64_t peripheralHorizon = 0;  // cycles that may still be batched; 0 forces a tick
    bool inPeripheralTick = false;
    bool dmacIdleAtLastTick = false;  // DMABCRL was zero when the horizon was computed
    bool dmacPaceAccounted = false;   // flushing cycles whose DMAC pace already advanced
    uint32_t dmacPaceCycles = 0;
    uint64_t dmacArmedWaits = 0;  // ticks with a DTE bit armed before the pace elapsed
    // ---- end ----
};

}  // namespace mcu
