// Programs assembled by a56 run on the interpreter and give the results that the family
// manual defines: a 24-step division, a MAC FIR filter in a DO loop with XY parallel moves,
// nested DO / REP / BRKcc, JSR / RTS with IFcc, rounding and limiting under each scaling mode,
// and NORM.

#include <gtest/gtest.h>

#include <array>

#include "tests/dsp56k/interpreter/interp_machine.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace {
constexpr TWord g_start = 0x100;

int64_t s24(TWord w) { return signExtend24(w); }
}  // namespace

TEST(InterpPrograms, TwentyFourDivStepsLeaveTheQuotientInA0) {
    InterpMachine m;
    load(m, "interp_div");
    m.run(g_start);
    for (TWord i = 0; i < 6; ++i) {
        const uint64_t dividend = m.x(2 * i), divisor = m.x(2 * i + 1);
        // fractions: quotient = dividend / divisor with 23 fraction bits, truncated
        const TWord expected = static_cast<TWord>((dividend << 23) / divisor);
        EXPECT_EQ(m.y(2 * i), expected) << "pair " << i;
    }
    EXPECT_EQ(m.y(0), 0x400000u);
    EXPECT_EQ(m.y(4), 0x2AAAAAu);
    EXPECT_EQ(m.dsp.regs.sp, 0u);
}

TEST(InterpPrograms, MacFirInADoLoopWithXyMoves) {
    InterpMachine m;
    load(m, "interp_fir");
    m.run(g_start);
    for (TWord out = 0; out < 4; ++out) {
        int64_t acc = 0;  // 56-bit value, A0 LSB = 1
        for (TWord j = 0; j < 8; ++j) acc += s24(m.x(out + j)) * s24(m.y(j)) * 2;
        // convergent rounding at the A1 LSB
        const int64_t half = int64_t(1) << 23;
        int64_t r = acc + half;
        if ((r & ((int64_t(1) << 24) - 1)) == 0) r &= ~(int64_t(1) << 24);
        r &= ~((int64_t(1) << 24) - 1);
        const TWord limited = r >= (int64_t(1) << 47)   ? 0x7FFFFF
                              : r < -(int64_t(1) << 47) ? 0x800000
                                                        : mask24(asUnsigned(r) >> 24);
        EXPECT_EQ(m.x(0x20 + 3 * out), limited) << "output " << out;
        EXPECT_EQ(m.x(0x21 + 3 * out), mask24(asUnsigned(r) >> 24)) << "output " << out;
        // A2 moves out sign-extended
        EXPECT_EQ(m.x(0x22 + 3 * out), mask24(asUnsigned(r >> 48))) << "output " << out;
    }
    // the last window sums past 1.0: its move is limited and L is set
    EXPECT_EQ(m.x(0x29), 0x7FFFFFu);
    EXPECT_TRUE(m.dsp.getSR() & SR_L);
    EXPECT_EQ(m.dsp.regs.r[1], 4u);
    EXPECT_EQ(m.dsp.regs.sp, 0u);
}

TEST(InterpPrograms, NestedDoRepAndBrkcc) {
    InterpMachine m;
    load(m, "interp_loops");
    m.run(g_start);
    // three outer passes, each with three inner passes (BRKEQ) of two INCs
    EXPECT_EQ(m.a56(), (int64_t(3) << 24) | 18);
    EXPECT_EQ(m.b56(), int64_t(3) << 24);
    EXPECT_EQ(m.dsp.regs.lc, 0x21u);
    EXPECT_EQ(m.dsp.regs.la, 0x33u);
    EXPECT_EQ(m.dsp.regs.sp, 0u);
    EXPECT_EQ(m.dsp.regs.sc, 0u);
    EXPECT_FALSE(m.dsp.getSR() & (SR_LF | SR_FV));
}

TEST(InterpPrograms, JsrRtsAndIfcc) {
    InterpMachine m;
    load(m, "interp_jsr_ifcc");
    m.run(g_start);
    EXPECT_EQ(m.x(0x10), 0x7FFFFFu);     // $00:900000 as a move: limited
    EXPECT_EQ(m.x(0x12) & 0xFF, 0x40u);  // IFcc kept TST's CCR; only L from the limited move
    EXPECT_EQ(m.x(0x11), 0xC00000u);
    EXPECT_EQ(m.a56() >> 24, 0xC00000);
    EXPECT_EQ(m.ccr() & 0x3F, static_cast<uint32_t>(SR_E | SR_U));
    EXPECT_EQ(m.dsp.regs.sp, 0u);
}

