#pragma once

// Register analysis: which registers an instruction reads and writes, as 64-bit sets whose bit n
// is register id n (0 to 48).

#include <cstdint>

#include "dsp56k/core/decoder.h"

namespace dsp56k {
using RegisterMask = uint64_t;

constexpr RegisterMask regBit(RegisterId r) { return RegisterMask(1) << static_cast<uint32_t>(r); }

// Expands an identifier, groups and pairs included; RegNone gives 0.
RegisterMask getRegisterMask(RegisterId id);

// bits 0-48 are the only ones an analysis result can hold
constexpr RegisterMask g_registerMaskAll = (RegisterMask(1) << 49) - 1;
}  // namespace dsp56k
