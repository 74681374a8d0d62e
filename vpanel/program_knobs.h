// Knob positions that show the parameters of the program the instrument is playing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VPanel {

inline constexpr std::size_t kProgramSize = 254;

// From the 254-byte program image (the instrument's own layout) computes the position
// 0..1023 of every knob that shows one of its parameters, indexed like the panel's knob
// values (mux x 8 + channel). valid[k] tells which entries were written; the others keep
// their value. timbre2 picks the second timbre in the voice modes that have two.
void programToKnobs(const std::uint8_t program[kProgramSize], bool timbre2, std::uint16_t values[32], bool valid[32]);

}  // namespace VPanel
