/*
 * Turns register-select fields cut from an opcode into the names printed for operands, and widens
 * signed offset fields to 24-bit words. Every table is indexed by the raw field value. The bare
 * arrays do no range check, so an index must already fit the array; a "?" marks a code without a
 * name.
 */
#pragma once

// Register-name tables and helpers shared by the disassembler's writers.

#include <cstdint>

#include "dsp56k/core/types.h"

namespace dsp56k::disasm {
// sign-extends a field of _bits bits and wraps the result to a 24-bit word
constexpr uint32_t signExtendTo24(uint32_t _v, uint32_t _bits) {
    // _bits must stay below 32, or the shift is undefined. With 9 bits, 0x1fe extends to -2 and
    // comes out as 0xfffffe.
    return static_cast<uint32_t>(signExtend(_v & ((1u << _bits) - 1), _bits)) & 0xffffff;
}

inline constexpr const char* g_DDDDDD[64] = {
    "x0",  "x1", "y0", "y1", "x0", "x1", "y0", "y1", "a0", "b0", "a2",  "b2", "a1",  "b1",  "a",  "b",
    "r0",  "r1", "r2", "r3", "r4", "r5", "r6", "r7", "n0", "n1", "n2",  "n3", "n4",  "n5",  "n6", "n7",
    "m0",  "m1", "m2", "m3", "m4", "m5", "m6", "m7", "?",  "?",  "ep",  "?",  "?",   "?",   "?",  "?",
    "vba", "sc", "?",  "?",  "?",  "?",  "?",  "?",  "sz", "sr", "omr", "sp", "ssh", "ssl", "la", "lc"};

inline const char* DDDDDD(uint32_t _v) { return g_DDDDDD[_v & 63]; }

// 5-bit register code: as DDDDDD for 0-31, empty text for anything else
inline const char* DDDDD(uint32_t _v) { return _v < 32 ? g_DDDDDD[_v] : ""; }

// Same names as entries 32-63 of g_DDDDDD: code 25 here and 57 there both give sr, so the two must
// change together.
inline constexpr const char* g_pcr[32] = {"m0", "m1", "m2", "m3", "m4",  "m5",  "m6",  "m7",  "?",  "?", "ep",
                                          "?",  "?",  "?",  "?",  "?",   "vba", "sc",  "?",   "?",  "?", "?",
                                          "?",  "?",  "sz", "sr", "omr", "sp",  "ssh", "ssl", "la", "lc"};

inline const char* pcr(uint32_t _v) { return g_pcr[_v & 31]; }

inline constexpr const char* g_LLL[8] = {"a10", "b10", "x", "y", "a", "b", "ab", "ba"};

// Codes 0 and 1 name the accumulator that is not the destination: _d = 1 stands for b and yields
// "a". The other codes ignore _d.
inline const char* jjj(uint32_t _jjj, uint32_t _d) {
    switch (_jjj & 7) {
        case 0:
        case 1: return _d ? "a" : "b";
        case 2: return "x";
        case 3: return "y";
        case 4: return "x0";
        case 5: return "y0";
        case 6: return "x1";
        default: return "y1";
    }
}

inline constexpr const char* g_QQQ[8] = {"x0,x0", "y0,y0", "x1,x0", "y1,y0", "x0,y1", "y0,x0", "x1,y0", "y1,x1"};
inline constexpr const char* g_QQQQ[16] = {"x0,x0", "y0,y0", "x1,x0", "y1,y0", "x0,y1", "y0,x0", "x1,y0", "y1,x1",
                                           "x1,x1", "y1,y1", "x0,x1", "y0,y1", "y1,x0", "x0,y0", "y0,x1", "x1,y1"};
// Holds the same registers as g_qq in another order, so the two cannot be swapped: code 0 is y1
// here and x0 there.
inline constexpr const char* g_QQ[4] = {"y1", "x0", "y0", "x1"};
inline constexpr const char* g_qq[4] = {"x0", "y0", "x1", "y1"};  // also JJ
inline constexpr const char* g_sss[8] = {"?", "?", "a1", "b1", "x0", "y0", "x1", "y1"};
inline constexpr const char* g_qqq[8] = {"?", "?", "a0", "b0", "x0", "y0", "x1", "y1"};
inline constexpr const char* g_ffX[4] = {"x0", "x1", "a", "b"};
inline constexpr const char* g_ffY[4] = {"y0", "y1", "a", "b"};
inline constexpr const char* g_EE[4] = {"mr", "ccr", "omr", "eom"};

inline const char* ab(uint32_t _bit) { return (_bit & 1) ? "b" : "a"; }
}  // namespace dsp56k::disasm
