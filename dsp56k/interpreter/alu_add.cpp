// ADD S,D and TFR S,D.

#include "dsp56k/interpreter/handlers.h"
#include "dsp56k/interpreter/operands.h"

namespace dsp56k
{
	// ADD S,D: D = D + S. C = carry out of bit 55, V = signed overflow (L with it), Z at once;
	// E, U and N deferred. With SM the result saturates.
	void op_Add_SD(DSP& dsp, TWord op)
	{
		const uint32_t d = getFieldValue<Add_SD, Field_d>(op);
		DspRegisterFile& rf = dsp.regFile;
		int64_t& acc = rf.acc(d);
		const int64_t s = rf.readJJJ(getFieldValue<Add_SD, Field_JJJ>(op), d ^ 1);
		const uint64_t ua = asUnsigned(acc), us = asUnsigned(s);
		const uint64_t ur = ua + us;
		int64_t r = asSigned(ur);
		const bool carry = ur < ua;
		const bool overflow = asSigned((ua ^ ur) & (us ^ ur)) < 0;
		rf.setCcr(SR_C, carry);
		rf.setCcr(SR_V, overflow);
		if (overflow)
			rf.setCcr(SR_L, true);
		// SM: V is cleared and then set only by the saturation (with L)
		if (dsp.regs.sr & SR_SM)
			rf.saturateArithmeticL(r);
		rf.setCcr(SR_Z, r == 0);
		acc = r;
		rf.setLazyCcr(d, r, SR_E | SR_U | SR_N);
	}

	// TFR S,D: D = S; no condition code changes.
	void op_Tfr(DSP& dsp, TWord op)
	{
		const uint32_t d = getFieldValue<Tfr, Field_d>(op);
		DspRegisterFile& rf = dsp.regFile;
		rf.acc(d) = rf.readJJJ(getFieldValue<Tfr, Field_JJJ>(op), d ^ 1);
	}
}
