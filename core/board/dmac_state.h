// Machine-object state of the DMAC channels and DTE transfers.
// The model adds its members between the markers below.
#pragma once

#include <cstdint>

namespace mcu {

struct DmacState {
    // ---- DMAC channels and DTE transfers ----
    // MAR (4 bytes, big-endian), IOAR (2) and ETCR (2) of channels 0A, 0B, 1A, 1B at
    // 0xFEE0-0xFEFF, in address order.
    uint8_t dmacChannelBytes[32] = {};
    // DMAWER, DMATCR, DMACR0A, DMACR0B, DMACR1A, DMACR1B, DMABCRH, DMABCRL (0xFF00-0xFF07).
    uint8_t dmacControl[8] = {};
    bool dteRefusalReported = false;  // the DTE watch told why an armed channel did not move
    // ---- end ----
};

}  // namespace mcu
