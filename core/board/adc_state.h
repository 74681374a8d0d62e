// Machine-object state of the A/D converter.
// The model adds its members between the markers below.
#pragma once

#include <cstdint>

struct AdcState {
    // ---- A/D converter ----
    // ---- end ----
};
