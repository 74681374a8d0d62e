#pragma once

// The programmer-visible register block of the DSP56300 core and the accessors that read and
// write it by the register-field codes of the instruction set.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "dsp56k/core/types.h"

namespace dsp56k {
// The data registers' codes in the six-bit register field (DDDDDD).
namespace regCode {
constexpr uint32_t X0 = 4, X1 = 5, Y0 = 6, Y1 = 7, A0 = 8, B0 = 9, A2 = 10, B2 = 11, A1 = 12, B1 = 13, A = 14, B = 15;
}  // namespace regCode

// Register block. Generated code addresses these fields at fixed offsets: the order and the
// widths are pinned below.
struct DspRegs {
    uint64_t x;              // X1:X0, 48-bit form
    uint64_t y;              // Y1:Y0
    int64_t a;               // accumulator A, shifted form
    int64_t b;               // accumulator B, shifted form
    uint32_t r[8];           // address registers
    uint32_t n[8];           // offset registers
    uint32_t m[8];           // modifier registers, as written
    uint32_t moduloMask[8];  // derived from Mn: 0xFFFFFF linear, 0 bit-reverse, the block mask otherwise
    uint32_t moduloSize[8];  // derived from Mn: 0 linear, Mn+1 modulo, 0xFFFFFFFF multiple wrap-around
    uint32_t sr;             // status register
    uint32_t omr;            // operating mode register
    uint32_t pc;             // program counter
    uint32_t la;             // loop address
    uint32_t lc;             // loop counter
    uint32_t sp;             // stack pointer, a plain counter (entry used: sp & 15)
    uint8_t sc;              // stack counter
    uint64_t ss[16];         // system stack, entry = SSH << 24 | SSL
    uint32_t sz;             // stack size
    uint32_t vba;            // vector base address
    uint32_t ep;             // stack extension pointer
};

static_assert(std::is_standard_layout_v<DspRegs> && std::is_trivially_copyable_v<DspRegs>);
static_assert(offsetof(DspRegs, x) == 0);
static_assert(offsetof(DspRegs, y) == 8);
static_assert(offsetof(DspRegs, a) == 16);
static_assert(offsetof(DspRegs, b) == 24);
static_assert(offsetof(DspRegs, r) == 32);
static_assert(offsetof(DspRegs, n) == 64);
static_assert(offsetof(DspRegs, m) == 96);
static_assert(offsetof(DspRegs, moduloMask) == 128);
static_assert(offsetof(DspRegs, moduloSize) == 160);
static_assert(offsetof(DspRegs, sr) == 192);
static_assert(offsetof(DspRegs, omr) == 196);
static_assert(offsetof(DspRegs, pc) == 200);
static_assert(offsetof(DspRegs, la) == 204);
static_assert(offsetof(DspRegs, lc) == 208);
static_assert(offsetof(DspRegs, sp) == 212);
static_assert(offsetof(DspRegs, sc) == 216);
static_assert(offsetof(DspRegs, ss) == 224);
static_assert(offsetof(DspRegs, sz) == 352);
static_assert(offsetof(DspRegs, vba) == 356);
static_assert(offsetof(DspRegs, ep) == 360);
static_assert(sizeof(DspRegs) == 368);

// SR bit numbers
enum SrBit : uint32_t {
    SrBit_C = 0,  // carry
    SrBit_V = 1,  // overflow
    SrBit_Z = 2,  // zero
    SrBit_N = 3,  // negative (deferrable)
    SrBit_U = 4,  // unnormalised (deferrable)
    SrBit_E = 5,  // extension in use (deferrable)
    SrBit_L = 6,  // limit, sticky
    SrBit_S = 7,  // scaling
    SrBit_I0 = 8,
    SrBit_I1 = 9,
    SrBit_S0 = 10,  // scale down
    SrBit_S1 = 11,  // scale up
    SrBit_SC = 13,  // sixteen-bit compatibility
    SrBit_LF = 15,  // loop flag
    SrBit_FV = 16,  // DO FOREVER flag
    SrBit_SA = 17,  // sixteen-bit arithmetic
    SrBit_CE = 19,  // instruction cache enable
    SrBit_SM = 20,  // arithmetic saturation
    SrBit_RM = 21,  // rounding mode
    SrBit_CP0 = 22,
    SrBit_CP1 = 23,
};

enum SrMask : uint32_t {
    SR_C = 1u << SrBit_C,
    SR_V = 1u << SrBit_V,
    SR_Z = 1u << SrBit_Z,
    SR_N = 1u << SrBit_N,
    SR_U = 1u << SrBit_U,
    SR_E = 1u << SrBit_E,
    SR_L = 1u << SrBit_L,
    SR_S = 1u << SrBit_S,
    SR_I0 = 1u << SrBit_I0,
    SR_I1 = 1u << SrBit_I1,
    SR_S0 = 1u << SrBit_S0,
    SR_S1 = 1u << SrBit_S1,
    SR_SC = 1u << SrBit_SC,
    SR_LF = 1u << SrBit_LF,
    SR_FV = 1u << SrBit_FV,
    SR_SA = 1u << SrBit_SA,
    SR_CE = 1u << SrBit_CE,
    SR_SM = 1u << SrBit_SM,
    SR_RM = 1u << SrBit_RM,
    SR_CP0 = 1u << SrBit_CP0,
    SR_CP1 = 1u << SrBit_CP1,
};

// SR bits that select a compiled-code mode (RM, SM, SA, SC, S1, S0)
constexpr uint32_t g_srModeMask = 0x322C00;

// Condition codes of the 4-bit CCCC field.
enum ConditionCode : uint32_t {
    CC_CC = 0,
    CC_HS = 0,
    CC_GE = 1,
    CC_NE = 2,
    CC_PL = 3,
    CC_NN = 4,
    CC_EC = 5,
    CC_LC = 6,
    CC_GT = 7,
    CC_CS = 8,
    CC_LO = 8,
    CC_LT = 9,
    CC_EQ = 10,
    CC_MI = 11,
    CC_NR = 12,
    CC_ES = 13,
    CC_LS = 14,
    CC_LE = 15,
};

// Whether condition cc holds for the given SR (which must have no stale bits).
constexpr bool evalConditionSr(uint32_t sr, uint32_t cc) {
    const bool c = sr & SR_C, v = sr & SR_V, z = sr & SR_Z, n = sr & SR_N, u = sr & SR_U, e = sr & SR_E, l = sr & SR_L;
    switch (cc) {
        case CC_CC: return !c;
        case CC_GE: return n == v;
        case CC_NE: return !z;
        case CC_PL: return !n;
        case CC_NN: return !z && (u || e);
        case CC_EC: return !e;
        case CC_LC: return !l;
        case CC_GT: return !z && n == v;
        case CC_CS: return c;
        case CC_LT: return n != v;
        case CC_EQ: return z;
        case CC_MI: return n;
        case CC_NR: return z || (!u && !e);
        case CC_ES: return e;
        case CC_LS: return l;
        case CC_LE: return z || n != v;
        default: return false;
    }
}

// The sixteen conditions over the seven condition-code bits C, V, Z, N, U, E, L (SR bits 6-0):
// entry ccr has bit cc set when condition cc holds.
inline constexpr auto g_conditionTable = [] {
    std::array<uint16_t, 128> t{};
    for (uint32_t ccr = 0; ccr < 128; ++ccr)
        for (uint32_t cc = 0; cc < 16; ++cc)
            if (evalConditionSr(ccr, cc)) t[ccr] |= static_cast<uint16_t>(1u << cc);
    return t;
}();

// Per condition the bits among E, U and N (the deferred ones) that it depends on.
inline constexpr auto g_conditionDeferredBits = [] {
    std::array<uint8_t, 16> t{};
    for (uint32_t cc = 0; cc < 16; ++cc)
        for (uint32_t bit : {SR_E, SR_U, SR_N})
            for (uint32_t ccr = 0; ccr < 128; ++ccr)
                if (evalConditionSr(ccr, cc) != evalConditionSr(ccr ^ bit, cc)) t[cc] |= static_cast<uint8_t>(bit);
    return t;
}();

// ---- scaling, limiting and saturation on values (pure) ----

// Scaling and limiting of accumulators read as move sources: accumulator_transfer.h.

// Arithmetic saturation of a shifted value (SM mode): returns true (V) when it saturated.
// The chip's table: bits 55, 48 and 47 of the 56-bit result equal leave it; otherwise bit 55
// chooses the limit ($00:7FFFFF:FFFFFF when clear, $FF:800000:000000 when set). The same rule
// serves every ALU result, also one that overflowed out of 56 bits (so $7F:FFFFFF:FFFFFF + 1
// and NEG of $80:000000:000000 both give $FF:800000:000000 with V and L).
constexpr bool saturateShifted(int64_t& v) {
    const uint64_t u = asUnsigned(v);
    const bool b55 = (u >> 63) & 1, b48 = (u >> 56) & 1, b47 = (u >> 55) & 1;
    if (!b55 && (b48 || b47)) {
        v = toShifted(0x007FFFFFFFFFFFll);
        return true;
    }
    if (b55 && !(b48 && b47)) {
        v = toShifted(signExtend56(0xFF800000000000ull));
        return true;
    }
    return false;
}

// Deferred E, U and N from a saved shifted result.
constexpr bool computeE(int64_t r, uint32_t sr) {
    const int n = 1 + ((sr & SR_S0) ? 1 : 0) - ((sr & SR_S1) ? 1 : 0);
    const uint32_t mask = (0xFFFFFFFFu << n) & 0x3FF;
    const uint32_t t = static_cast<uint32_t>(r >> 54) & mask;
    return t != 0 && t != mask;
}
constexpr bool computeU(int64_t r, uint32_t sr) {
    const int c = ((sr & SR_S0) ? 1 : 0) - ((sr & SR_S1) ? 1 : 0);
    const uint64_t u = asUnsigned(r);
    return ((u >> (c + 55)) & 1) == ((u >> (c + 54)) & 1);
}
constexpr bool computeN(int64_t r) { return r < 0; }
// E, U and N of a saved result as SR bits: computeE, computeU and computeN without branches.
// Bit s of the shifted form is value bit 47 moved by the scaling mode (up by S0, down by
// S1): E is clear when bits 63 to s all agree, U is set when bits s and s - 1 agree.
constexpr uint32_t deferredFlagsAt(int64_t r, uint32_t s) {
    const uint64_t u = asUnsigned(r);
    const uint32_t e = asUnsigned(r >> s) + 1 > 1 ? SR_E : 0u;
    const uint32_t unnormalised = (((u >> (s - 1)) ^ (u >> s)) & 1) ? 0u : SR_U;
    return e | unnormalised | (static_cast<uint32_t>(u >> 63) << SrBit_N);
}
constexpr uint32_t deferredFlags(int64_t r, uint32_t sr) {
    if (!(sr & (SR_S0 | SR_S1))) [[likely]]
        return deferredFlagsAt(r, 55);
    return deferredFlagsAt(r, 55 + ((sr >> SrBit_S0) & 1) - ((sr >> SrBit_S1) & 1));
}

// Whether the scaling bit pair of an accumulator (shifted form) differs under the scaling mode.
constexpr bool scalingBitDiffers(int64_t acc, uint32_t sr) {
    const int c = ((sr & SR_S0) ? 1 : 0) - ((sr & SR_S1) ? 1 : 0);
    const uint64_t u = asUnsigned(acc);
    // value bits 46 and 45 (shifted: 54 and 53), moved up by S0 and down by S1
    return ((u >> (54 + c)) & 1) != ((u >> (53 + c)) & 1);
}

// Deferred condition-code state, kept next to the register block by the DSP object.
struct LazyCcr {
    uint8_t index = 0;   // accumulator that produced the last result (0 A, 1 B)
    int64_t result = 0;  // last ALU result, shifted form
    uint32_t dirty = 0;  // SR bits that are stale (0x08 N, 0x10 U, 0x20 E; 0x80 dropped on flush)
};

// Modifier write hook: lets the owner of the registers route every Mn write through its own
// modifier decode (which may log); null applies the decode directly.
using ModifierWriteFunc = void (*)(void* context, uint32_t index, uint32_t value);

// System stack. SP counts entries (the entry used is SP & 15; bit 4 reads as the stack error
// flag SE and bit 5 as the underflow flag UF, as on the chip). The chip's stack holds entries
// 1 to 15: a push while SP is 15 (the 16th nested one) overflows and a pop while SP is 0
// underflows. Either one is a stack error, which the owner turns into the stack-error
// interrupt through its hook; the push or pop itself still happens.
constexpr uint32_t g_spFull = 15;
constexpr bool isStackOverflowPush(uint32_t spBefore) { return spBefore == g_spFull; }
constexpr bool isStackUnderflowPop(uint32_t spBefore) { return spBefore == 0; }
using StackErrorFunc = void (*)(void* context, bool underflow);

// Accessors on one register block and its deferred condition codes, by the register-field
// codes of the instruction set. The object holds references only: the owner keeps DspRegs and
// LazyCcr as its own members (the DSP object does, at the positions its layout fixes) and binds
// one DspRegisterFile to them. Every Mn write goes through set_m, which calls the owner's
// modifier hook when one is given. Invalid codes read as g_invalid24, g_invalid56 or
// g_invalidEE and writes with them change nothing.
class DspRegisterFile {
public:
    DspRegisterFile(DspRegs& regs, LazyCcr& ccr, ModifierWriteFunc setM = nullptr, void* setMContext = nullptr)
        : m_regs(regs), m_ccr(ccr), m_setM(setM), m_setMContext(setMContext) {}

