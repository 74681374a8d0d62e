// Process-wide values of the peripheral timing: the stage label, the reason of the last
// horizon and the batching statistics (one machine per process).
#pragma once

#include <cstdint>

namespace mcu {

namespace periph_timing {

// Horizon reason codes.
enum HorizonReason : int {
    kReasonNone = 0,
    kReasonSci1Rx = 1,
    kReasonSci1Tx = 2,
    kReasonSci0Tx = 3,
    kReasonAdc = 4,
    kReasonDmacPace = 5,
    kReasonDspFs = 6,
    kReasonTpu = 7,
    kReasonRxLine = 11,
    kReasonSci0Load = 13,
    kReasonDspNoBatch = 16,
};

struct Statistics {
    // tickPeripheralsNow calls (always kept), counted as the batching ticks: a pass that takes a
    // batch with the instruction that ends it counts as the flush and the tick it stands for,
    // and the cycles of a register access's instruction as their own tick.
    uint64_t tickCalls = 0;
    bool enabled = false;              // VQ4K_OPHIST set: the counters below are kept
    uint64_t endBudget = 0;            // batch ended: the cycles reached the horizon
    uint64_t endIrqPending = 0;        // batch ended: an interrupt was pending
    uint64_t endOtherEvent = 0;        // batch ended: another must-tick condition
    uint64_t horizonLog2[32] = {};     // new horizon by floor(log2), capped at 31
    uint64_t horizonReasons[32] = {};  // new horizon by reason code (5 bits)
};

// Label of the tick stage in progress ("m_peripheral", "tpg", "dmac", ...); the step loop
// sets its own labels around the instruction.
extern const char* peripheralPhase;
extern int horizonReason;
// The statistics, their switch read at the first use (every tick counts its call).
Statistics makeStatistics();
inline Statistics& statistics() {
    static Statistics s = makeStatistics();
    return s;
}

// The names the statistics report prints for the reason codes.
inline constexpr const char* kReasonNames =
    "1 sci1rx 2 sci1tx 3 sci0tx 4 adc 5 dmac-pace 6 dsp-fs 7 tpu 11 rxline "
    "13 sci0-load 16 dsp-nobatch";

}  // namespace periph_timing

}  // namespace mcu
