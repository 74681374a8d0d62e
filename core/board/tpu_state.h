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
    // ---- end ----
};

}  // namespace mcu