    // The hook that hears of stack errors (null: none); it gets the modifier hook's context.
    void setStackErrorHook(StackErrorFunc hook) { m_stackError = hook; }

    DspRegs& regs() { return m_regs; }
    const DspRegs& regs() const { return m_regs; }
    LazyCcr& lazyCcr() { return m_ccr; }

    // ---- hardware reset of the register state ----
    void resetRegisters();

    // ---- flags and conditions ----
    // E, U and N that are dirty, from the saved result under the scaling mode; the other
    // dirty bits are dropped.
    void flushLazyCcr() {
        if (!m_ccr.dirty) return;
        m_regs.sr = srWithDeferredBits();
        m_ccr.dirty = 0;
    }
    // SR with its deferred bits, computed without changing the record.
    uint32_t srWithDeferredBits() const {
        const uint32_t m = m_ccr.dirty & (SR_E | SR_U | SR_N);
        return m ? (m_regs.sr & ~m) | (deferredFlags(m_ccr.result, m_regs.sr) & m) : m_regs.sr;
    }
    void setLazyCcr(uint32_t index, int64_t result, uint32_t bits) {
        m_ccr.index = static_cast<uint8_t>(index);
        m_ccr.result = result;
        m_ccr.dirty |= bits;
    }
    // Only the deferred bits that the condition reads are computed, and they are not stored:
    // the record stays as it is, so the next flush gives what a flush here would have given.
    bool evalCondition(uint32_t cc) {
        if (cc >= 16) return false;
        uint32_t sr = m_regs.sr;
        const uint32_t d = m_ccr.dirty & g_conditionDeferredBits[cc];
        if (d) sr = (sr & ~d) | (deferredFlags(m_ccr.result, sr) & d);
        return (g_conditionTable[sr & 0x7F] >> cc) & 1;
    }
    // "SLEUNZVC" with capitals for set bits; out must hold 9 chars
    void ccrString(char* out);

