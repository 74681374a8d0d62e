#pragma once

// The value that a data move takes from an accumulator: the accumulator scaled by the scaling
// mode (S1: doubled, else S0: halved, S1 tested first), then limited to the move's width. The
// register file, the interpreter and the recompiler all use these helpers so that they agree on
// every value.
//
// The doubling is done on the 56-bit value, not on the left-aligned 64-bit form: doubling the
// 64-bit form would shift bit 55 out, so a value whose bits 55 and 54 differ (a full-scale
// value) would be limited with the wrong sign or not at all. The exact doubled value needs 57
// bits, which a 64-bit integer holds.

#include <cstdint>

#include "dsp56k/core/registers.h"
#include "dsp56k/core/types.h"

namespace dsp56k {
struct Limited24 {
    uint32_t value;
    bool limited;
};

struct Limited48 {
    uint32_t hi, lo;
    bool limited;
};

// The accumulator (shifted form) scaled for a move, as a signed value of up to 57 bits
// (the 56-bit value form, not shifted).
constexpr int64_t scaleAccumulatorForMove(int64_t acc, uint32_t sr) {
    const int64_t v = fromShifted(acc);
    if (sr & SR_S1) return v * 2;
    if (sr & SR_S0) return v >> 1;
    return v;
}

// True when a scaled value lies in the signed 48-bit range (the extension is the sign of bit 47).
constexpr bool scaledFitsIn48(int64_t scaled) {
    constexpr int64_t lim = int64_t(1) << 47;
    return scaled >= -lim && scaled < lim;
}

// Limits a scaled value (from scaleAccumulatorForMove) to a 24-bit move word. Without SA the
// word is bits 47-24 when the value lies in the signed 48-bit range, else $7FFFFF or $800000;
// with SA it is bits 47-32 sign-extended to 24 bits, else $007FFF or $FF8000.
constexpr Limited24 limitScaledMoveValue(int64_t scaled, bool sa) {
    if (!scaledFitsIn48(scaled)) {
        if (sa) return {scaled < 0 ? 0xFF8000u : 0x007FFFu, true};
        return {scaled < 0 ? 0x800000u : 0x7FFFFFu, true};
    }
    const uint64_t u = asUnsigned(scaled);
    if (sa) return {mask24(asUnsigned(signExtend((u >> 32) & 0xFFFF, 16))), false};
    return {a1Of(scaled), false};
}

// The 24-bit move word of an accumulator (shifted form) under SR's S1, S0 and SA bits.
constexpr Limited24 accumulatorMoveValue(int64_t acc, uint32_t sr) {
    return limitScaledMoveValue(scaleAccumulatorForMove(acc, sr), (sr & SR_SA) != 0);
}

// The 48-bit L: move source of an accumulator (shifted form): scaled, then limited to the
// largest or smallest 48-bit value; high word bits 47-24, low word bits 23-0.
constexpr Limited48 accumulatorLongMoveValue(int64_t acc, uint32_t sr) {
    const int64_t v = scaleAccumulatorForMove(acc, sr);
    if (!scaledFitsIn48(v)) return v < 0 ? Limited48{0x800000, 0x000000, true} : Limited48{0x7FFFFF, 0xFFFFFF, true};
    return {a1Of(v), a0Of(v), false};
}

// The same in sixteen-bit arithmetic mode: the high word is bits 47-32 sign-extended from 16
// to 24 bits, the low word bits 31-16; limited to $FF8000:$0000 or $007FFF:$FFFF.
constexpr Limited48 accumulatorLongMoveValue16(int64_t acc, uint32_t sr) {
    const int64_t v = scaleAccumulatorForMove(acc, sr);
    if (!scaledFitsIn48(v)) return v < 0 ? Limited48{0xFF8000, 0, true} : Limited48{0x7FFF, 0xFFFF, true};
    const uint64_t u = asUnsigned(v);
    const uint32_t hi = mask24(asUnsigned(signExtend((u >> 32) & 0xFFFF, 16)));
    const uint32_t lo = static_cast<uint32_t>((u >> 16) & 0xFFFF);
    return {hi, lo, false};
}
}  // namespace dsp56k
