#pragma once

// The 24-bit word that a data move takes from an accumulator. The scaling and limiting rule is
// the core's (accumulator_transfer.h), shared with the register file and the recompiler, so
// that they agree on every value.

#include <cstdint>

#include "dsp56k/core/accumulator_transfer.h"
#include "dsp56k/core/registers.h"
#include "dsp56k/core/types.h"

namespace dsp56k {
// The move word of an accumulator value (shifted form) under SR's S1, S0 and SA bits,
// setting S by the scaling rule of moves and L (marking it computed) when the value was
// limited.
inline uint32_t readAccumulatorForMove(DspRegisterFile& regs, int64_t acc) {
    regs.noteScaling(acc);
    return regs.transferSaturation24(scaleAccumulatorForMove(acc, regs.regs().sr));
}
}  // namespace dsp56k