    uint32_t getSR() {
        flushLazyCcr();
        return m_regs.sr;
    }
    void setSR(uint32_t v) {
        m_ccr.dirty = 0;
        m_regs.sr = v & g_mask24;
    }
    // A write of SR that keeps the CCR (MR by ANDI, ORI or the EE code): deferred E and U
    // are computed first when the scaling mode changes, so that they keep the mode of the
    // instruction that produced them, as on the chip. The CCR byte of v is not used: it may
    // predate that computation.
    void setSrKeepingCcr(uint32_t v) {
        if (((v ^ m_regs.sr) & (SR_S0 | SR_S1)) && m_ccr.dirty) flushLazyCcr();
        m_regs.sr = ((v & ~0xFFu) | (m_regs.sr & 0xFFu)) & g_mask24;
    }

    bool sa() const { return m_regs.sr & SR_SA; }
    // bus word to register form and back: in 16-bit arithmetic mode a 16-bit word moves to
    // bits 23-8 of the register; otherwise unchanged
    uint32_t busToRegister(uint32_t w) const { return sa() ? word16To24(w) : (w & g_mask24); }
    uint32_t registerToBus(uint32_t w) const { return sa() ? word24To16(w) : (w & g_mask24); }
    bool srBit(uint32_t mask) const { return m_regs.sr & mask; }

