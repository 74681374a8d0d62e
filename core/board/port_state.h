// Machine-object state of the ports, LED duty accounting and system registers.
// The model adds its members between the markers below.
#pragma once

#include <cstdint>

struct PortState {
    // ---- ports, LED duty accounting and system registers ----
    // ---- end ----
};
