#pragma once

// The runaway programs of the interp_runaway fixture, for both engines: where each one starts
// and the line it must report once while its run goes on to the cycle target.

#include "dsp56k/core/types.h"

namespace dsp56k::test {
struct RunawayCase {
    const char* name;
    TWord entry;
    const char* line;
};

inline constexpr RunawayCase g_runawayCases[] = {
    {"DO entered again from its body", 0x100, "system stack overflow"},
    {"jump past the end of P", 0x200, "PC 010000 lies outside P memory"},
    {"DO FOREVER body past the end of P", 0x300, "PC 010000 lies outside P memory"},
};
}  // namespace dsp56k::test
