// Machine-object state of the TPU channels and timer interrupts.
#pragma once

#include <cstdint>

namespace mcu {

// One modelled TPU channel's registers.
struct TpuChannel {
    uint8_t tcr = 0x00;
    uint8_t tmdr = 0xC0;
    uint8_t tior = 0x00;
    uint8_t tier = 0x40;
    uint8_t tsr = 0xC0;
    uint16_t tcnt = 0x0000;
    uint16_t tgra = 0xFFFF;
    uint16_t tgrb = 0xFFFF;
};

// What the tick needs of the running channels until the next of their events: where it is
// (in TPU cycles from `from`) and, for each channel that counts, its prescaler and direction.
// It is worked out when asked for and holds until a channel register is written, the
// channels are reset or the next event comes (each of these forgets it); the TPU cycle count
// must still be `from` for it to hold.
struct TpuEventPlan {
    bool known = false;
    uint32_t from = 0;         // tpuCycleCount when it was worked out (or last advanced)
    uint64_t cyclesLeft = 0;   // TPU cycles from `from` to the next event; ~0 when none comes
    uint8_t counting = 0;      // channels in the lists below
    uint8_t channel[3] = {};   // tpu[] index
    uint8_t shift[3] = {};     // prescaler: one count every 2^shift cycles
    bool up[3] = {};           // counting up (else down)
};

struct TpuState {
    // ---- TPU channels and timer interrupts ----
    // The modelled channels 1, 2 and 4, in that order (index 0, 1, 2).
    TpuChannel tpu[3];
    uint8_t tstr = 0;  // bit 1 CST1, bit 2 CST2, bit 4 CST4
    uint8_t tsyr = 0;
    uint32_t tpuCycleCount = 0;  // MCU cycles counted by the TPU; wraps
    uint32_t tpu2FireCycles = 0;
    uint64_t tpu4MatchCount = 0;
    uint8_t tpuProbeTstr = 0, tpuProbeTier2 = 0x40;  // last values seen by the TSTR/TIER2 probe
    // The next event, kept for the tick and the batching's horizon (filled by both).
    mutable TpuEventPlan tpuPlan;
    // ---- end ----
};

}  // namespace mcu