    // set or clear SR bits and mark them clean
    void setCcr(uint32_t mask, bool on) {
        m_ccr.dirty &= ~mask;
        setCcrRaw(mask, on);
    }
    // set or clear SR bits only (a dirty bit is still recomputed by the next flush)
    void setCcrRaw(uint32_t mask, bool on) {
        if (on)
            m_regs.sr |= mask;
        else
            m_regs.sr &= ~mask;
    }

    // immediate flag helpers
    void setN(int64_t shifted) { setCcr(SR_N, shifted < 0); }
    void setZ(int64_t v) { setCcr(SR_Z, v == 0); }
    void setE(int64_t shifted) { setCcr(SR_E, computeE(shifted, m_regs.sr)); }
    void setU(int64_t shifted) { setCcr(SR_U, computeU(shifted, m_regs.sr)); }
    void setLfromV() {
        if (m_regs.sr & SR_V) setCcr(SR_L, true);
    }
    // V when the top bytes of the two shifted values differ; with saturate and SM set the
    // saturation of the second value decides instead
    void setV(int64_t before, int64_t& after, bool saturate);

    // ---- scaling, limiting, saturation ----
    // S from both accumulators (the rule of a whole-register check; moves use noteScaling)
    void computeScalingBit();
    // Every move of an accumulator to the data bus (24-bit and long moves alike): S is set
    // when the scaling bit pair of that accumulator differs (sticky, as on the chip).
    void noteScaling(int64_t acc) {
        if (!(m_regs.sr & SR_S) && scalingBitDiffers(acc, m_regs.sr)) setCcr(SR_S, true);
    }
    // 24-bit limiting of a scaled accumulator value (scaleAccumulatorForMove: the exact 56-bit
    // value after scaling, up to 57 bits); sets L when it limits
    uint32_t transferSaturation24(int64_t scaled);
    // arithmetic saturation of a shifted value while SM is set; sets V when it saturated
    bool saturateArithmetic(int64_t& v);
    // clears V, saturates, sets L when V ended up set
    bool saturateArithmeticL(int64_t& v);

