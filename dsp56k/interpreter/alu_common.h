#pragma once

// Arithmetic building blocks of the data-ALU handlers. Accumulators are held in the shifted
// form (the 56-bit value in bits 63-8 of a signed 64-bit word), so host 64-bit arithmetic gives
// the 56-bit result, its carry and its signed overflow directly. E, U and N are never computed
// here: the handlers record the stored result and leave those bits to the deferred
// condition-code record.

#include <cstdint>

#include "dsp56k/core/dsp.h"
#include "dsp56k/core/registers.h"
#include "dsp56k/core/types.h"

namespace dsp56k::alu {
constexpr uint32_t g_deferredEUN = SR_E | SR_U | SR_N;
// one LSB of A0 in the shifted form
constexpr int64_t g_lsb = 0x100;
// bits 7-0 of the shifted form, always 0 in a stored accumulator
constexpr uint64_t g_lowByte = 0xFF;

constexpr int64_t negate(int64_t v) { return asSigned(0 - asUnsigned(v)); }
constexpr int64_t clearLowByte(int64_t v) { return asSigned(asUnsigned(v) & ~g_lowByte); }

// A 24-bit word in the A1 position, sign-extended through A2, A0 = 0.
constexpr int64_t wordToAcc(uint32_t w) { return toShifted(value56FromA1(w & g_mask24)); }
// A 6-bit immediate zero-extended at the least significant bit of A1.
constexpr int64_t imm6ToAcc(uint32_t i) { return toShifted(static_cast<int64_t>(i & 0x3F) << 24); }

// Common ending of the arithmetic handlers: store D (bits 7-0 cleared), Z now, V (with L),
// arithmetic saturation when SM is set and 'saturate' allows it, E, U and N deferred.
// The SR and the deferred record are written directly: this runs for most instructions.
[[gnu::always_inline]] inline void storeArith(DSP& dsp, uint32_t d, int64_t r, bool v, bool saturate = true) {
    DspRegs& regs = dsp.regs;
    r = clearLowByte(r);
    uint32_t sr = regs.sr & ~(SR_Z | SR_V);
    if (r == 0) sr |= SR_Z;
    if (v) sr |= SR_V | SR_L;
    // SM: the chip's saturation table on the 56-bit result (bits 55, 48 and 47, the limit
    // chosen by bit 55), also after an overflow out of 56 bits, as for ABS and NEG
    if (saturate && (sr & SR_SM)) [[unlikely]] {
        if (saturateShifted(r)) sr |= SR_V | SR_L;
    }
    regs.sr = sr;
    (d ? regs.b : regs.a) = r;
    LazyCcr& ccr = dsp.lazyCcr;
    ccr.index = static_cast<uint8_t>(d);
    ccr.result = r;
    ccr.dirty = (ccr.dirty & ~(SR_Z | SR_V | SR_L)) | g_deferredEUN;
}

// CLR D: D = 0; E = 0, U = 1, N = 0, Z = 1, V = 0; C and L kept.
[[gnu::always_inline]] inline void clearAccumulator(DSP& dsp, uint32_t d) {
    DspRegisterFile& rf = dsp.regFile;
    rf.acc(d) = 0;
    rf.setCcr(SR_E | SR_N | SR_V, false);
    rf.setCcr(SR_U | SR_Z, true);
}

inline void setCarry(DSP& dsp, bool c) {
    dsp.regs.sr = c ? (dsp.regs.sr | SR_C) : (dsp.regs.sr & ~SR_C);
    dsp.lazyCcr.dirty &= ~SR_C;
}

struct Sum {
    int64_t value;
    bool carry;     // carry or borrow out of bit 55
    bool overflow;  // signed overflow of the 56-bit result
};

// a + b (+ one LSB when carryIn)
constexpr Sum add(int64_t a, int64_t b, bool carryIn = false) {
    const uint64_t ua = asUnsigned(a), ub = asUnsigned(b);
    uint64_t ur = ua + ub;
    bool c = ur < ua;
    if (carryIn) {
        const uint64_t t = ur + asUnsigned(g_lsb);
        c = c || t < ur;
        ur = t;
    }
    // with the carry-in the operands' signs decide as for b + 1: overflow when both signs
    // agree and the result's differs
    const bool v = ((~(ua ^ ub) & (ua ^ ur)) >> 63) != 0;
    return {asSigned(ur), c, v};
}

// a - b (- one LSB when borrowIn)
constexpr Sum sub(int64_t a, int64_t b, bool borrowIn = false) {
    const uint64_t ua = asUnsigned(a), ub = asUnsigned(b);
    uint64_t ur = ua - ub;
    bool c = ua < ub;
    if (borrowIn) {
        c = c || ur < asUnsigned(g_lsb);
        ur -= asUnsigned(g_lsb);
    }
    const bool v = (((ua ^ ub) & (ua ^ ur)) >> 63) != 0;
    return {asSigned(ur), c, v};
}

// D = D + S or D - S with C, V, Z, L, SM and the deferred bits.
inline void addTo(DSP& dsp, uint32_t d, int64_t s, bool carryIn = false) {
    const Sum r = add(d ? dsp.regs.b : dsp.regs.a, s, carryIn);
    setCarry(dsp, r.carry);
    storeArith(dsp, d, r.value, r.overflow);
}
inline void subFrom(DSP& dsp, uint32_t d, int64_t s, bool borrowIn = false) {
    const Sum r = sub(d ? dsp.regs.b : dsp.regs.a, s, borrowIn);
    setCarry(dsp, r.carry);
    storeArith(dsp, d, r.value, r.overflow);
}

// ---- shifts of the 56-bit value ----

struct Shifted {
    int64_t value;  // shifted form
    bool carry;     // last bit shifted out (0 for a count of 0)
    bool overflow;  // left shifts: the bits shifted through bit 55 were not all equal
};

// Arithmetic shift left by k (any k >= 0).
constexpr Shifted shiftLeft56(int64_t acc, uint32_t k) {
    if (k == 0) return {acc, false, false};
    const uint64_t u = asUnsigned(acc);
    // value bit i sits at bit i + 8
    const bool carry = k <= 56 && ((u >> (64 - k)) & 1);
    const int64_t value = k >= 56 ? 0 : asSigned(u << k);
    // V: bit 55 changed at some point of the shift, that is the top k + 1 value bits
    // (55 .. 55 - k) are not all equal. From a count of 56 on, the zeros shifted in reach
    // bit 55 too, so only 0 keeps it.
    bool overflow;
    if (k >= 56)
        overflow = acc != 0;
    else if (k == 55)
        overflow = acc != 0 && fromShifted(acc) != -1;
    else {
        const int64_t top = acc >> (63 - k);  // bits 63 .. 63 - k, sign-extended
        overflow = top != 0 && top != -1;
    }
    return {value, carry, overflow};
}

// Arithmetic shift right by k (any k >= 0).
constexpr Shifted shiftRight56(int64_t acc, uint32_t k) {
    if (k == 0) return {acc, false, false};
    const int64_t v = fromShifted(acc);
    const bool carry = ((v >> (k - 1 < 63 ? k - 1 : 63)) & 1) != 0;
    const int64_t r = v >> (k < 63 ? k : 63);
    return {toShifted(r), carry, false};
}

// ASL / ASR by k into D with the shift flags (C, V with L, Z, SM, deferred E U N).
inline void aslInto(DSP& dsp, uint32_t d, int64_t src, uint32_t k) {
    const Shifted s = shiftLeft56(src, k);
    dsp.regFile.setCcr(SR_C, s.carry);
    storeArith(dsp, d, s.value, s.overflow);
}
inline void asrInto(DSP& dsp, uint32_t d, int64_t src, uint32_t k) {
    const Shifted s = shiftRight56(src, k);
    dsp.regFile.setCcr(SR_C, s.carry);
    storeArith(dsp, d, s.value, false);
}

// ---- logic on D1 ----

// D1 = value; N = bit 23, Z = D1 is 0, V = 0 at once; C, E and U kept.
inline void storeLogic(DSP& dsp, uint32_t d, uint32_t d1) {
    DspRegisterFile& rf = dsp.regFile;
    d1 &= g_mask24;
    int64_t& acc = rf.acc(d);
    acc = setAcc1(acc, d1);
    rf.setCcr(SR_N, (d1 & 0x800000) != 0);
    rf.setCcr(SR_Z, d1 == 0);
    rf.setCcr(SR_V, false);
}

inline void andInto(DSP& dsp, uint32_t d, uint32_t s) { storeLogic(dsp, d, acc1(dsp.regFile.acc(d)) & s); }
inline void orInto(DSP& dsp, uint32_t d, uint32_t s) { storeLogic(dsp, d, acc1(dsp.regFile.acc(d)) | s); }
inline void eorInto(DSP& dsp, uint32_t d, uint32_t s) { storeLogic(dsp, d, acc1(dsp.regFile.acc(d)) ^ s); }

// ---- multiply ----

// Signed fractional product S1 x S2 in the shifted form (the integer product shifted left by 9).
constexpr int64_t productSS(uint32_t s1, uint32_t s2) {
    const int64_t p = static_cast<int64_t>(signExtend24(s1 & g_mask24)) * signExtend24(s2 & g_mask24);
    return asSigned(asUnsigned(p) << 9);
}
// S1 signed, S2 unsigned
constexpr int64_t productSU(uint32_t s1, uint32_t s2) {
    const int64_t p = static_cast<int64_t>(signExtend24(s1 & g_mask24)) * static_cast<int64_t>(s2 & g_mask24);
    return asSigned(asUnsigned(p) << 9);
}
// both unsigned
constexpr int64_t productUU(uint32_t s1, uint32_t s2) {
    const uint64_t p = static_cast<uint64_t>(s1 & g_mask24) * static_cast<uint64_t>(s2 & g_mask24);
    return asSigned(p << 9);
}

// The multiplier of the #n forms: $800000 shifted right n places as a signed fraction
// (n = 0 gives -1.0, n of 24 and above 0).
constexpr uint32_t fractionPowerOfTwo(uint32_t n) {
    if (n == 0) return 0x800000;
    return n < 24 ? (0x800000u >> n) : 0;
}

// ---- rounding ----

// Rounding constant (stored units) of the scaling mode.
constexpr int64_t roundingConstant(uint32_t sr) {
    if (sr & SR_S0) return int64_t(1) << 32;
    if (sr & SR_S1) return int64_t(1) << 30;
    return int64_t(1) << 31;
}

struct Rounded {
    int64_t value;
    bool overflow;
};

// Convergent rounding (RM clear) or two's-complement rounding (RM set) at the scaling
// mode's position; all bits below the result's LSB are cleared.
constexpr Rounded round(int64_t v, uint32_t sr) {
    const int64_t c = roundingConstant(sr);
    const Sum s = add(v, c);
    uint64_t r = asUnsigned(s.value);
    const uint64_t lsb = asUnsigned(c) << 1;
    const uint64_t below = lsb - 1;
    if (!(sr & SR_RM) && (r & below) == 0) r &= ~lsb;
    r &= ~below;
    return {asSigned(r), s.overflow};
}

// The product (negated for k) alone, accumulated into D, and optionally rounded, stored
// with the multiply flags.
template <bool Accumulate, bool Rounding, bool Saturate>
[[gnu::always_inline]] inline void multiply(DSP& dsp, uint32_t d, int64_t product, bool negateProduct) {
    if (negateProduct) product = negate(product);
    int64_t r = product;
    bool v = false;
    if constexpr (Accumulate) {
        const Sum s = add(d ? dsp.regs.b : dsp.regs.a, product);
        r = s.value;
        v = s.overflow;
    }
    if constexpr (Rounding) {
        const Rounded rr = round(r, dsp.regs.sr);
        r = rr.value;
        v = v || rr.overflow;
    }
    storeArith(dsp, d, r, v, Saturate);
}

// The multiplier pair of a QQQ code: X0 X0, Y0 Y0, X1 X0, Y1 Y0, X0 Y1, Y0 X0, X1 Y0, Y1 X1.
[[gnu::always_inline]] inline void readQQQPair(const DspRegs& r, uint32_t code, uint32_t& s1, uint32_t& s2) {
    const uint32_t x0 = loword(r.x), x1 = hiword(r.x), y0 = loword(r.y), y1 = hiword(r.y);
    switch (code & 7) {
        case 0:
            s1 = x0;
            s2 = x0;
            break;
        case 1:
            s1 = y0;
            s2 = y0;
            break;
        case 2:
            s1 = x1;
            s2 = x0;
            break;
        case 3:
            s1 = y1;
            s2 = y0;
            break;
        case 4:
            s1 = x0;
            s2 = y1;
            break;
        case 5:
            s1 = y0;
            s2 = x0;
            break;
        case 6:
            s1 = x1;
            s2 = y0;
            break;
        default:
            s1 = y1;
            s2 = x1;
            break;
    }
}
}  // namespace dsp56k::alu
