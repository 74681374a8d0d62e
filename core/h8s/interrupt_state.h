// State of the interrupt controller: pending requests, in-service flag, the acceptance
// deferral during register accesses, and the CPU recording that receives its events.
#pragma once

#include <cstdint>

class CpuRecording;

namespace mcu {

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

    // The CPU recording that raise and clear events go to while it is open for recording;
    // the machine's recorder sets it (nullptr: nothing is recorded).
    CpuRecording* cpuRecording = nullptr;
    // ---- end interrupt controller ----
};

}  // namespace mcu