    // ---- accumulators as move sources and destinations ----
    // scaled, then limited through transferSaturation24
    uint32_t getA() { return getAcc24(0); }
    uint32_t getB() { return getAcc24(1); }
    uint32_t getAcc24(uint32_t index);
    void setA24(uint32_t w) { m_regs.a = acc24(w); }
    void setB24(uint32_t w) { m_regs.b = acc24(w); }
    void setAcc24(uint32_t index, uint32_t w) { (index ? m_regs.b : m_regs.a) = acc24(w); }
    int64_t& acc(uint32_t index) { return index ? m_regs.b : m_regs.a; }
    void setAccumulator(uint32_t index, int64_t value56) { acc(index) = toShifted(value56); }
    // the 48-bit L: source of A (0) or B (1), 48-bit limited, L set on limiting
    uint64_t getAB48(uint32_t index);
    uint64_t getAB48Mode16(uint32_t index);

    // ---- register-field codes ----
    uint32_t readDDDDDD(uint32_t code);
    void writeDDDDDD(uint32_t code, uint32_t value);
    uint32_t readMovecRegister(uint32_t code);
    void writeMovecRegister(uint32_t code, uint32_t value);
    uint32_t readee(uint32_t code);
    void writeee(uint32_t code, uint32_t value);
    uint32_t readff(uint32_t code);
    void writeff(uint32_t code, uint32_t value);
    uint32_t readEE(uint32_t code);
    void writeEE(uint32_t code, uint32_t value);
    uint32_t readqq(uint32_t code) const;
    uint32_t readQQ(uint32_t code) const;
    uint32_t readSSS(uint32_t code) const;
    uint32_t readQQQ(uint32_t code) const;
    // multiply source pairs (first, second) as 24-bit words; false for an invalid code
    bool readQQQpair(uint32_t code, uint32_t& s1, uint32_t& s2) const;
    bool readQQQQ(uint32_t code, uint32_t& s1, uint32_t& s2) const;
    // 56-bit ALU source in the shifted form; 'accIndex' is the accumulator for codes 0 and 1
    int64_t readJJJ(uint32_t code, uint32_t accIndex) const;
    // the same sources as 56-bit values with bits 63-56 zero
    int64_t readTccSource(uint32_t code, uint32_t accIndex) const;
    // L: move registers as a 48-bit pair (high word in bits 47-24)
    uint64_t readLLL(uint32_t code);
    void writeLLL(uint32_t code, uint64_t value);

