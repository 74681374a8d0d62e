// The registers of serial channel 1 (the MIDI port).
#pragma once

#include <cstdint>

namespace sci1 {
constexpr uint32_t SMR1 = 0xFFFF80, BRR1 = 0xFFFF81, SCR1 = 0xFFFF82, TDR1 = 0xFFFF83, SSR1 = 0xFFFF84, RDR1 = 0xFFFF85;
}  // namespace sci1
