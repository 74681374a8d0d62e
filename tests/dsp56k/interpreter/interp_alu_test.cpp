// Data-ALU handlers one instruction at a time: results and condition codes at the edges the
// family manual defines (carry and overflow out of 56 bits, saturation, shifts by 0 and by
// register counts, multiplies by powers of two, convergent and two's-complement rounding,
// CLB, MAX, AND(I) on the CCR), and the deferred E, U and N bits.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp56k/interpreter/handler_table.h"
#include "dsp56k/interpreter/handlers.h"
#include "tests/dsp56k/interpreter/interp_machine.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace {
constexpr int64_t v56(uint32_t a2, uint32_t a1, uint32_t a0) {
    return signExtend56((uint64_t(a2 & 0xFF) << 48) | (uint64_t(a1 & 0xFFFFFF) << 24) | (a0 & 0xFFFFFF));
}
constexpr int64_t g_keep = INT64_MIN;  // "not checked"

struct AluCase {
    const char* name;
    TWord op, ext;
    int64_t a, b;   // 56-bit values
    uint64_t x, y;  // 48-bit X1:X0, Y1:Y0
    TWord sr;
    int64_t expectA, expectB;
    uint32_t ccrMask, ccr;  // CCR bits checked (after computing the deferred ones)
};

constexpr TWord C = SR_C, V = SR_V, Z = SR_Z, N = SR_N, U = SR_U, E = SR_E, L = SR_L;
constexpr TWord g_sr = 0x000300;
constexpr TWord SM = SR_SM, RM = SR_RM, S0 = SR_S0, S1 = SR_S1;
constexpr int64_t g_maxPos = v56(0x7F, 0xFFFFFF, 0xFFFFFF);
constexpr int64_t g_minNeg = v56(0x80, 0, 0);