    // 24-bit registers X0..Y1 by index 0 X0, 1 X1, 2 Y0, 3 Y1
    uint32_t x0() const { return loword(m_regs.x); }
    uint32_t x1() const { return hiword(m_regs.x); }
    uint32_t y0() const { return loword(m_regs.y); }
    uint32_t y1() const { return hiword(m_regs.y); }
    void setX0(uint32_t v) { setLoword(m_regs.x, v); }
    void setX1(uint32_t v) { setHiword(m_regs.x, v); }
    void setY0(uint32_t v) { setLoword(m_regs.y, v); }
    void setY1(uint32_t v) { setHiword(m_regs.y, v); }

    // ---- modifier registers ----
    void set_m(uint32_t index, uint32_t value);

    // ---- system stack ----
    uint32_t ssIndex() const { return m_regs.sp & 15; }
    uint32_t ssh() const { return hiword(m_regs.ss[ssIndex()]); }
    uint32_t ssl() const { return loword(m_regs.ss[ssIndex()]); }
    void incSP() {
        if (isStackOverflowPush(m_regs.sp)) [[unlikely]]
            stackError(false);
        ++m_regs.sp;
        ++m_regs.sc;
    }
    void decSP() {
        if (isStackUnderflowPop(m_regs.sp)) [[unlikely]]
            stackError(true);
        --m_regs.sp;
        --m_regs.sc;
    }
    void pushPCSR() {
        flushLazyCcr();
        incSP();
        m_regs.ss[ssIndex()] = makeReg48(m_regs.pc, m_regs.sr);
    }
    void jsr(uint32_t target) {
        pushPCSR();
        m_regs.pc = target & g_mask24;
    }
    void popPCSR() {
        const uint64_t e = m_regs.ss[ssIndex()];
        m_ccr.dirty = 0;
        m_regs.sr = loword(e);
        m_regs.pc = hiword(e);
        decSP();
    }
    void popPC() {
        m_regs.pc = ssh();
        decSP();
    }
    uint32_t popSSH();
    void pushSSH(uint32_t v);
    uint32_t readSSL() const { return ssl(); }
    void writeSSL(uint32_t v);

private:
    int64_t acc24(uint32_t w) const;
    uint32_t read16(uint32_t w24) const { return word24To16(w24); }
    void stackError(bool underflow) {
        if (m_stackError) m_stackError(m_setMContext, underflow);
    }

    DspRegs& m_regs;
    LazyCcr& m_ccr;
    ModifierWriteFunc m_setM;
    void* m_setMContext;
    StackErrorFunc m_stackError = nullptr;
};
}  // namespace dsp56k
