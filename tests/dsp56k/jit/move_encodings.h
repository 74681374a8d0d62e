#pragma once

// Opcode words of the data moves, MOVE(C), MOVE(M), MOVEP, LRA, the bit operations and the bit
// fields, built from their fields (register codes are the 6-bit DDDDDD codes), for the tables of
// the recompiler's move and bit tests.

#include <cstdint>

#include "dsp56k/core/types.h"

namespace dsp56k::test::enc {
// register codes
constexpr uint32_t X0 = 4, X1 = 5, Y0 = 6, Y1 = 7, A0 = 8, B0 = 9, A2 = 10, B2 = 11, A1 = 12, B1 = 13, A = 14, B = 15,
                   SR = 57, SP = 59, SSH = 60, SSL = 61, LA = 62, LC = 63;
constexpr uint32_t R(uint32_t n) { return 16 + n; }
constexpr uint32_t N(uint32_t n) { return 24 + n; }
constexpr uint32_t M(uint32_t n) { return 32 + n; }
// 5-bit MOVE(C) codes
constexpr uint32_t movecM(uint32_t n) { return n; }
constexpr uint32_t movecSR = 25, movecSSH = 28, movecLC = 31;

// effective-address modes
constexpr uint32_t PostMinusN = 0, PostPlusN = 1, PostMinus = 2, PostPlus = 3, Indirect = 4, IndexedN = 5, Absolute = 6,
                   PreMinus = 7;
constexpr uint32_t ea(uint32_t mmm, uint32_t rrr) { return (mmm << 11) | ((rrr & 7) << 8); }
constexpr uint32_t eaAbsolute = ea(Absolute, 0), eaImmediate = ea(Absolute, 4);

constexpr uint32_t X = 0, Y = 1;
constexpr uint32_t Load = 1, Store = 0;

// (...) X:ea,D / S,X:ea (area X or Y), with an ALU byte
constexpr TWord moveEa(uint32_t area, uint32_t w, uint32_t eaBits, uint32_t code, uint32_t alu = 0) {
    return 0x404000 | ((code >> 3) << 20) | (area << 19) | ((code & 7) << 16) | (w << 15) | eaBits | alu;
}
// (...) X:aa,D / S,X:aa
constexpr TWord moveAa(uint32_t area, uint32_t w, uint32_t aa, uint32_t code, uint32_t alu = 0) {
    return 0x400000 | ((code >> 3) << 20) | (area << 19) | ((code & 7) << 16) | (w << 15) | (aa << 8) | alu;
}
// (...) #xx,D and (...) S,D
constexpr TWord moveImm8(uint32_t code, uint32_t value) { return 0x200000 | (code << 16) | (value << 8); }
constexpr TWord moveReg(uint32_t from, uint32_t to) { return 0x200000 | (from << 13) | (to << 8); }
// MOVE X:/Y:(Rn + xxxx) (extension word: the displacement)
constexpr TWord moveRnxxxx(uint32_t area, uint32_t w, uint32_t rrr, uint32_t code) {
    return (area ? 0x0B7080 : 0x0A7080) | (rrr << 8) | (w << 6) | code;
}
// MOVE X:/Y:(Rn + xxx), 7-bit displacement, 4-bit code
constexpr TWord moveRnxxx(uint32_t area, uint32_t w, uint32_t rrr, int32_t displacement, uint32_t code) {
    const uint32_t d = static_cast<uint32_t>(displacement) & 0x7F;
    return 0x020080 | ((d >> 1) << 11) | (rrr << 8) | ((d & 1) << 6) | (area << 5) | (w << 4) | code;
}
// class I X:ea,D1 S2,D2: xr (0 X0, 1 X1, 2 A, 3 B), accumulator d, Y register F
constexpr TWord moveXr(uint32_t w, uint32_t eaBits, uint32_t xr, uint32_t d, uint32_t f, uint32_t alu = 0) {
    return 0x100000 | (xr << 18) | (d << 17) | (f << 16) | (w << 15) | eaBits | alu;
}
// class I S1,D1 Y:ea,D2: accumulator d, X register e, yr (0 Y0, 1 Y1, 2 A, 3 B)
constexpr TWord moveRy(uint32_t w, uint32_t eaBits, uint32_t d, uint32_t e, uint32_t yr, uint32_t alu = 0) {
    return 0x104000 | (d << 19) | (e << 18) | (yr << 16) | (w << 15) | eaBits | alu;
}
// class II A -> X:ea X0 -> A (area X) and Y0 -> A A -> Y:ea (area Y)
constexpr TWord moveClassTwo(uint32_t area, uint32_t d, uint32_t eaBits, uint32_t alu = 0) {
    return (area ? 0x088000 : 0x080000) | (d << 16) | eaBits | alu;
}
// L: moves, LLL 0 A10, 1 B10, 2 X, 3 Y, 4 A, 5 B, 6 AB, 7 BA
constexpr TWord moveL(uint32_t w, uint32_t eaBits, uint32_t lll, uint32_t alu = 0) {
    return 0x404000 | ((lll >> 2) << 19) | ((lll & 3) << 16) | (w << 15) | eaBits | alu;
}
constexpr TWord moveLaa(uint32_t w, uint32_t aa, uint32_t lll, uint32_t alu = 0) {
    return 0x400000 | ((lll >> 2) << 19) | ((lll & 3) << 16) | (w << 15) | (aa << 8) | alu;
}
// XY: X side ee (X0 X1 A B), mode mm (0 (Rn), 1 (Rn)+Nn, 2 (Rn)-, 3 (Rn)+), Rn; Y side ff, mode,
// Rm register bits (rr; the bank opposite to Rn)
constexpr TWord moveXY(uint32_t wx, uint32_t mmx, uint32_t rn, uint32_t ee, uint32_t wy, uint32_t mmy, uint32_t rr,
                       uint32_t ff, uint32_t alu = 0) {
    return 0x800000 | (wy << 22) | (mmy << 20) | (ee << 18) | (ff << 16) | (wx << 15) | (rr << 13) | (mmx << 11) |
           (rn << 8) | alu;
}

// MOVE(C)
constexpr TWord movecEa(uint32_t area, uint32_t w, uint32_t eaBits, uint32_t code) {
    return 0x054020 | (w << 15) | eaBits | (area << 6) | code;
}
constexpr TWord movecAa(uint32_t area, uint32_t w, uint32_t aa, uint32_t code) {
    return 0x050020 | (w << 15) | (aa << 8) | (area << 6) | code;
}
constexpr TWord movecReg(uint32_t w, uint32_t reg, uint32_t code) { return 0x0440A0 | (w << 15) | (reg << 8) | code; }
constexpr TWord movecImm(uint32_t value, uint32_t code) { return 0x0500A0 | (value << 8) | code; }
// MOVE(M)
constexpr TWord movemEa(uint32_t w, uint32_t eaBits, uint32_t code) { return 0x074080 | (w << 15) | eaBits | code; }
constexpr TWord movemAa(uint32_t w, uint32_t aa, uint32_t code) { return 0x070000 | (w << 15) | (aa << 8) | code; }
// MOVEP (w 1: to the peripheral)
constexpr TWord movepPpEa(uint32_t periphArea, uint32_t w, uint32_t eaBits, uint32_t memArea, uint32_t pp) {
    return 0x084080 | (periphArea << 16) | (w << 15) | eaBits | (memArea << 6) | pp;
}
constexpr TWord movepQqEa(uint32_t periphArea, uint32_t w, uint32_t eaBits, uint32_t memArea, uint32_t qq) {
    return (periphArea ? 0x070080 : 0x074000) | (w << 15) | eaBits | (memArea << 6) | qq;
}
constexpr TWord movepPpP(uint32_t periphArea, uint32_t w, uint32_t eaBits, uint32_t pp) {
    return 0x084040 | (periphArea << 16) | (w << 15) | eaBits | pp;
}
constexpr TWord movepQqP(uint32_t periphArea, uint32_t w, uint32_t eaBits, uint32_t qq) {
    return 0x008000 | (w << 14) | eaBits | (periphArea << 6) | qq;
}
constexpr TWord movepPpReg(uint32_t periphArea, uint32_t w, uint32_t code, uint32_t pp) {
    return 0x084000 | (periphArea << 16) | (w << 15) | (code << 8) | pp;
}
constexpr TWord movepQqReg(uint32_t periphArea, uint32_t w, uint32_t code, uint32_t qq) {
    return (periphArea ? 0x044020 : 0x044080) | (w << 15) | (code << 8) | ((qq >> 5) << 6) | (qq & 0x1F);
}
// LRA
constexpr TWord lraRn(uint32_t rrr, uint32_t code) { return 0x04C000 | (rrr << 8) | code; }
constexpr TWord lraDisp(uint32_t code) { return 0x044040 | code; }

// bit operations
enum BitOp : uint32_t { Bchg, Bclr, Bset, Btst };
constexpr uint32_t bitBase(BitOp op) { return (op == Bchg || op == Btst ? 0x010000 : 0) | (op >= Bset ? 0x20 : 0); }
constexpr TWord bitEa(BitOp op, uint32_t area, uint32_t eaBits, uint32_t bit) {
    return 0x0A4000 | bitBase(op) | eaBits | (area << 6) | bit;
}
constexpr TWord bitAa(BitOp op, uint32_t area, uint32_t aa, uint32_t bit) {
    return 0x0A0000 | bitBase(op) | (aa << 8) | (area << 6) | bit;
}
constexpr TWord bitPp(BitOp op, uint32_t area, uint32_t pp, uint32_t bit) {
    return 0x0A8000 | bitBase(op) | (pp << 8) | (area << 6) | bit;
}
constexpr TWord bitQq(BitOp op, uint32_t area, uint32_t qq, uint32_t bit) {
    return 0x010000 | ((op == Bchg || op == Btst) ? 0x4000 : 0) | (op >= Bset ? 0x20 : 0) | (qq << 8) | (area << 6) |
           bit;
}
constexpr TWord bitReg(BitOp op, uint32_t code, uint32_t bit) { return 0x0AC040 | bitBase(op) | (code << 8) | bit; }

// bit fields (sss/qqq codes: 2 A1/A0, 3 B1/B0, 4 X0, 5 Y0, 6 X1, 7 Y1)
constexpr TWord extractReg(bool unsignedField, uint32_t sss, uint32_t s2, uint32_t d) {
    return 0x0C1A00 | (unsignedField ? 0x80 : 0) | (s2 << 4) | (sss << 1) | d;
}
constexpr TWord extractImm(bool unsignedField, uint32_t s2, uint32_t d) {
    return 0x0C1800 | (unsignedField ? 0x80 : 0) | (s2 << 4) | d;
}
constexpr TWord insertReg(uint32_t qqq, uint32_t sss, uint32_t d) { return 0x0C1B00 | (qqq << 4) | (sss << 1) | d; }
constexpr TWord insertImm(uint32_t qqq, uint32_t d) { return 0x0C1900 | (qqq << 4) | d; }
constexpr TWord merge(uint32_t sss, uint32_t d) { return 0x0C1B80 | (sss << 1) | d; }

constexpr TWord stop = 0x000087;
}  // namespace dsp56k::test::enc