const std::vector<AluCase> g_cases = {
    // ADD B,A ($200010)
    {"add carries out of bit 55", 0x200010, 0, -1, 1, 0, 0, g_sr, 0, g_keep, C | V | Z | L | N, C | Z},
    {"add overflows", 0x200010, 0, g_maxPos, 1, 0, 0, g_sr, g_minNeg, g_keep, C | V | L | N, V | L | N},
    // under SM the chip's saturation table looks at bits 55, 48 and 47 of the 56-bit result
    // and limits by bit 55, also after an overflow: $80:000000:000000 saturates negative
    {"add overflows and saturates", 0x200010, 0, g_maxPos, 1, 0, 0, g_sr | SM, v56(0xFF, 0x800000, 0), g_keep, V | L,
     V | L},
    {"add saturates beyond 48 bits", 0x200010, 0, v56(0, 0x7FFFFF, 0), v56(0, 0x000001, 0), 0, 0, g_sr | SM,
     v56(0, 0x7FFFFF, 0xFFFFFF), g_keep, V | L | E, V | L},
    {"add in range under SM", 0x200010, 0, v56(0, 0x100000, 0), v56(0, 0x100000, 0), 0, 0, g_sr | SM,
     v56(0, 0x200000, 0), g_keep, V | L | E | U | N | Z, U},
    // ADD #xx,A and #xxxx,A (6-bit immediate at the A1 LSB; the word sign-extended)
    {"add #xx", 0x014580, 0, v56(0, 1, 0), 0, 0, 0, g_sr, v56(0, 6, 0), g_keep, Z, 0},
    {"add #xxxx negative word", 0x0140C0, 0xFFFFFF, v56(0, 1, 0), 0, 0, 0, g_sr, 0, g_keep, Z | C, Z | C},
    // INC A ($000008), DEC A ($00000A)
    {"inc of -1", 0x000008, 0, -1, 0, 0, 0, g_sr, 0, g_keep, Z | C | V, Z | C},
    {"dec of 0", 0x00000A, 0, 0, 0, 0, 0, g_sr, -1, g_keep, Z | C | V | N, C | N},
    {"inc of the largest value", 0x000008, 0, g_maxPos, 0, 0, 0, g_sr, g_minNeg, g_keep, V | L, V | L},
    // NEG A ($200036), ABS A ($200026)
    {"neg of the most negative", 0x200036, 0, g_minNeg, 0, 0, 0, g_sr, g_minNeg, g_keep, V | L, V | L},
    {"abs of the most negative", 0x200026, 0, g_minNeg, 0, 0, 0, g_sr, g_minNeg, g_keep, V | L, V | L},
    // the one saturation rule of ADD, SUB, ABS and NEG under SM
    {"neg of the most negative saturates", 0x200036, 0, g_minNeg, 0, 0, 0, g_sr | SM, v56(0xFF, 0x800000, 0), g_keep,
     V | L, V | L},
    {"abs of the most negative saturates", 0x200026, 0, g_minNeg, 0, 0, 0, g_sr | SM, v56(0xFF, 0x800000, 0), g_keep,
     V | L, V | L},
    {"sub overflows and saturates", 0x200014, 0, g_minNeg, 1, 0, 0, g_sr | SM, v56(0, 0x7FFFFF, 0xFFFFFF), g_keep,
     V | L, V | L},
    {"abs keeps C", 0x200026, 0, v56(0xFF, 0xFFFFFF, 0), 0, 0, 0, g_sr | C, v56(0, 1, 0), g_keep, C | N, C},
    // SUB X0,A ($200044), SBC X,A ($200025)
    {"sub borrows", 0x200044, 0, 0, 0, 0x000000400000ull, 0, g_sr, v56(0xFF, 0xC00000, 0), g_keep, C | N | V | Z,
     C | N},
    {"sbc with carry", 0x200025, 0, v56(0, 0, 5), 0, 0x000000000002ull, 0, g_sr | C, v56(0, 0, 2), g_keep, C | Z, 0},
    // ADDL B,A ($200012), SUBL B,A ($200016)
    {"addl doubling changes bit 55", 0x200012, 0, v56(0x40, 0, 0), 0, 0, 0, g_sr, v56(0x80, 0, 0), g_keep, V | L,
     V | L},
    {"subl", 0x200016, 0, v56(0, 0x100000, 0), v56(0, 0x100000, 0), 0, 0, g_sr, v56(0, 0x100000, 0), g_keep, V | Z | C,
     0},
    // ADDR B,A ($200002): A / 2 + B
    {"addr", 0x200002, 0, v56(0, 0x400000, 0), v56(0, 0x100000, 0), 0, 0, g_sr, v56(0, 0x300000, 0), g_keep, V | Z, 0},
    // CLR A ($200013): E U N Z V set as defined, C and L kept
    {"clr", 0x200013, 0, v56(1, 2, 3), 0, 0, 0, g_sr | C | L | V | N | E, 0, g_keep, 0xFF, C | L | U | Z},
    // TST A ($200003): C kept, V cleared, N of the value
    {"tst keeps C", 0x200003, 0, v56(0xFF, 0x800000, 0), 0, 0, 0, g_sr | C | V, g_keep, g_keep, C | V | N | Z, C | N},
    // CMP X0,A ($200045): A unchanged, N of the difference
    {"cmp", 0x200045, 0, v56(0, 0x100000, 0), 0, 0x000000200000ull, 0, g_sr, v56(0, 0x100000, 0), g_keep, N | C | Z | V,
     N | C},
    {"cmp #xx of a negative value", 0x014185, 0, g_minNeg, 0, 0, 0, g_sr, g_minNeg, g_keep, V | L | N, V | L},
    // CMPM X0,A ($200047)
    {"cmpm", 0x200047, 0, v56(0xFF, 0xF00000, 0), 0, 0x000000100000ull, 0, g_sr, g_keep, g_keep, Z | V | C, Z},
    // ASL A ($200032), ASL #ii,A,A ($0C1D00 + ii << 1), ASR A ($200022)
    {"asl by 0 clears C and V", 0x0C1D00, 0, v56(0xC0, 0, 0), 0, 0, 0, g_sr | C | V, v56(0xC0, 0, 0), g_keep, C | V, 0},
    {"asl changes the sign", 0x200032, 0, v56(0x40, 0, 0), 0, 0, 0, g_sr, v56(0x80, 0, 0), g_keep, C | V | L, V | L},
    {"asl shifts out a 1", 0x200032, 0, v56(0xC0, 0, 1), 0, 0, 0, g_sr, v56(0x80, 0, 2), g_keep, C | V | L, C},
    {"asl by 8", 0x0C1D00 | (8 << 1), 0, v56(0, 0, 1), 0, 0, 0, g_sr, v56(0, 0, 0x100), g_keep, C | V, 0},
    // by 55 the sign of -1 never changes; by 56 the first zero shifted in reaches bit 55
    {"asl of -1 by 55", 0x0C1D00 | (55 << 1), 0, -1, 0, 0, 0, g_sr, g_minNeg, g_keep, C | V | L, C},
    {"asl of -1 by 56", 0x0C1D00 | (56 << 1), 0, -1, 0, 0, 0, g_sr, 0, g_keep, C | V | L | Z, C | V | L | Z},
    {"asl of 0 by 63", 0x0C1D00 | (63 << 1), 0, 0, 0, 0, 0, g_sr, 0, g_keep, C | V | L | Z, Z},
    {"asr of one LSB", 0x200022, 0, v56(0, 0, 1), 0, 0, 0, g_sr, 0, g_keep, Z | C | V, Z | C},
    {"asr #ii,B,A", 0x0C1C00 | 0x80 | (4 << 1), 0, 0, v56(0xFF, 0, 0), 0, 0, g_sr, v56(0xFF, 0xF00000, 0), g_keep,
     C | V | N, N},
    // LSL X0,A ($0C1E18), LSR X0,A ($0C1E38): count taken modulo 32
    {"lsl by 32 is by 0", 0x0C1E18, 0, v56(0, 0x800001, 0), 0, 32, 0, g_sr | C, v56(0, 0x800001, 0), g_keep, C | N | Z,
     N},
    {"lsl by 1", 0x0C1E18, 0, v56(0x12, 0x800001, 0x345678), 0, 1, 0, g_sr, v56(0x12, 0x000002, 0x345678), g_keep,
     C | N | Z | V, C},
    {"lsr by 24", 0x0C1E38, 0, v56(0, 0x800001, 0), 0, 24, 0, g_sr, v56(0, 0, 0), g_keep, C | N | Z, C | Z},
    // ROL A ($200037), ROR A ($200027)
    {"rol through C", 0x200037, 0, v56(0, 0x800000, 0), 0, 0, 0, g_sr | C, v56(0, 0x000001, 0), g_keep, C | N | Z, C},
    {"ror through C", 0x200027, 0, v56(0, 0x000001, 0), 0, 0, 0, g_sr | C, v56(0, 0x800000, 0), g_keep, C | N | Z,
     C | N},
    // AND X0,A ($200046), OR X0,A ($200042), EOR X0,A ($200043), NOT A ($200017)
    {"and keeps A2 and A0", 0x200046, 0, v56(0x12, 0xFFFFFF, 0x345678), 0, 0x0000000F0F0Full, 0, g_sr | C,
     v56(0x12, 0x0F0F0F, 0x345678), g_keep, C | N | Z | V, C},
    {"eor to zero", 0x200043, 0, v56(0, 0xABCDEF, 0), 0, 0x000000ABCDEFull, 0, g_sr | V, 0, g_keep, N | Z | V, Z},
    {"not", 0x200017, 0, v56(0, 0x7FFFFF, 1), 0, 0, 0, g_sr, v56(0, 0x800000, 1), g_keep, N | Z | V, N},
    // MPY X0,#n,A ($0100D0 + n << 8)
    {"mpy #0 negates", 0x0100D0, 0, 0, 0, 0x000000200000ull, 0, g_sr, v56(0xFF, 0xE00000, 0), g_keep, Z | V, 0},
    {"mpy #1 halves", 0x0101D0, 0, 0, 0, 0x000000200000ull, 0, g_sr, v56(0, 0x100000, 0), g_keep, Z | V, 0},
    {"mpy #24 gives 0", 0x0118D0, 0, 5, 0, 0x000000200000ull, 0, g_sr, 0, g_keep, Z, Z},
    // MAC X0,#1,A ($0101D2) saturates under SM like every other MAC
    {"mac #n saturates", 0x0101D2, 0, v56(0, 0x7FFFFF, 0), 0, 0x000000400000ull, 0, g_sr | SM,
     v56(0, 0x7FFFFF, 0xFFFFFF), g_keep, V | L, V | L},
    // MPY X0,X0,A ($200080), MPYR X1,X0,A ($2000A1), MAC X0,X0,A ($200082)
    {"mpy of -1.0 by -1.0", 0x200080, 0, 0, 0, 0x000000800000ull, 0, g_sr, v56(0, 0x800000, 0), g_keep, V | E, E},
    {"mpyr rounds a half to even", 0x2000A1, 0, 0, 0, 0x000001400000ull, 0, g_sr, 0, g_keep, Z, Z},
    {"mpyr with RM rounds a half up", 0x2000A1, 0, 0, 0, 0x000001400000ull, 0, g_sr | RM, v56(0, 1, 0), g_keep, Z, 0},
    {"mpyr rounds an odd half up", 0x2000A1, 0, 0, 0, 0x000003400000ull, 0, g_sr, v56(0, 2, 0), g_keep, Z, 0},
    {"mac overflows", 0x200082, 0, g_maxPos, 0, 0x000000400000ull, 0, g_sr, v56(0x80, 0x1FFFFF, 0xFFFFFF), g_keep,
     V | L, V | L},
    // MPYsu / MPYuu X0,X0,A ($012780 / $0127C0), DMACss X0,X0,A ($012480), DMACuu ($0124C0)
    {"mpysu", 0x012780, 0, 5, 0, 0x000000800000ull, 0, g_sr, v56(0xFF, 0x800000, 0), g_keep, V | Z, 0},
    {"mpyuu", 0x0127C0, 0, 5, 0, 0x000000800000ull, 0, g_sr, v56(0, 0x800000, 0), g_keep, V | Z, 0},
    {"dmac shifts D right by 24", 0x012480, 0, v56(0xFF, 0x876543, 0x210000), 0, 0, 0, g_sr,
     v56(0xFF, 0xFFFFFF, 0x876543), g_keep, V | Z | N, N},
    {"dmacuu", 0x0124C0, 0, v56(0, 0x000001, 0), 0, 0x000000800000ull, 0, g_sr, v56(0, 0x800000, 1), g_keep, V | Z, 0},
    // RND A ($200011) under scaling
    {"rnd scaled down", 0x200011, 0, v56(0, 0x000001, 1), 0, 0, 0, g_sr | S0, v56(0, 0x000002, 0), g_keep, Z, 0},
    {"rnd scaled up", 0x200011, 0, v56(0, 0x000001, 0x400000), 0, 0, 0, g_sr | S1, v56(0, 0x000001, 0), g_keep, Z, 0},
    // CLB A,A ($0C1E00)
    {"clb of 0", 0x0C1E00, 0, 0, 0, 0, 0, g_sr, 0, g_keep, Z | N | V, Z},
    {"clb of a normalised value", 0x0C1E00, 0, v56(0, 0x400000, 0), 0, 0, 0, g_sr, 0, g_keep, Z | N, Z},
    {"clb of 1.0", 0x0C1E00, 0, v56(0, 0x800000, 0), 0, 0, 0, g_sr, v56(0, 1, 0), g_keep, Z | N, 0},
    {"clb of -1", 0x0C1E00, 0, -1, 0, 0, 0, g_sr, v56(0xFF, 0xFFFFD1, 0), g_keep, Z | N, N},
    // MAX A,B ($20001D)
    {"max with A equal to B", 0x20001D, 0, v56(0, 5, 0), v56(0, 5, 0), 0, 0, g_sr | C, g_keep, v56(0, 5, 0), C, 0},
    {"max with A below B", 0x20001D, 0, v56(0, 4, 0), v56(0, 5, 0), 0, 0, g_sr, g_keep, v56(0, 5, 0), C, C},
    // AND(I) #0,CCR ($0000B9) clears every CCR bit, pending ones too
    {"andi ccr", 0x0000B9, 0, 0, 0, 0, 0, 0x0003FF, g_keep, g_keep, 0xFF, 0},
    // DIV X0,A ($018040): one step
    {"div step", 0x018040, 0, v56(0, 0x200000, 0), 0, 0x000000400000ull, 0, g_sr, v56(0, 0, 0), g_keep, C | V, C},
    // MERGE X0,A ($0C1B88): N is bit 23 of the new A1 in both arithmetic modes
    {"merge", 0x0C1B88, 0, v56(0, 0x123456, 0x7890AB), 0, 0x000ABC, 0, g_sr | C | V, v56(0, 0xABC456, 0x7890AB), g_keep,
     C | V | Z | N, C | N},
    {"merge sixteen-bit", 0x0C1B88, 0, v56(0, 0x123456, 0x7890AB), 0, 0x00AB00, 0, g_sr | SR_SA,
     v56(0, 0xAB3400, 0x789000), g_keep, V | Z | N, N},
    {"merge to zero", 0x0C1B88, 0, v56(0x12, 0x345000, 0), 0, 0x000000, 0, g_sr, v56(0x12, 0, 0), g_keep, Z | N, Z},
};

