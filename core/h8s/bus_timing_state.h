// State of the bus-timing model that the bus operations consult: whether accesses are being
// recorded for the current instruction. The timing model adds its members here.
#pragma once

#include <cstdint>

enum class BusAccessKind : uint8_t {
    ByteRead,
    ByteWrite,
    WordRead,
    WordWrite,
};

struct BusTimingState {
    bool busTimingRecording = false;  // the timing model records this instruction's accesses

    // ---- bus-controller registers, area timing, recorded accesses ----
    // (added by the bus-timing model)
    // ---- end bus timing ----
};
