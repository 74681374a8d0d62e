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
    bool horizonDropped = false;     // a register access set the horizon to 0 (it was not computed since)
    // Where the last instruction that tickInstructionCycles batched after a register access
    // ended, counted as m_tickedCycles counts (its batch included): a tick of its own would
    // have ended there.
    uint64_t batchTickPoint = 0;
    // The timer and serial stages (TPU, SCI1, SCI0) only count down between their events, so
    // they may take their cycles late: a tick that only the other stages need (a DSP sample
    // boundary, an A/D conversion) leaves them out, and they count these cycles before the
    // next tick that runs them, or before a register access reads them.
    uint32_t deferredCycles = 0;
    // The cycles they may be left behind by, counted from where they were last brought up
    // to time: below the first of their events (0: they are not left out).
    uint64_t deferredLimit = 0;
    bool inPeripheralTick = false;
    bool dmacIdleAtLastTick = false;  // DMABCRL was zero when the horizon was computed
    bool dmacPaceAccounted = false;   // flushing cycles whose DMAC pace already advanced
    uint32_t dmacPaceCycles = 0;
    uint64_t dmacArmedWaits = 0;  // ticks with a DTE bit armed before the pace elapsed
    // ---- end ----
};

}  // namespace mcu
