// Machine-object state of the on-chip I/O register map: register store, unmapped-address notices, legacy census.
// The model adds its members between the markers below.
#pragma once

#include <cstdint>

struct IoRegisterState {
    // ---- on-chip I/O register map: register store, unmapped-address notices, legacy census ----
    // ---- end ----
};
