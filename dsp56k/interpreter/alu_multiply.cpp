// Multiplies, multiply-accumulates, the double-precision step and rounding.

#include "dsp56k/interpreter/alu_common.h"
#include "dsp56k/interpreter/alu_multiply.h"
#include "dsp56k/interpreter/handlers.h"
#include "dsp56k/interpreter/operands.h"

namespace dsp56k {
using namespace alu;

namespace {
// The #n forms: S (QQ) x 2^-n, or -1.0 for n = 0. SM saturates every form, as it does the
// other forms of MPY, MPYR, MAC and MACR.
template <Instruction I, bool Accumulate, bool Round>
void mulSn(DSP& dsp, TWord op) {
    const uint32_t s = dsp.regFile.readQQ(getFieldValue<I, Field_QQ>(op));
    const int64_t p = productSS(s, fractionPowerOfTwo(getFieldValue<I, Field_sssss>(op)));
    multiply<Accumulate, Round, true>(dsp, getFieldValue<I, Field_d>(op), p, getFieldValue<I, Field_k>(op) != 0);
}

// The immediate forms: the extension word x S (qq).
template <Instruction I, bool Accumulate, bool Round>
void mulImmediate(DSP& dsp, TWord op) {
    const uint32_t s = dsp.regFile.readqq(getFieldValue<I, Field_qq>(op));
    const TWord imm = fetchExtWord(dsp);
    multiply<Accumulate, Round, true>(dsp, getFieldValue<I, Field_d>(op), productSS(imm, s),
                                      getFieldValue<I, Field_k>(op) != 0);
}

// MPYsu / MPYuu and MACsu / MACuu: S1 signed (s = 0) or unsigned (s = 1), S2 unsigned.
template <Instruction I, bool Accumulate>
void mulMixed(DSP& dsp, TWord op) {
    uint32_t s1, s2;
    dsp.regFile.readQQQQ(getFieldValue<I, Field_QQQQ>(op), s1, s2);
    const int64_t p = getFieldValue<I, Field_s>(op) ? productUU(s1, s2) : productSU(s1, s2);
    const uint32_t d = getFieldValue<I, Field_d>(op);
    const bool k = getFieldValue<I, Field_k>(op) != 0;
    if (!Accumulate) {
        // a product alone cannot overflow: V = 0
        storeArith(dsp, d, k ? negate(p) : p, false, false);
        return;
    }
    multiply<true, false, false>(dsp, d, p, k);
}
}  // namespace

void op_Mpy_S1S2(DSP& dsp, TWord op) { mulQQQ<Mpy_S1S2, false, false>(dsp, op); }
void op_Mpyr_S1S2(DSP& dsp, TWord op) { mulQQQ<Mpyr_S1S2, false, true>(dsp, op); }
void op_Mac_S1S2(DSP& dsp, TWord op) { mulQQQ<Mac_S1S2, true, false>(dsp, op); }
void op_Macr_S1S2(DSP& dsp, TWord op) { mulQQQ<Macr_S1S2, true, true>(dsp, op); }

void op_Mpy_Sn(DSP& dsp, TWord op) { mulSn<Mpy_Sn, false, false>(dsp, op); }
void op_Mpyr_Sn(DSP& dsp, TWord op) { mulSn<Mpyr_Sn, false, true>(dsp, op); }
void op_Mac_Sn(DSP& dsp, TWord op) { mulSn<Mac_Sn, true, false>(dsp, op); }
void op_Macr_Sn(DSP& dsp, TWord op) { mulSn<Macr_Sn, true, true>(dsp, op); }

void op_Mpyi(DSP& dsp, TWord op) { mulImmediate<Mpyi, false, false>(dsp, op); }
void op_Mpyri(DSP& dsp, TWord op) { mulImmediate<Mpyri, false, true>(dsp, op); }
void op_Maci(DSP& dsp, TWord op) { mulImmediate<Maci, true, false>(dsp, op); }
void op_Macri(DSP& dsp, TWord op) { mulImmediate<Macri, true, true>(dsp, op); }

void op_Mpy_su(DSP& dsp, TWord op) { mulMixed<Mpy_su, false>(dsp, op); }
void op_Mac_su(DSP& dsp, TWord op) { mulMixed<Mac_su, true>(dsp, op); }

// DMAC: D = (D >> 24, arithmetic) +/- S1 x S2; ss (s = 0, S = 0), su (s = 1, S = 0) or
// uu (S = 1). Only the ss form saturates.
void op_Dmac(DSP& dsp, TWord op) {
    uint32_t s1, s2;
    dsp.regFile.readQQQQ(getFieldValue<Dmac, Field_QQQQ>(op), s1, s2);
    const bool uu = getFieldValue<Dmac, Field_S>(op) != 0;
    const bool su = !uu && getFieldValue<Dmac, Field_s>(op) != 0;
    const int64_t p = uu ? productUU(s1, s2) : su ? productSU(s1, s2) : productSS(s1, s2);
    const uint32_t d = getFieldValue<Dmac, Field_d>(op);
    int64_t& acc = dsp.regFile.acc(d);
    acc = toShifted(fromShifted(acc) >> 24);
    if (!uu && !su)
        multiply<true, false, true>(dsp, d, p, getFieldValue<Dmac, Field_k>(op) != 0);
    else
        multiply<true, false, false>(dsp, d, p, getFieldValue<Dmac, Field_k>(op) != 0);
}

// RND D: rounding of D by the scaling and rounding modes; C kept.
void op_Rnd(DSP& dsp, TWord op) {
    const uint32_t d = getFieldValue<Rnd, Field_d>(op);
    const Rounded r = round(dsp.regFile.acc(d), dsp.regs.sr);
    storeArith(dsp, d, r.value, r.overflow);
}
}  // namespace dsp56k
