// Machine-object state of the SCI0 (DSP link) and SCI1 (MIDI) channels, MIDI-in queue and mutexes, SCI hooks.
// The model adds its members between the markers below.
#pragma once

#include <cstdint>

struct SciState {
    // ---- SCI0 (DSP link) and SCI1 (MIDI) channels, MIDI-in queue and mutexes, SCI hooks ----
    // ---- end ----
};
