// State of the interrupt controller: pending requests, in-service flag, the record of the
// last exception frame, and the two observers that the machine layer fills (status record
// and CPU recording).
#pragma once

#include <cstdint>
#include <functional>

struct InterruptState {
    bool inService = false;  // an interrupt handler is being serviced

    // ---- interrupt controller: pending vectors, priorities, vector tracker ----
    // Pending set: vector v is bit (v & 63) of pendingVectors[v >> 6].
    uint64_t pendingVectors[4] = {0, 0, 0, 0};
    int pendingCount = 0;  // number of set bits in pendingVectors

    // Above zero while an I/O register access runs. A request raised meanwhile (by the
    // access itself or by the peripheral catch-up that precedes it) is left pending for the
    // acceptance point at the end of the instruction, so that the frame holds the flags
    // the instruction produces.
    uint32_t ioAccessDepth = 0;

    uint32_t lastExceptionFrameSp = 0;  // SP of the last exception frame pushed
    uint32_t spCorrections = 0;         // odd SPs corrected before a push

    // Filled by the machine layer: called once per interrupt entry with the vector (the
    // machine status record's serviced count, last vector and taken flag).
    std::function<void(uint32_t vector)> onInterruptEntered;
    // Filled by the machine layer while a CPU recording is written: event type 1 (raise) or
    // 2 (clear), the cycle counter and the vector byte.
    std::function<void(uint8_t type, uint64_t cycle, uint8_t vector)> onIrqEvent;
    // ---- end interrupt controller ----
};
