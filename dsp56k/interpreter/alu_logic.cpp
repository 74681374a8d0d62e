// Logic, shifts, rotates, normalisation, bit fields and the logic into the control registers.

#include "dsp56k/interpreter/alu_common.h"
#include "dsp56k/interpreter/handlers.h"
#include "dsp56k/interpreter/operands.h"

namespace dsp56k {
using namespace alu;

// ---- AND, OR, EOR, NOT ----

void op_And_SD(DSP& dsp, TWord op) {
    andInto(dsp, getFieldValue<And_SD, Field_d>(op), dsp.regFile.readqq(getFieldValue<And_SD, Field_JJ>(op)));
}
void op_And_xx(DSP& dsp, TWord op) {
    // The six-bit immediate has zeros above bit 5, so D1 bits 23-6 are cleared: $123456 with $3F
    // gives $000016.
    andInto(dsp, getFieldValue<And_xx, Field_d>(op), getFieldValue<And_xx, Field_iiiiii>(op));
}
void op_And_xxxx(DSP& dsp, TWord op) {
    const uint32_t d = getFieldValue<And_xxxx, Field_d>(op);
    andInto(dsp, d, fetchExtWord(dsp));
}

void op_Or_SD(DSP& dsp, TWord op) {
    orInto(dsp, getFieldValue<Or_SD, Field_d>(op), dsp.regFile.readqq(getFieldValue<Or_SD, Field_JJ>(op)));
}
void op_Or_xx(DSP& dsp, TWord op) {
    orInto(dsp, getFieldValue<Or_xx, Field_d>(op), getFieldValue<Or_xx, Field_iiiiii>(op));
}
void op_Or_xxxx(DSP& dsp, TWord op) {
    const uint32_t d = getFieldValue<Or_xxxx, Field_d>(op);
    orInto(dsp, d, fetchExtWord(dsp));
}

void op_Eor_SD(DSP& dsp, TWord op) {
    eorInto(dsp, getFieldValue<Eor_SD, Field_d>(op), dsp.regFile.readqq(getFieldValue<Eor_SD, Field_JJ>(op)));
}
void op_Eor_xx(DSP& dsp, TWord op) {
    // Just bits 5-0 of D1 can flip, but storeLogic still takes N and Z from all 24 bits of the
    // result.
    eorInto(dsp, getFieldValue<Eor_xx, Field_d>(op), getFieldValue<Eor_xx, Field_iiiiii>(op));
}
void op_Eor_xxxx(DSP& dsp, TWord op) {
    const uint32_t d = getFieldValue<Eor_xxxx, Field_d>(op);
    eorInto(dsp, d, fetchExtWord(dsp));
}

void op_Not(DSP& dsp, TWord op) { dsp.alu_not(getFieldValue<Not, Field_d>(op)); }

// ---- AND(I), OR(I): MR, CCR, COM, EOM ----

namespace {
// Changes one byte of a control register: ee 0 is SR bits 15-8, 1 is SR bits 7-0, 2 is OMR bits
// 7-0 and 3 is OMR bits 15-8. imm must fit in eight bits, because the OR result is not masked
// before it is shifted into place.
template <bool Or>
void logicImmediate(DSP& dsp, uint32_t ee, uint32_t imm) {
    // Replaces the byte at shift and copies the other bits: word $000305, shift 8, AND with $FE
    // gives $000205.
    auto apply = [&](uint32_t word, uint32_t shift) {
        const uint32_t byte = (word >> shift) & 0xFF;
        const uint32_t nb = Or ? (byte | imm) : (byte & imm);
        return (word & ~(0xFFu << shift)) | (nb << shift);
    };
    DspRegs& r = dsp.regs;
    switch (ee & 3) {
        case 0: dsp.regFile.setSrKeepingCcr(apply(r.sr, 8)); break;
        case 1:
            // the pending bits are computed first; the result is final
            dsp.regFile.flushLazyCcr();
            r.sr = apply(r.sr, 0);
            // With no bit marked pending, a later flush cannot overwrite the byte just written
            // with flags of an older result.
            dsp.lazyCcr.dirty = 0;
            break;
        case 2: r.omr = apply(r.omr, 0); break;
        default: r.omr = apply(r.omr, 8); break;
    }
}
}  // namespace

void op_Andi(DSP& dsp, TWord op) {
    logicImmediate<false>(dsp, getFieldValue<Andi, Field_EE>(op), getFieldValue<Andi, Field_iiiiiiii>(op));
}
void op_Ori(DSP& dsp, TWord op) {
    logicImmediate<true>(dsp, getFieldValue<Ori, Field_EE>(op), getFieldValue<Ori, Field_iiiiiiii>(op));
}

// ---- ASL, ASR ----

void op_Asl_D(DSP& dsp, TWord op) {
    const uint32_t d = getFieldValue<Asl_D, Field_d>(op);
    // For a count of 1, C is the old bit 55, and V is set when the old bits 55 and 54 differ.
    aslInto(dsp, d, dsp.regFile.acc(d), 1);
}
void op_Asl_ii(DSP& dsp, TWord op) {
    // S and D may be different accumulators. A count of 0 copies S with C = 0; 56 to 63 give 0,
    // with V set unless S was 0.
    aslInto(dsp, getFieldValue<Asl_ii, Field_D>(op), dsp.regFile.acc(getFieldValue<Asl_ii, Field_S>(op)),
            getFieldValue<Asl_ii, Field_iiiiii>(op));
}
void op_Asl_S1S2D(DSP& dsp, TWord op) {
    // Six bits of the register count, without a sign: $000045 shifts by 5, and $FFFFFF shifts left
    // by 63, not right by 1.
    const uint32_t k = dsp.regFile.readSSS(getFieldValue<Asl_S1S2D, Field_sss>(op)) & 0x3F;
    aslInto(dsp, getFieldValue<Asl_S1S2D, Field_D>(op), dsp.regFile.acc(getFieldValue<Asl_S1S2D, Field_S>(op)), k);
}

void op_Asr_D(DSP& dsp, TWord op) {
    const uint32_t d = getFieldValue<Asr_D, Field_d>(op);
    asrInto(dsp, d, dsp.regFile.acc(d), 1);
}
void op_Asr_ii(DSP& dsp, TWord op) {
    // From a count of 56 on, the result is bit 55 repeated (0 or -1) and C equals that bit.
    asrInto(dsp, getFieldValue<Asr_ii, Field_D>(op), dsp.regFile.acc(getFieldValue<Asr_ii, Field_S>(op)),
            getFieldValue<Asr_ii, Field_iiiiii>(op));
}
void op_Asr_S1S2D(DSP& dsp, TWord op) {
    const uint32_t k = dsp.regFile.readSSS(getFieldValue<Asr_S1S2D, Field_sss>(op)) & 0x3F;
    asrInto(dsp, getFieldValue<Asr_S1S2D, Field_D>(op), dsp.regFile.acc(getFieldValue<Asr_S1S2D, Field_S>(op)), k);
}

// ---- LSL, LSR, ROL, ROR on D1 ----

namespace {
// C = last bit shifted out (0 for a count of 0), N, Z, V = 0; D2 and D0 kept.
void storeLogicShift(DSP& dsp, uint32_t d, uint32_t d1, bool carry) {
    // storeLogic leaves C alone, so the carry is written separately. Callers work it out from the
    // old D1, which this call overwrites.
    storeLogic(dsp, d, d1);
    dsp.regFile.setCcr(SR_C, carry);
}

void lsl(DSP& dsp, uint32_t d, uint32_t k) {
    // Five bits of the count are used, so a register holding $000020 shifts by 0: D1 stays and C
    // is cleared.
    k &= 31;
    const uint32_t d1 = acc1(dsp.regFile.acc(d));
    // The last bit out is bit 24 - k of the old D1: bit 23 for k = 1, bit 0 for k = 24. Beyond
    // that zeros leave, and the range test also keeps 24 - k from wrapping to an invalid shift
    // count.
    const bool c = k != 0 && k <= 24 && ((d1 >> (24 - k)) & 1);
    storeLogicShift(dsp, d, k >= 24 ? 0 : (d1 << k) & g_mask24, c);
}

void lsr(DSP& dsp, uint32_t d, uint32_t k) {
    k &= 31;
    const uint32_t d1 = acc1(dsp.regFile.acc(d));
    // The last bit out is bit k - 1. Testing k != 0 first keeps k - 1 from wrapping.
    const bool c = k != 0 && k <= 24 && ((d1 >> (k - 1)) & 1);
    storeLogicShift(dsp, d, k >= 24 ? 0 : d1 >> k, c);
}
}  // namespace

void op_Lsl_D(DSP& dsp, TWord op) { lsl(dsp, getFieldValue<Lsl_D, Field_D>(op), 1); }
void op_Lsl_ii(DSP& dsp, TWord op) {
    lsl(dsp, getFieldValue<Lsl_ii, Field_D>(op), getFieldValue<Lsl_ii, Field_iiiii>(op));
}
void op_Lsl_SD(DSP& dsp, TWord op) {
    lsl(dsp, getFieldValue<Lsl_SD, Field_D>(op), dsp.regFile.readSSS(getFieldValue<Lsl_SD, Field_sss>(op)));
}
void op_Lsr_D(DSP& dsp, TWord op) { lsr(dsp, getFieldValue<Lsr_D, Field_D>(op), 1); }
void op_Lsr_ii(DSP& dsp, TWord op) {
    lsr(dsp, getFieldValue<Lsr_ii, Field_D>(op), getFieldValue<Lsr_ii, Field_iiiii>(op));
}
void op_Lsr_SD(DSP& dsp, TWord op) {
    lsr(dsp, getFieldValue<Lsr_SD, Field_D>(op), dsp.regFile.readSSS(getFieldValue<Lsr_SD, Field_sss>(op)));
}

void op_Rol(DSP& dsp, TWord op) {
    const uint32_t d = getFieldValue<Rol, Field_d>(op);
    const uint32_t d1 = acc1(dsp.regFile.acc(d));
    const uint32_t c = dsp.regs.sr & SR_C;
    // The old C enters at bit 0 and bit 23 becomes the new C: $800000 with C = 1 gives $000001 and
    // C = 1.
    storeLogicShift(dsp, d, ((d1 << 1) | c) & g_mask24, (d1 & 0x800000) != 0);
}

void op_Ror(DSP& dsp, TWord op) {
    const uint32_t d = getFieldValue<Ror, Field_d>(op);
    const uint32_t d1 = acc1(dsp.regFile.acc(d));
    const uint32_t c = dsp.regs.sr & SR_C;
    // The old C enters at bit 23 and bit 0 becomes the new C: $000001 with C = 0 gives 0 and C =
    // 1.
    storeLogicShift(dsp, d, (c << 23) | (d1 >> 1), (d1 & 1) != 0);
}

// ---- CLB, NORM, NORMF, MERGE ----

// CLB S,D: D1 = 9 - the number of leading bits equal to the sign bit (0 for S = 0).
void op_Clb(DSP& dsp, TWord op) {
    DspRegisterFile& rf = dsp.regFile;
    const int64_t s = rf.acc(getFieldValue<Clb, Field_S>(op));
    int32_t result = 0;
    if (s != 0) {
        const uint64_t u = asUnsigned(s < 0 ? ~s : s) | g_lowByte;  // leading sign bits become zeros
        // The result is the shift count NORMF takes: $00:000001:000000 has 31 leading zeros and
        // gives -22 (left by 22), $01:000000:000000 has 7 and gives 2 (right by 2).
        result = 9 - __builtin_clzll(u);
    }
    // All of D is replaced: -22 becomes $FF:FFFFEA:000000. S was read beforehand, so it may be the
    // same accumulator.
    rf.acc(getFieldValue<Clb, Field_D>(op)) = wordToAcc(static_cast<uint32_t>(result));
    rf.setCcr(SR_N, result < 0);
    rf.setCcr(SR_Z, result == 0);
    rf.setCcr(SR_V, false);
}

// NORM Rn,D: one normalisation step: ASR when E, ASL when U and not Z; Rn counts the shifts.
void op_Norm(DSP& dsp, TWord op) {
    DspRegisterFile& rf = dsp.regFile;
    // The step is chosen from E and U, which storeArith leaves pending; without the flush they
    // could belong to an older result.
    rf.flushLazyCcr();
    DspRegs& r = dsp.regs;
    const uint32_t d = getFieldValue<Norm, Field_d>(op);
    const uint32_t rn = getFieldValue<Norm, Field_RRR>(op);
    const uint32_t addressMask = (r.sr & SR_SC) ? 0xFFFFu : g_mask24;
    // The shift helpers overwrite C, so it is saved here and put back after the step.
    const uint32_t c = r.sr & SR_C;
    if (r.sr & SR_E) {
        asrInto(dsp, d, rf.acc(d), 1);
        // Rn wraps within the mask: $FFFF + 1 gives 0 when SC is set, and 0 - 1 in the other
        // branch gives $FFFF.
        r.r[rn] = (r.r[rn] + 1) & addressMask;
    } else if ((r.sr & SR_U) && !(r.sr & SR_Z)) {
        // Zero is excluded because no shift can normalise it, and Rn would count down on every
        // repetition.
        aslInto(dsp, d, rf.acc(d), 1);
        r.r[rn] = (r.r[rn] - 1) & addressMask;
    } else
        return;
    rf.setCcr(SR_C, c != 0);
}

// NORMF S,D: ASL by -S for a negative count, else ASR by S; C kept.
void op_Normf(DSP& dsp, TWord op) {
    DspRegisterFile& rf = dsp.regFile;
    const uint32_t d = getFieldValue<Normf, Field_D>(op);
    // The count is a signed 24-bit word, so $FFFFEA means ASL by 22. Its range makes the negation
    // below free of overflow, and the shift helpers accept any size of count.
    const int32_t count = signExtend24(rf.readSSS(getFieldValue<Normf, Field_sss>(op)));
    const bool c = (dsp.regs.sr & SR_C) != 0;
    if (count < 0)
        aslInto(dsp, d, rf.acc(d), static_cast<uint32_t>(-count));
    else
        asrInto(dsp, d, rf.acc(d), static_cast<uint32_t>(count));
    rf.setCcr(SR_C, c);
}

// MERGE S,D: S bits 11-0 above D1 bits 11-0 (sixteen-bit form in SA mode). N is the top bit
// of the new D1 in both modes (in SA mode bit 23 carries bit 15 of the sixteen-bit word).
void op_Merge(DSP& dsp, TWord op) {
    DspRegisterFile& rf = dsp.regFile;
    const uint32_t d = getFieldValue<Merge, Field_D>(op);
    const uint32_t s = rf.readSSS(getFieldValue<Merge, Field_SSS>(op));
    int64_t& acc = rf.acc(d);
    const uint32_t d1 = acc1(acc);
    uint32_t r;
    if (!rf.sa()) {
        // For example, S = $000ABC and D1 = $123456 give $ABC456; D2 and D0 are kept.
        r = ((s & 0xFFF) << 12) | (d1 & 0xFFF);
        acc = setAcc1(acc, r);
    } else {
        // Bits 15-8 of S go above bits 15-8 of D1, with the low byte zero: $00AB00 and $123400
        // give $AB3400. The next line also clears the low byte of D0.
        r = (((s >> 8) & 0xFF) << 16) | (d1 & 0xFF00);
        acc = makeAcc(acc2(acc), r, acc0(acc) & 0xFFFF00);
    }
    const bool n = (r & 0x800000) != 0;
    rf.setCcr(SR_N, n);
    rf.setCcr(SR_Z, r == 0);
    rf.setCcr(SR_V, false);
}

// ---- EXTRACT, EXTRACTU, INSERT ----

void op_Extract_S1S2(DSP& dsp, TWord op) {
    constexpr Instruction I = Extract_S1S2;
    // The last argument tells the source of the control word: true for a register, false for the
    // extension word.
    dsp.alu_extract(getFieldValue<I, Field_D>(op), getFieldValue<I, Field_s>(op),
                    dsp.readSSS(getFieldValue<I, Field_SSS>(op)), true);
}
void op_Extract_CoS2(DSP& dsp, TWord op) {
    constexpr Instruction I = Extract_CoS2;
    const TWord control = fetchExtWord(dsp);
    dsp.alu_extract(getFieldValue<I, Field_D>(op), getFieldValue<I, Field_s>(op), control, false);
}
void op_Extractu_S1S2(DSP& dsp, TWord op) {
    constexpr Instruction I = Extractu_S1S2;
    dsp.alu_extractu(getFieldValue<I, Field_D>(op), getFieldValue<I, Field_s>(op),
                     dsp.readSSS(getFieldValue<I, Field_SSS>(op)), true);
}
void op_Extractu_CoS2(DSP& dsp, TWord op) {
    constexpr Instruction I = Extractu_CoS2;
    const TWord control = fetchExtWord(dsp);
    dsp.alu_extractu(getFieldValue<I, Field_D>(op), getFieldValue<I, Field_s>(op), control, false);
}
void op_Insert_S1S2(DSP& dsp, TWord op) {
    constexpr Instruction I = Insert_S1S2;
    dsp.alu_insert(getFieldValue<I, Field_D>(op), dsp.readQQQ(getFieldValue<I, Field_qqq>(op)),
                   dsp.readSSS(getFieldValue<I, Field_SSS>(op)), true);
}
void op_Insert_CoS2(DSP& dsp, TWord op) {
    constexpr Instruction I = Insert_CoS2;
    // Fetched in its own statement, because C++ does not fix the order in which call arguments are
    // evaluated.
    const TWord control = fetchExtWord(dsp);
    dsp.alu_insert(getFieldValue<I, Field_D>(op), dsp.readQQQ(getFieldValue<I, Field_qqq>(op)), control, false);
}
}  // namespace dsp56k
