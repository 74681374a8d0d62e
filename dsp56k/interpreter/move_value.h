#pragma once

// The 24-bit word that a data move takes from an accumulator: the accumulator scaled by the
// scaling mode (S1: doubled, else S0: halved), then limited to the 24-bit (or, in sixteen-bit
// arithmetic mode, 16-bit) range. The interpreter and the recompiler both use this helper so
// that they agree on every value.
//
// The doubling is done on the 56-bit value, not on the left-aligned 64-bit form: doubling the
// 64-bit form would shift bit 55 out, so a value whose bits 55 and 54 differ (a full-scale
// value) would be limited with the wrong sign or not at all. The exact doubled value needs 57
// bits, which a 64-bit integer holds.

#include <cstdint>

#include "dsp56k/core/registers.h"
#include "dsp56k/core/types.h"

namespace dsp56k
{
	// The accumulator (shifted form) scaled for a move, as a signed value of up to 57 bits.
	constexpr int64_t scaleAccumulatorForMove(int64_t acc, uint32_t sr)
	{
		const int64_t v = fromShifted(acc);
		if (sr & SR_S1)
			return v * 2;
		if (sr & SR_S0)
			return v >> 1;
		return v;
	}

	// Limits a scaled value (from scaleAccumulatorForMove) to a move word. Without SA the word is
	// bits 47-24 when the value lies in the signed 48-bit range, else $7FFFFF or $800000; with SA
	// it is bits 47-32 sign-extended to 24 bits, else $007FFF or $FF8000.
	constexpr Limited24 limitScaledMoveValue(int64_t scaled, bool sa)
	{
		constexpr int64_t lim = int64_t(1) << 47;
		if (scaled < -lim || scaled >= lim)
		{
			if (sa)
				return { scaled < 0 ? 0xFF8000u : 0x007FFFu, true };
			return { scaled < 0 ? 0x800000u : 0x7FFFFFu, true };
		}
		const uint64_t u = asUnsigned(scaled);
		if (sa)
			return { mask24(asUnsigned(signExtend((u >> 32) & 0xFFFF, 16))), false };
		return { static_cast<uint32_t>((u >> 24) & g_mask24), false };
	}

	// The move word of an accumulator (shifted form) under SR's S1, S0 and SA bits.
	constexpr Limited24 accumulatorMoveValue(int64_t acc, uint32_t sr)
	{
		return limitScaledMoveValue(scaleAccumulatorForMove(acc, sr), (sr & SR_SA) != 0);
	}

	// The same, setting L (and marking it computed) when the value was limited.
	inline uint32_t readAccumulatorForMove(DspRegisterFile& regs, int64_t acc)
	{
		const Limited24 l = accumulatorMoveValue(acc, regs.regs().sr);
		if (l.limited)
			regs.setCcr(SR_L, true);
		return l.value;
	}
}