namespace {
struct RoundExpect {
    TWord a2, a1, a0, moved;
};

// From the family manual's rounding definition (convergent unless RM, the rounding position
// moved by S0 / S1) and the scaled, limited move of the result.
constexpr std::array<RoundExpect, 42> g_rounding{{
    {0x00, 0x123456, 0x000000, 0x123456},  // mode 0 case 0
    {0x00, 0x123458, 0x000000, 0x123458},  // mode 0 case 1
    {0x00, 0x800000, 0x000000, 0x7FFFFF},  // mode 0 case 2
    {0xFF, 0x876543, 0x000000, 0x876543},  // mode 0 case 3
    {0x00, 0x123455, 0x000000, 0x123455},  // mode 0 case 4
    {0xFF, 0xC00000, 0x000000, 0xC00000},  // mode 0 case 5
    {0x00, 0x123456, 0x000000, 0x123456},  // mode 0 case 6
    {0x00, 0x123456, 0x000000, 0x091A2B},  // mode 1 case 0
    {0x00, 0x123458, 0x000000, 0x091A2C},  // mode 1 case 1
    {0x00, 0x800000, 0x000000, 0x400000},  // mode 1 case 2
    {0xFF, 0x876544, 0x000000, 0xC3B2A2},  // mode 1 case 3
    {0x00, 0x123454, 0x000000, 0x091A2A},  // mode 1 case 4
    {0xFF, 0xC00000, 0x000000, 0xE00000},  // mode 1 case 5
    {0x00, 0x123456, 0x000000, 0x091A2B},  // mode 1 case 6
    {0x00, 0x123456, 0x800000, 0x2468AD},  // mode 2 case 0
    {0x00, 0x123457, 0x800000, 0x2468AF},  // mode 2 case 1
    {0x00, 0x800000, 0x000000, 0x7FFFFF},  // mode 2 case 2
    {0xFF, 0x876543, 0x800000, 0x800000},  // mode 2 case 3
    {0x00, 0x123455, 0x000000, 0x2468AA},  // mode 2 case 4
    {0xFF, 0xC00000, 0x000000, 0x800000},  // mode 2 case 5
    {0x00, 0x123456, 0x000000, 0x2468AC},  // mode 2 case 6
    {0x00, 0x123457, 0x000000, 0x123457},  // mode 3 case 0
    {0x00, 0x123458, 0x000000, 0x123458},  // mode 3 case 1
    {0x00, 0x800000, 0x000000, 0x7FFFFF},  // mode 3 case 2
    {0xFF, 0x876543, 0x000000, 0x876543},  // mode 3 case 3
    {0x00, 0x123455, 0x000000, 0x123455},  // mode 3 case 4
    {0xFF, 0xC00000, 0x000000, 0xC00000},  // mode 3 case 5
    {0x00, 0x123456, 0x000000, 0x123456},  // mode 3 case 6
    {0x00, 0x123456, 0x000000, 0x091A2B},  // mode 4 case 0
    {0x00, 0x123458, 0x000000, 0x091A2C},  // mode 4 case 1
    {0x00, 0x800000, 0x000000, 0x400000},  // mode 4 case 2
    {0xFF, 0x876544, 0x000000, 0xC3B2A2},  // mode 4 case 3
    {0x00, 0x123456, 0x000000, 0x091A2B},  // mode 4 case 4
    {0xFF, 0xC00000, 0x000000, 0xE00000},  // mode 4 case 5
    {0x00, 0x123456, 0x000000, 0x091A2B},  // mode 4 case 6
    {0x00, 0x123456, 0x800000, 0x2468AD},  // mode 5 case 0
    {0x00, 0x123457, 0x800000, 0x2468AF},  // mode 5 case 1
    {0x00, 0x800000, 0x000000, 0x7FFFFF},  // mode 5 case 2
    {0xFF, 0x876543, 0x800000, 0x800000},  // mode 5 case 3
    {0x00, 0x123455, 0x000000, 0x2468AA},  // mode 5 case 4
    {0xFF, 0xC00000, 0x000000, 0x800000},  // mode 5 case 5
    {0x00, 0x123456, 0x800000, 0x2468AD},  // mode 5 case 6
}};
}  // namespace

TEST(InterpPrograms, RoundingAndLimitingUnderEachScalingMode) {
    InterpMachine m;
    load(m, "interp_rounding");
    m.run(g_start);
    for (size_t i = 0; i < g_rounding.size(); ++i) {
        const RoundExpect& e = g_rounding[i];
        const TWord base = static_cast<TWord>(4 * i);
        EXPECT_EQ(m.y(base), mask24(asUnsigned(signExtend(e.a2, 8)))) << "mode " << i / 7 << " case " << i % 7;
        EXPECT_EQ(m.y(base + 1), e.a1) << "mode " << i / 7 << " case " << i % 7;
        EXPECT_EQ(m.y(base + 2), e.a0) << "mode " << i / 7 << " case " << i % 7;
        EXPECT_EQ(m.y(base + 3), e.moved) << "mode " << i / 7 << " case " << i % 7;
    }
}

TEST(InterpPrograms, NormLoopNormalises) {
    InterpMachine m;
    load(m, "interp_norm");
    m.run(g_start);
    struct {
        TWord a2, a1, a0, r1;
    } const expected[] = {
        {0x00, 0x400000, 0, 0xFFFFEA},      // 22 left shifts
        {0xFFFFFF, 0x800000, 0, 0xFFFFE9},  // 23 left shifts (A2 moves out sign-extended)
        {0x00, 0x400000, 0, 0x000002},      // 2 right shifts
        {0x00, 0x000000, 0, 0x000000},      // zero stays
    };
    for (TWord i = 0; i < 4; ++i) {
        EXPECT_EQ(m.y(4 * i), expected[i].a2) << i;
        EXPECT_EQ(m.y(4 * i + 1), expected[i].a1) << i;
        EXPECT_EQ(m.y(4 * i + 2), expected[i].a0) << i;
        EXPECT_EQ(m.y(4 * i + 3), expected[i].r1) << i;
    }
}