class AluCases : public ::testing::TestWithParam<AluCase> {};

TEST_P(AluCases, ResultAndFlags) {
    const AluCase& c = GetParam();
    InterpMachine m;
    m.loadP(0x100, {c.op, c.ext});
    m.dsp.setSR(c.sr);
    m.dsp.regs.a = toShifted(c.a);
    m.dsp.regs.b = toShifted(c.b);
    m.dsp.regs.x = c.x;
    m.dsp.regs.y = c.y;
    m.step();
    if (c.expectA != g_keep) {
        EXPECT_EQ(m.a56(), c.expectA) << std::hex << m.a56();
    }
    if (c.expectB != g_keep) {
        EXPECT_EQ(m.b56(), c.expectB) << std::hex << m.b56();
    }
    EXPECT_EQ(m.ccr() & c.ccrMask, c.ccr) << std::hex << m.ccr();
    EXPECT_EQ(m.dsp.regs.a & 0xFF, 0) << "bits 7-0 of A";
    // the extension word is consumed exactly when the form has one
    EXPECT_EQ(m.dsp.getPC(), 0x100u + m.dsp.opcodeMatcher.getOpWordCount(c.op));
}

INSTANTIATE_TEST_SUITE_P(Interp, AluCases, ::testing::ValuesIn(g_cases),
                         [](const ::testing::TestParamInfo<AluCase>& i) {
                             std::string n;
                             for (const char* p = i.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

TEST(InterpAlu, IfccKeepsTheCcrAndIfccULetsTheAluSetIt) {
    InterpMachine m;
    // add x0,a ifne / add x0,a ifne.u, with an add that sets E
    m.loadP(0x100, {0x202240, 0x203240});
    m.dsp.regs.x = 0x000000600000ull;
    m.dsp.regs.a = toShifted(v56(0, 0x600000, 0));
    m.dsp.setSR(g_sr);
    m.step(0x100);
    EXPECT_EQ(m.a56(), v56(0, 0xC00000, 0));
    EXPECT_EQ(m.ccr(), 0u);
    m.step(0x101);
    EXPECT_EQ(m.a56(), v56(1, 0x200000, 0));
    EXPECT_EQ(m.ccr(), static_cast<uint32_t>(E | U));
}

TEST(InterpAlu, DeferredBitsFollowTheScalingMode) {
    InterpMachine m;
    // ADD B,A of 0 + $00:400000:000000: U depends on the scaling mode
    for (TWord mode : {TWord(0), S0, S1}) {
        m.loadP(0x100, {0x200010});
        m.dsp.setSR(g_sr | mode);
        m.dsp.regs.a = 0;
        m.dsp.regs.b = toShifted(v56(0, 0x400000, 0));
        m.step();
        const bool u = (m.ccr() & U) != 0;
        // without scaling bits 47 and 46 (0, 1) differ; scaled down 48 and 47 (0, 0) agree;
        // scaled up 46 and 45 (1, 0) differ
        EXPECT_EQ(u, mode == S0) << mode;
    }
}

}  // namespace
