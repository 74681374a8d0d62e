#pragma once

// The multiply forms with a register pair (MPY, MPYR, MAC, MACR S1,S2,D): their handlers and
// the joins of parallel instructions compile this one body.

#include "dsp56k/interpreter/alu_common.h"
#include "dsp56k/interpreter/operands.h"

namespace dsp56k::alu {
// The signed product of the QQQ pair (X0 X0, Y0 Y0, X1 X0, Y1 Y0, X0 Y1, Y0 X0, X1 Y0, Y1 X1)
// in the shifted form: productSS of the two words, taken as signed values straight from X
// and Y.
[[gnu::always_inline]] inline int64_t productQQQ(const DspRegs& r, uint32_t code) {
    int64_t s1, s2;
    switch (code & 7) {
        case 0: s1 = s2 = loSigned(r.x); break;
        case 1: s1 = s2 = loSigned(r.y); break;
        case 2: s1 = hiSigned(r.x), s2 = loSigned(r.x); break;
        case 3: s1 = hiSigned(r.y), s2 = loSigned(r.y); break;
        case 4: s1 = loSigned(r.x), s2 = hiSigned(r.y); break;
        case 5: s1 = loSigned(r.y), s2 = loSigned(r.x); break;
        case 6: s1 = hiSigned(r.x), s2 = loSigned(r.y); break;
        default: s1 = hiSigned(r.y), s2 = hiSigned(r.x); break;
    }
    return asSigned(asUnsigned(s1 * s2) << 9);
}

// The QQQ forms: S1 x S2 of the pair, negated by k.
template <Instruction I, bool Accumulate, bool Round>
[[gnu::always_inline]] inline void mulQQQ(DSP& dsp, TWord op) {
    multiply<Accumulate, Round, true>(dsp, getFieldValue<I, Field_d>(op),
                                      productQQQ(dsp.regs, getFieldValue<I, Field_QQQ>(op)),
                                      getFieldValue<I, Field_k>(op) != 0);
}
}  // namespace dsp56k::alu
