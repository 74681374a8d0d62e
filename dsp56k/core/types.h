#pragma once

// Value forms of the DSP56300 core.
//
//  - 24-bit word: uint32_t, bits 23-0 hold the word, bits 31-24 are always zero.
//  - 48-bit register (X, Y, long operands): uint64_t, high word in bits 47-24, low word in 23-0.
//  - 56-bit accumulator (A, B), "shifted form": int64_t holding the 56-bit value shifted left
//    by 8 (A2 in 63-56, A1 in 55-32, A0 in 31-8, bits 7-0 zero), so that host arithmetic gives
//    the 56-bit overflow and carry directly.
//  - 56-bit value: int64_t, the shifted form shifted right arithmetically by 8.
//  - 16-bit arithmetic word: bits 23-8 of a 24-bit word.
//
// All bit manipulation of signed forms goes through uint64_t so that nothing depends on signed
// overflow or on left shifts of negative numbers.

#include <cstdint>

namespace dsp56k {
using TWord = uint32_t;  // 24-bit word
using TReg24 = uint32_t;
using TReg48 = uint64_t;
using TReg56 = int64_t;  // shifted form of an accumulator

// The three memory spaces.
enum EMemArea : uint32_t { MemArea_P = 0, MemArea_X = 1, MemArea_Y = 2, MemArea_COUNT = 3, MemArea_None = 3 };

// Markers returned by register accessors for invalid field codes.
constexpr uint32_t g_invalid24 = 0xBADBAD;
constexpr int64_t g_invalid56 = 0xDBADBADBADBADB;
constexpr uint32_t g_invalidEE = 238;

constexpr uint32_t g_mask24 = 0xFFFFFF;
constexpr uint64_t g_mask48 = 0xFFFFFFFFFFFFull;
constexpr uint64_t g_mask56 = 0xFFFFFFFFFFFFFFull;

// ---- generic bit helpers ----

constexpr int64_t asSigned(uint64_t v) { return static_cast<int64_t>(v); }
constexpr uint64_t asUnsigned(int64_t v) { return static_cast<uint64_t>(v); }

// sign-extend the low 'bits' bits of v
constexpr int64_t signExtend(uint64_t v, unsigned bits) {
    const uint64_t m = 1ull << (bits - 1);
    const uint64_t x = bits >= 64 ? v : (v & ((1ull << bits) - 1));
    return asSigned((x ^ m) - m);
}
constexpr int32_t signExtend24(uint32_t v) { return static_cast<int32_t>(signExtend(v, 24)); }

constexpr uint32_t mask24(uint64_t v) { return static_cast<uint32_t>(v & g_mask24); }
constexpr uint64_t mask56(uint64_t v) { return v & g_mask56; }

constexpr int64_t abs64(int64_t v) { return v < 0 ? asSigned(0 - asUnsigned(v)) : v; }

constexpr bool bittest(uint64_t v, unsigned bit) { return (v >> bit) & 1; }
// toggles a bit, returns the old value of it
template <typename T>
constexpr bool bitToggle(T& v, unsigned bit) {
    const bool old = (v >> bit) & 1;
    v ^= static_cast<T>(T(1) << bit);
    return old;
}
constexpr uint32_t bitMask24(unsigned n) { return 0x800000u >> n; }

constexpr uint32_t flagsXor(uint32_t a, uint32_t b) { return a ^ b; }
constexpr uint32_t flagsXnor(uint32_t a, uint32_t b) { return ~(a ^ b); }
constexpr uint32_t flagsOr(uint32_t a, uint32_t b) { return a | b; }

// Turns a value into the all-ones mask that covers it.
constexpr uint32_t smearRight(uint32_t x) {
    x |= x >> 1;
    x |= x >> 2;
    x |= x >> 3;
    x |= x >> 4;
    x |= x >> 8;
    x |= x >> 16;
    return x;
}

// Reverses bits 23-0 (bit 0 becomes bit 23); bits 31-24 of the result are zero.
constexpr uint32_t bitReverse24(uint32_t v) {
    uint32_t r = 0;
    for (unsigned i = 0; i < 24; ++i) r |= ((v >> i) & 1u) << (23 - i);
    return r;
}

// ---- 48-bit registers ----

constexpr uint32_t hiword(uint64_t r48) { return static_cast<uint32_t>((r48 >> 24) & g_mask24); }
constexpr uint32_t loword(uint64_t r48) { return static_cast<uint32_t>(r48 & g_mask24); }
constexpr uint64_t makeReg48(uint32_t hi, uint32_t lo) { return (uint64_t(hi & g_mask24) << 24) | (lo & g_mask24); }
// (the same as makeReg48 of the new half and the kept one, with one mask each)
constexpr void setHiword(uint64_t& r48, uint32_t v) { r48 = (uint64_t(v & g_mask24) << 24) | (r48 & g_mask24); }
constexpr void setLoword(uint64_t& r48, uint32_t v) { r48 = (r48 & (uint64_t(g_mask24) << 24)) | (v & g_mask24); }
// the halves as signed 24-bit values
constexpr int32_t loSigned(uint64_t r48) { return static_cast<int32_t>(asSigned(r48 << 40) >> 40); }
constexpr int32_t hiSigned(uint64_t r48) { return static_cast<int32_t>(asSigned(r48 << 16) >> 40); }

// bytes of a 24-bit word
constexpr uint32_t byte0(uint32_t w) { return w & 0xFF; }
constexpr uint32_t byte1(uint32_t w) { return (w >> 8) & 0xFF; }
constexpr uint32_t setByte0(uint32_t w, uint32_t b) { return (w & 0xFFFF00) | (b & 0xFF); }
constexpr uint32_t setByte1(uint32_t w, uint32_t b) { return (w & 0xFF00FF) | ((b & 0xFF) << 8); }

// ---- 56-bit values and the shifted accumulator form ----

constexpr int64_t toShifted(int64_t v56) { return asSigned(asUnsigned(v56) << 8); }
constexpr int64_t fromShifted(int64_t s) { return s >> 8; }  // arithmetic

// a 56-bit value (possibly with junk above bit 55) sign-extended from bit 55
constexpr int64_t signExtend56(uint64_t v) { return signExtend(v, 56); }

constexpr int64_t value56FromA2(uint32_t byte) { return asSigned(asUnsigned(signExtend(byte, 8)) << 48); }
constexpr int64_t value56FromA1(uint32_t word) { return asSigned(asUnsigned(signExtend(word, 24)) << 24); }
constexpr int64_t value56From48(uint64_t v48) { return signExtend(v48, 48); }
constexpr int64_t value56FromWordUnsigned(uint32_t w) { return asSigned(uint64_t(w & g_mask24) << 24); }
constexpr int64_t value56FromWordSigned(uint32_t w) { return value56FromA1(w); }

// parts of a 56-bit value
constexpr uint32_t a0Of(int64_t v56) { return static_cast<uint32_t>(asUnsigned(v56) & g_mask24); }
constexpr uint32_t a1Of(int64_t v56) { return static_cast<uint32_t>((asUnsigned(v56) >> 24) & g_mask24); }
constexpr uint32_t a2Of(int64_t v56) { return static_cast<uint32_t>((asUnsigned(v56) >> 48) & 0xFF); }

// the 24-bit field at bit position 'pos' of a 56-bit value, read and replace
constexpr uint32_t field24(int64_t v56, unsigned pos) {
    return static_cast<uint32_t>((asUnsigned(v56) >> pos) & g_mask24);
}
constexpr int64_t setField24(int64_t v56, unsigned pos, uint32_t w) {
    const uint64_t m = uint64_t(g_mask24) << pos;
    return signExtend56((asUnsigned(v56) & ~m) | ((uint64_t(w & g_mask24) << pos) & m));
}

// accumulator parts directly on the shifted form
constexpr int64_t accValue(int64_t acc) { return fromShifted(acc); }
constexpr uint32_t acc0(int64_t acc) { return a0Of(fromShifted(acc)); }
constexpr uint32_t acc1(int64_t acc) { return a1Of(fromShifted(acc)); }
constexpr uint32_t acc2(int64_t acc) { return a2Of(fromShifted(acc)); }
constexpr int64_t makeAcc(uint32_t a2, uint32_t a1, uint32_t a0) {
    return asSigned((uint64_t(a2 & 0xFF) << 56) | (uint64_t(a1 & g_mask24) << 32) | (uint64_t(a0 & g_mask24) << 8));
}
constexpr int64_t setAcc0(int64_t acc, uint32_t v) { return makeAcc(acc2(acc), acc1(acc), v); }
constexpr int64_t setAcc1(int64_t acc, uint32_t v) { return makeAcc(acc2(acc), v, acc0(acc)); }
constexpr int64_t setAcc2(int64_t acc, uint32_t v) { return makeAcc(v, acc1(acc), acc0(acc)); }

// ---- 16-bit arithmetic mode conversions ----

// a 16-bit quantity to its 24-bit form (bits 23-8) and back
constexpr uint32_t word16To24(uint32_t w16) { return (w16 & 0xFFFF) << 8; }
constexpr uint32_t word24To16(uint32_t w24) { return (w24 >> 8) & 0xFFFF; }

// A2 : A1[23:8] : A0[23:8] of a 56-bit value as a 40-bit value (unsigned in the low 40 bits)
constexpr uint64_t pack40(int64_t v56) {
    const uint64_t u = asUnsigned(v56);
    return (((u >> 48) & 0xFF) << 32) | (((u >> 32) & 0xFFFF) << 16) | ((u >> 8) & 0xFFFF);
}
// the reverse: bits 39-16 into A2:A1[23:8], bits 15-0 into A0[23:8], the low bytes of A1, A0 zero
constexpr int64_t unpack40(uint64_t p) {
    const uint64_t v = (((p >> 32) & 0xFF) << 48) | (((p >> 16) & 0xFFFF) << 32) | ((p & 0xFFFF) << 8);
    return signExtend56(v);
}
// a pair of 16-bit words (high, low): A1[23:8] = high (sign-extended from bit 47), A0[23:8] = low
constexpr int64_t value56From16Pair(uint32_t hi16, uint32_t lo16) {
    return signExtend(((uint64_t(hi16 & 0xFFFF) << 32) | (uint64_t(lo16 & 0xFFFF) << 8)), 48);
}
}  // namespace dsp56k
