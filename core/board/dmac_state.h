// Machine-object state of the DMAC channels and DTE transfers.
// The model adds its members between the markers below.
#pragma once

#include <cstdint>

struct DmacState {
    // ---- DMAC channels and DTE transfers ----
    // ---- end ----
};
