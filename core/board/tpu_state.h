// Machine-object state of the TPU channels and timer interrupts.
// The model adds its members between the markers below.
#pragma once

#include <cstdint>

struct TpuState {
    // ---- TPU channels and timer interrupts ----
    // ---- end ----
};
