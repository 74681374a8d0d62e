// Additions, subtractions, compares, increments, transfers between accumulators and the
// other arithmetic data-ALU instructions without a multiply.

#include "dsp56k/interpreter/alu_common.h"
#include "dsp56k/interpreter/handlers.h"
#include "dsp56k/interpreter/operands.h"

namespace dsp56k {
using namespace alu;

namespace {
// D = 2 x D + S or 2 x D - S with S the other accumulator; V also when the doubling
// changes bit 55.
template <bool Subtract>
void doubledInto(DSP& dsp, uint32_t d) {
    DspRegisterFile& rf = dsp.regFile;
    const int64_t dv = rf.acc(d);
    const int64_t doubled = asSigned(asUnsigned(dv) << 1);
    const Sum r = Subtract ? sub(doubled, rf.acc(d ^ 1)) : add(doubled, rf.acc(d ^ 1));
    rf.setCcr(SR_C, r.carry);
    storeArith(dsp, d, r.value, r.overflow || ((dv ^ doubled) < 0));
}

// D = D / 2 + S or D / 2 - S with S the other accumulator.
template <bool Subtract>
void halvedInto(DSP& dsp, uint32_t d) {
    DspRegisterFile& rf = dsp.regFile;
    const int64_t halved = clearLowByte(rf.acc(d) >> 1);
    const Sum r = Subtract ? sub(halved, rf.acc(d ^ 1)) : add(halved, rf.acc(d ^ 1));
    rf.setCcr(SR_C, r.carry);
    storeArith(dsp, d, r.value, r.overflow);
}
}  // namespace

// ---- ADD, ADC, ADDL, ADDR ----

void op_Add_xx(DSP& dsp, TWord op) {
    addTo(dsp, getFieldValue<Add_xx, Field_d>(op), imm6ToAcc(getFieldValue<Add_xx, Field_iiiiii>(op)));
}

void op_Add_xxxx(DSP& dsp, TWord op) {
    const uint32_t d = getFieldValue<Add_xxxx, Field_d>(op);
    addTo(dsp, d, wordToAcc(fetchExtWord(dsp)));
}

// ADC S,D: S is X (J = 0) or Y (J = 1) as a 48-bit value; the carry-in is C.
void op_Adc(DSP& dsp, TWord op) {
    const uint32_t d = getFieldValue<Adc, Field_d>(op);
    const int64_t s = dsp.regFile.readJJJ(2 + getFieldValue<Adc, Field_J>(op), d ^ 1);
    addTo(dsp, d, s, (dsp.regs.sr & SR_C) != 0);
}

// ADDL S,D: D = 2 x D + S.
void op_Addl(DSP& dsp, TWord op) { doubledInto<false>(dsp, getFieldValue<Addl, Field_d>(op)); }

// ADDR S,D: D = D / 2 + S.
void op_Addr(DSP& dsp, TWord op) { halvedInto<false>(dsp, getFieldValue<Addr, Field_d>(op)); }

// ---- SUB, SBC, SUBL, SUBR ----

void op_Sub_SD(DSP& dsp, TWord op) {
    const uint32_t d = getFieldValue<Sub_SD, Field_d>(op);
    subFrom(dsp, d, dsp.regFile.readJJJ(getFieldValue<Sub_SD, Field_JJJ>(op), d ^ 1));
}

void op_Sub_xx(DSP& dsp, TWord op) {
    subFrom(dsp, getFieldValue<Sub_xx, Field_d>(op), imm6ToAcc(getFieldValue<Sub_xx, Field_iiiiii>(op)));
}

void op_Sub_xxxx(DSP& dsp, TWord op) {
    const uint32_t d = getFieldValue<Sub_xxxx, Field_d>(op);
    subFrom(dsp, d, wordToAcc(fetchExtWord(dsp)));
}

void op_Sbc(DSP& dsp, TWord op) {
    const uint32_t d = getFieldValue<Sbc, Field_d>(op);
    const int64_t s = dsp.regFile.readJJJ(2 + getFieldValue<Sbc, Field_J>(op), d ^ 1);
    subFrom(dsp, d, s, (dsp.regs.sr & SR_C) != 0);
}

// SUBL S,D: D = 2 x D - S.
void op_Subl(DSP& dsp, TWord op) { doubledInto<true>(dsp, getFieldValue<Subl, Field_d>(op)); }

// SUBR S,D: D = D / 2 - S.
void op_Subr(DSP& dsp, TWord op) { halvedInto<true>(dsp, getFieldValue<Subr, Field_d>(op)); }

// ---- INC, DEC, NEG, ABS, CLR ----

void op_Inc(DSP& dsp, TWord op) { addTo(dsp, getFieldValue<Inc, Field_d>(op), g_lsb); }
void op_Dec(DSP& dsp, TWord op) { subFrom(dsp, getFieldValue<Dec, Field_d>(op), g_lsb); }
void op_Neg(DSP& dsp, TWord op) { dsp.alu_neg(getFieldValue<Neg, Field_d>(op)); }
void op_Abs(DSP& dsp, TWord op) { dsp.alu_abs(getFieldValue<Abs, Field_d>(op)); }

void op_Clr(DSP& dsp, TWord op) { clearAccumulator(dsp, getFieldValue<Clr, Field_d>(op)); }

// ---- compares ----

void op_Cmp_S1S2(DSP& dsp, TWord op) {
    const uint32_t d = getFieldValue<Cmp_S1S2, Field_d>(op);
    dsp.aluCompare(d, dsp.regFile.readJJJ(getFieldValue<Cmp_S1S2, Field_JJJ>(op), d ^ 1), false);
}

void op_Cmp_xxS2(DSP& dsp, TWord op) {
    dsp.aluCompare(getFieldValue<Cmp_xxS2, Field_d>(op), imm6ToAcc(getFieldValue<Cmp_xxS2, Field_iiiiii>(op)), false);
}

void op_Cmp_xxxxS2(DSP& dsp, TWord op) {
    const uint32_t d = getFieldValue<Cmp_xxxxS2, Field_d>(op);
    dsp.aluCompare(d, wordToAcc(fetchExtWord(dsp)), false);
}

void op_Cmpm_S1S2(DSP& dsp, TWord op) {
    const uint32_t d = getFieldValue<Cmpm_S1S2, Field_d>(op);
    dsp.aluCompare(d, dsp.regFile.readJJJ(getFieldValue<Cmpm_S1S2, Field_JJJ>(op), d ^ 1), true);
}

// CMPU S1,S2: the low 48 bits of the accumulator against the low 48 bits of the operand (a
// 24-bit register in the A1 position or the other accumulator), unsigned. Z = equal,
// C = N = below, V = 0; E, U and L untouched, nothing recorded.
void op_Cmpu_S1S2(DSP& dsp, TWord op) {
    DspRegisterFile& rf = dsp.regFile;
    rf.flushLazyCcr();
    const uint32_t d = getFieldValue<Cmpu_S1S2, Field_d>(op);
    const uint32_t ggg = getFieldValue<Cmpu_S1S2, Field_ggg>(op);
    // 0 the other accumulator, 4-7 X0, Y0, X1, Y1; 1-3 name no register
    const int64_t s = (ggg == 0 || ggg >= 4) ? rf.readJJJ(ggg, d ^ 1) : g_invalid56;
    const uint64_t a48 = asUnsigned(fromShifted(rf.acc(d))) & g_mask48;
    const uint64_t s48 = asUnsigned(fromShifted(s)) & g_mask48;
    rf.setCcr(SR_Z, a48 == s48);
    rf.setCcr(SR_C | SR_N, a48 < s48);
    rf.setCcr(SR_V, false);
}

void op_Tst(DSP& dsp, TWord op) { dsp.alu_tst(getFieldValue<Tst, Field_d>(op)); }

// ---- MAX, MAXM ----

// MAX A,B: B = A when A >= B (C = 0), else C = 1.
void op_Max(DSP& dsp, TWord) {
    DspRegs& r = dsp.regs;
    const bool take = r.a >= r.b;
    if (take) r.b = r.a;
    dsp.regFile.setCcr(SR_C, !take);
}

// MAXM A,B: B = A when |A| >= |B| (C = 0), else C = 1.
void op_Maxm(DSP& dsp, TWord) {
    DspRegs& r = dsp.regs;
    const bool take = asUnsigned(abs64(r.a)) >= asUnsigned(abs64(r.b));
    if (take) r.b = r.a;
    dsp.regFile.setCcr(SR_C, !take);
}

// ---- DIV ----

// One non-restoring division step with the 24-bit divisor (X0, Y0, X1, Y1) aligned with D1.
void op_Div(DSP& dsp, TWord op) {
    DspRegisterFile& rf = dsp.regFile;
    const uint32_t d = getFieldValue<Div, Field_d>(op);
    const int64_t s = wordToAcc(rf.readqq(getFieldValue<Div, Field_JJ>(op)));
    const int64_t old = rf.acc(d);
    const bool c = (dsp.regs.sr & SR_C) != 0;
    const int64_t shifted = asSigned((asUnsigned(old) << 1) | (c ? asUnsigned(g_lsb) : 0));
    const int64_t r = ((old ^ s) < 0) ? add(shifted, s).value : sub(shifted, s).value;
    rf.acc(d) = r;
    rf.setCcr(SR_C, r >= 0);
    const bool v = ((old ^ (old << 1)) < 0);
    rf.setCcr(SR_V, v);
    if (v) rf.setCcr(SR_L, true);
}
}  // namespace dsp56k
