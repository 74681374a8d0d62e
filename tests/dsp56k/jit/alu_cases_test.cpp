// Data-ALU instructions at their edges, through the differential harness: every case runs in
// the interpreter and the recompiler (one block for the whole case, one block per instruction,
// without BMI, without a mode word) and both must agree after every block; where a case names
// results, the recompiled DSP must also show them. The named results include the rules where
// the family manual decides between readings: V of ADDR, SUBR, SUBL, the multiply-accumulates,
// rounding and DMAC from the arithmetic's overflow, C of SUBL and SUBR as the borrow, register
// counts of LSL and LSR modulo 32, MAC S,#n saturating, the magnitude of the most negative value
// as the largest in MAXM, the scaling bit S in the direction of the scaling mode.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dsp56k/jit/host_features.h"
#include "tests/dsp56k/jit/jit_harness.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace jit_alu_cases {
// Builds an accumulator value from its three parts as a signed 56-bit number. Each part is masked
// to its width and bit 55 is extended upwards, so v56(0xFF, 0xFFFFFF, 0xFFFFFF) equals -1 and
// compares directly with plain integers in the table.
constexpr int64_t v56(uint32_t a2, uint32_t a1, uint32_t a0) {
    return signExtend56((uint64_t(a2 & 0xFF) << 48) | (uint64_t(a1 & 0xFFFFFF) << 24) | (a0 & 0xFFFFFF));
}
// No real expectation can collide with this marker: a sign-extended 56-bit value never goes below
// -2^55.
constexpr int64_t g_any = INT64_MIN;  // not checked
// Short names keep the table rows readable. The rows rely on two habits of these flags: C is the
// borrow after a subtraction, as in 3 - 5 giving C and N, and L stays set once an earlier overflow
// or limiting has set it, while V is worked out again.
constexpr TWord C = SR_C, V = SR_V, Z = SR_Z, N = SR_N, U = SR_U, E = SR_E, L = SR_L, S = SR_S;
// The flag byte starts clear, so a flag expected by a row that uses this value alone must have
// been set by the instructions themselves.
constexpr TWord g_sr = 0x000300;
// Mode bits a row adds to its starting SR to change the arithmetic. With A1 = $123456 and A0 =
// $800000, an exact tie, RND keeps the even $123456 by default but gives $123457 under RM. SM
// clamps results to the 48-bit range, S0 and S1 move the rounding position, and SA selects
// sixteen-bit arithmetic.
constexpr TWord SM = SR_SM, RM = SR_RM, S0 = SR_S0, S1 = SR_S1, SA = SR_SA;
// One below the overflow point: adding 1 at bit 0 turns it into g_minNeg and sets V and L. Under
// SM the same addition gives $FF:800000:000000 instead.
constexpr int64_t g_maxPos = v56(0x7F, 0xFFFFFF, 0xFFFFFF);
// This value has no positive counterpart in 56 bits, so NEG and ABS return it unchanged and report
// the overflow through V and L.
constexpr int64_t g_minNeg = v56(0x80, 0, 0);
// Joins the two 24-bit halves of X or Y, high register first, so xy(0, 1) is X0 = 1 with X1 = 0.
// The halves are not masked; a low half wider than 24 bits would spill into the high one.
constexpr uint64_t xy(TWord hi, TWord lo) { return (uint64_t(hi) << 24) | lo; }

// One row of the table: program, starting state and expected outcome. A row may leave both
// accumulators and all flags unchecked; it then asserts only that the run completes with
// interpreter and recompiler in agreement, as several of the repeated DIV rows do.
struct Case {
    const char* name;
    // Some rows begin with TST A ($200003) so that the instruction under test meets flags its
    // predecessor has left pending. Rows that or a shifted number into a word fill an immediate
    // field: 5 << 8 in $014184 makes SUB #5,A.
    std::vector<TWord> words;  // from $100; STOP follows
    // Written as plain 56-bit integers; runCase shifts them into the register layout, and shifts
    // the results back before comparing.
    int64_t a, b;              // 56-bit values
    uint64_t x, y;
    // Flags set here show what an instruction keeps or clears. The MAC without overflow starts
    // with V and L set and must end with L alone.
    TWord sr;
    // Give g_any for an accumulator whose value is not to be checked. A named value must be the
    // final one, after any saturation: under SM, $00:7FFFFF:000000 plus $00:000001:000000 passes
    // the 48-bit limit and ends as $00:7FFFFF:FFFFFF.
    int64_t expectA, expectB;
    // Only SR bits inside ccrMask are compared, and ccr must stay within that mask or the row
    // could never pass. With mask C | V | Z and value C | Z, C and Z must be set, V must be clear
    // and the other flags are free. A mask of 0 checks no flag.
    uint32_t ccrMask, ccr;
    // Used by the NORM rows, which count their shifts in R0. It comes last with a default so that
    // the other rows can leave it out.
    TWord r0 = 0;
};

// clang-format off
const std::vector<Case> g_cases = {
    // ---- add, subtract ----
    {"add #1 lands at the LSB of A1", {0x014180}, 0, 0, 0, 0, g_sr, v56(0, 1, 0), g_any, C | V | Z, 0},
    {"add #xxxx of $800000 subtracts 1.0", {0x0140C0, 0x800000}, v56(0, 1, 0), 0, 0, 0, g_sr, v56(0xFF, 0x800001, 0), g_any, N | V, N},
    {"add x carries into A2", {0x200020}, v56(0, 0xFFFFFF, 0xFFFFFF), 0, xy(0, 1), 0, g_sr, v56(1, 0, 0), g_any, C | V | E, E},
    {"add x overflows", {0x200020}, g_maxPos, 0, xy(0, 1), 0, g_sr, g_minNeg, g_any, C | V | L | N, V | L | N},
    {"add x carries out", {0x200020}, -1, 0, xy(0, 1), 0, g_sr, 0, g_any, C | V | Z, C | Z},
    {"add x overflows and saturates", {0x200020}, g_maxPos, 0, xy(0, 1), 0, g_sr | SM, v56(0xFF, 0x800000, 0), g_any, V | L, V | L},
    {"add above 48 bits saturates", {0x200010}, v56(0, 0x7FFFFF, 0), v56(0, 1, 0), 0, 0, g_sr | SM, v56(0, 0x7FFFFF, 0xFFFFFF), g_any, V | L, V | L},
    {"sub #xx", {0x014184 | (5 << 8)}, v56(0, 3, 0), 0, 0, 0, g_sr, v56(0xFF, 0xFFFFFE, 0), g_any, C | N, C | N},
    {"adc adds the carry at bit 0", {0x200039}, 0, 0, 0, xy(0, 1), g_sr | C, g_any, v56(0, 0, 2), C | V | Z, 0},
    {"adc without carry is add", {0x200039}, 0, 0, 0, xy(0, 1), g_sr, g_any, v56(0, 0, 1), C | V | Z, 0},
    {"sbc subtracts one more with C", {0x200025}, v56(0, 0, 5), 0, xy(0, 2), 0, g_sr | C, v56(0, 0, 2), g_any, C | Z, 0},
    {"inc of the largest value", {0x000008}, g_maxPos, 0, 0, 0, g_sr, g_minNeg, g_any, V | L | C, V | L},
    {"dec of 0", {0x00000A}, 0, 0, 0, 0, g_sr, -1, g_any, C | V | N, C | N},
    {"neg of the most negative", {0x200036}, g_minNeg, 0, 0, 0, g_sr | C, g_minNeg, g_any, C | V | L, C | V | L},
    {"abs of a negative value", {0x200026}, v56(0xFF, 0xFFFFFF, 0), 0, 0, 0, g_sr, v56(0, 1, 0), g_any, C | V | N, 0},
    {"abs of the most negative", {0x200026}, g_minNeg, 0, 0, 0, g_sr, g_minNeg, g_any, C | V | L, V | L},
    {"addl doubling changes bit 55", {0x200012}, v56(0x40, 0, 0), 0, 0, 0, g_sr, g_minNeg, g_any, C | V | L, V | L},
    {"addr overflow sets V", {0x200002}, g_maxPos, g_maxPos, 0, 0, g_sr, v56(0xBF, 0xFFFFFF, 0xFFFFFE), g_any, C | V | L, V | L},
    {"addr without overflow", {0x200002}, v56(0, 0x400000, 0), v56(0, 0x100000, 0), 0, 0, g_sr | L, v56(0, 0x300000, 0), g_any, C | V | L | Z, L},
    {"subr borrow and overflow", {0x200006}, g_minNeg, g_maxPos, 0, 0, g_sr, v56(0x40, 0, 1), g_any, C | V | L, V | L},
    {"subr borrows", {0x200006}, 0, v56(0, 1, 0), 0, 0, g_sr, v56(0xFF, 0xFFFFFF, 0), g_any, C | V | N, C | N},
    {"subl doubling overflow, no borrow", {0x200016}, v56(0x40, 0, 0), 0, 0, 0, g_sr, g_minNeg, g_any, C | V | L, V | L},
    {"subl borrows", {0x200016}, 0, v56(0, 1, 0), 0, 0, g_sr, v56(0xFF, 0xFFFFFF, 0), g_any, C | V | L, C},
    // ---- compare, test, transfer ----
    {"clr b keeps C and L", {0x20001B}, 0, v56(1, 2, 3), 0, 0, g_sr | C | L | V | N | E, g_any, 0, 0xFF, C | L | U | Z},
    {"tst keeps C, clears V", {0x200003}, v56(0xFF, 0x800000, 0), 0, 0, 0, g_sr | C | V, g_any, g_any, C | V | N | Z, C | N},
    {"cmp x0,a equal", {0x200045}, v56(0, 0x123456, 0), 0, xy(0, 0x123456), 0, g_sr, v56(0, 0x123456, 0), g_any, Z | C | N | V, Z},
    {"cmpm y1,b magnitudes", {0x20007F}, 0, v56(0xFF, 0xFFFFFB, 0), 0, xy(3, 0), g_sr, g_any, v56(0xFF, 0xFFFFFB, 0), C | V | Z, 0},
    {"cmpm of the most negative", {0x20000F}, g_minNeg, 0, 0, 0, g_sr, g_any, g_any, C | V, C},
    {"cmpu ignores A2", {0x0C1FF8}, v56(0xFF, 1, 0), 0, xy(0, 1), 0, g_sr | N, g_any, g_any, Z | C | N | V, Z},
    {"cmpu below", {0x0C1FF8}, v56(0, 1, 0), 0, xy(0, 2), 0, g_sr, g_any, g_any, Z | C | N | V, C | N},
    {"cmpu with a reserved source", {0x0C1FF2}, v56(0, 1, 0), 0, 0, 0, g_sr, g_any, g_any, 0, 0},
    {"max with equal values transfers", {0x20001D}, v56(0, 5, 0), v56(0, 5, 0), 0, 0, g_sr | C, g_any, v56(0, 5, 0), C, 0},
    {"max keeps the larger B", {0x20001D}, v56(0, 4, 0), v56(0, 5, 0), 0, 0, g_sr, g_any, v56(0, 5, 0), C, C},
    {"maxm transfers the signed value", {0x200015}, v56(0xFF, 0xFFFFF8, 0), v56(0, 4, 0), 0, 0, g_sr | C, g_any, v56(0xFF, 0xFFFFF8, 0), C, 0},
    {"maxm: the most negative value is the largest magnitude", {0x200015}, g_minNeg, g_maxPos, 0, 0, g_sr, g_any, g_minNeg, C, 0},
    {"tfr x0,a", {0x200041}, 0, 0, xy(0, 0x800000), 0, g_sr, v56(0xFF, 0x800000, 0), g_any, 0xFF, 0},
    {"tgt with a pending result", {0x200003, 0x027000 | (4 << 4)}, v56(0, 1, 0), 0, xy(0, 0x123456), 0, g_sr, v56(0, 0x123456, 0), g_any, 0, 0},
    // ---- multiply ----
    {"mpy -1.0 by -1.0", {0x200080}, 0, 0, xy(0, 0x800000), 0, g_sr, v56(0, 0x800000, 0), g_any, V | E, E},
    {"mpy -y0,y0,b", {0x20009C}, 0, 0, xy(0, 0x400000), xy(0, 0x400000), g_sr, g_any, v56(0xFF, 0xE00000, 0), V | N, N},
    {"mpy x1,#1 halves", {0x0101F0}, 0, 0, xy(0x400000, 0), 0, g_sr, v56(0, 0x200000, 0), g_any, V, 0},
    {"mpy x1,#0 negates", {0x0100F0}, 0, 0, xy(0x400000, 0), 0, g_sr, v56(0xFF, 0xC00000, 0), g_any, V, 0},
    {"mpy x1,#24 gives 0", {0x0118F0}, 5, 0, xy(0x400000, 0), 0, g_sr, 0, g_any, Z, Z},
    {"mac x1,#24 keeps A", {0x0118F2}, v56(0, 5, 0), 0, xy(0x400000, 0), 0, g_sr, v56(0, 5, 0), g_any, Z | V, 0},
    {"mpyi #$400000,x0", {0x0141C0, 0x400000}, 0, 0, xy(0, 0x200000), 0, g_sr, v56(0, 0x100000, 0), g_any, V, 0},
    {"mpyi -#$800000,y1,b", {0x0141FC, 0x800000}, 0, 0, 0, xy(0x200000, 0), g_sr, g_any, v56(0, 0x200000, 0), V, 0},
    {"mpy uu x0,y0", {0x0127CD}, 0, 0, xy(0, 0xFFFFFF), xy(0, 0xFFFFFF), g_sr | V, v56(1, 0xFFFFFC, 2), g_any, V, 0},
    {"mpy su x0,y0", {0x01278D}, 0, 0, xy(0, 0xFFFFFF), xy(0, 0xFFFFFF), g_sr, v56(0xFF, 0xFFFFFE, 2), g_any, V | N, N},
    {"mac overflows", {0x200082}, g_maxPos, 0, xy(0, 0x400000), 0, g_sr, v56(0x80, 0x1FFFFF, 0xFFFFFF), g_any, V | L, V | L},
    {"mac overflow saturates with V", {0x200082}, g_maxPos, 0, xy(0, 0x400000), 0, g_sr | SM, v56(0xFF, 0x800000, 0), g_any, V | L, V | L},
    {"mac without overflow clears V", {0x200082}, 0, 0, xy(0, 0x400000), 0, g_sr | V | L, v56(0, 0x200000, 0), g_any, V | L, L},
    {"macr overflows", {0x200083}, g_maxPos, 0, xy(0, 0x400000), 0, g_sr, g_any, g_any, V | L, V | L},
    {"mpyr of -1.0 by -1.0", {0x200081}, 0, 0, xy(0, 0x800000), 0, g_sr | V, v56(0, 0x800000, 0), g_any, V, 0},
    {"mac #n saturates", {0x0101D2}, v56(0, 0x7FFFFF, 0), 0, xy(0, 0x400000), 0, g_sr | SM, v56(0, 0x7FFFFF, 0xFFFFFF), g_any, V | L, V | L},
    {"mac su does not saturate", {0x012680}, v56(0, 0x7FFFFF, 0), 0, xy(0, 0x400000), 0, g_sr | SM, v56(0, 0x9FFFFF, 0), g_any, V | L, 0},
    {"dmac with a low byte set", {0x012480}, v56(0, 0, 0x800000), 0, 0, 0, g_sr, 0, g_any, V | L | Z, Z},
    {"dmac shifts by 24", {0x012480}, v56(0, 0x123456, 0), 0, 0, 0, g_sr, v56(0, 0, 0x123456), g_any, V | L, 0},
    {"dmac ss saturates", {0x012480}, v56(0x7F, 0, 0), 0, xy(0, 0x800000), 0, g_sr | SM, v56(0, 0x7FFFFF, 0xFFFFFF), g_any, V | L, V | L},
    {"dmac uu does not saturate", {0x0124C0}, v56(0, 0, 0), 0, xy(0, 0xFFFFFF), 0, g_sr | SM, v56(1, 0xFFFFFC, 2), g_any, V | L, 0},
    // ---- rounding ----
    {"rnd tie keeps the even A1", {0x200011}, v56(0, 0x123456, 0x800000), 0, 0, 0, g_sr, v56(0, 0x123456, 0), g_any, V, 0},
    {"rnd tie rounds an odd A1 up", {0x200011}, v56(0, 0x123457, 0x800000), 0, 0, 0, g_sr, v56(0, 0x123458, 0), g_any, V, 0},
    {"rnd above a tie", {0x200011}, v56(0, 0x123456, 0x800001), 0, 0, 0, g_sr, v56(0, 0x123457, 0), g_any, V, 0},
    {"rnd two's complement", {0x200011}, v56(0, 0x123456, 0x800000), 0, 0, 0, g_sr | RM, v56(0, 0x123457, 0), g_any, V, 0},
    {"rnd scaled down", {0x200011}, v56(0, 0x123456, 0x800000), 0, 0, 0, g_sr | S0, v56(0, 0x123456, 0), g_any, V, 0},
    {"rnd scaled up", {0x200011}, v56(0, 0x123456, 0x400000), 0, 0, 0, g_sr | S1, v56(0, 0x123456, 0), g_any, V, 0},
    {"rnd with both scaling bits", {0x200011}, v56(0, 0x123457, 0), 0, 0, 0, g_sr | S0 | S1, v56(0, 0x123458, 0), g_any, V, 0},
    {"rnd overflows", {0x200011}, g_maxPos, 0, 0, 0, g_sr, g_minNeg, g_any, V | L, V | L},
    {"rnd overflow saturates", {0x200011}, g_maxPos, 0, 0, 0, g_sr | SM, v56(0xFF, 0x800000, 0), g_any, V | L, V | L},
    // ---- normalisation, CLB ----
    {"norm shifts left", {0x200003, 0x01D815}, v56(0, 0x200000, 0), 0, 0, 0, g_sr | C, v56(0, 0x400000, 0), g_any, C, C, 5},
    {"norm shifts right", {0x200003, 0x01D815}, v56(1, 0, 0), 0, 0, 0, g_sr, v56(0, 0x800000, 0), g_any, C, 0, 5},
    {"norm of 0 does nothing", {0x200003, 0x01D815}, 0, 0, 0, 0, g_sr | C, 0, g_any, C | Z, C | Z, 5},
    {"norm without a shift leaves no stale bit", {0x200003, 0x01D815}, v56(0xFF, 0x800000, 0), 0, 0, 0, g_sr, v56(0xFF, 0x800000, 0), g_any, N | Z | U | E | V, N, 5},
    {"normf shifts left by 3", {0x0C1E28}, v56(0, 1, 0), 0, xy(0, 0xFFFFFD), 0, g_sr | C, v56(0, 8, 0), g_any, C | V, C},
    {"normf shifts right by 5", {0x0C1E28}, v56(0, 0x40, 0), 0, xy(0, 5), 0, g_sr, v56(0, 2, 0), g_any, C | V, 0},
    {"normf by 0", {0x0C1E28}, v56(0, 0x40, 0), 0, xy(0, 0), 0, g_sr | C, v56(0, 0x40, 0), g_any, C | V, C},
    {"normf right by 64", {0x0C1E28}, g_minNeg, 0, xy(0, 64), 0, g_sr, -1, g_any, V | N, N},
    {"normf left by 64", {0x0C1E28}, v56(0, 1, 0), 0, xy(0, 0xFFFFC0), 0, g_sr, 0, g_any, V | L | Z, V | L | Z},
    {"normf left by 2^23", {0x0C1E28}, -1, 0, xy(0, 0x800000), 0, g_sr, 0, g_any, V | L | Z, V | L | Z},
    {"clb of 0", {0x0C1E01}, 0, 5, 0, 0, g_sr, g_any, 0, Z | N | V, Z},
    {"clb of a normalised value", {0x0C1E01}, v56(0, 0x400000, 0), 5, 0, 0, g_sr, g_any, 0, Z | N, Z},
    {"clb of 1.0", {0x0C1E01}, v56(0, 0x800000, 0), 0, 0, 0, g_sr, g_any, v56(0, 1, 0), Z | N, 0},
    {"clb of the most negative", {0x0C1E01}, g_minNeg, 0, 0, 0, g_sr, g_any, v56(0, 8, 0), Z | N, 0},
    {"clb of one LSB of A1", {0x0C1E01}, v56(0, 1, 0), 0, 0, 0, g_sr, g_any, v56(0xFF, 0xFFFFEA, 0), Z | N, N},
    {"clb of -1", {0x0C1E01}, -1, 0, 0, 0, g_sr | V, g_any, v56(0xFF, 0xFFFFD1, 0), Z | N | V, N},
    // ---- division ----
    {"div subtracts", {0x018040}, 0, 0, xy(0, 0x400000), 0, g_sr, v56(0xFF, 0xC00000, 0), g_any, C | V, 0},
    {"div sign change sets V", {0x018040}, v56(0x40, 0, 0), 0, xy(0, 0x400000), 0, g_sr, g_any, g_any, V | L, V | L},
    {"rep #24 div by a power of two", {0x0618A0, 0x018040}, v56(0, 0x100000, 0), 0, xy(0, 0x400000), 0, g_sr, g_any, g_any, V, 0},
    {"rep #24 div", {0x0618A0, 0x018040}, v56(0, 0x100000, 0), 0, xy(0, 0x300000), 0, g_sr, g_any, g_any, V, 0},
    {"rep #24 div negative divisor", {0x0618A0, 0x018048}, 0, v56(0xFF, 0xF00000, 0), xy(0, 0xA00000), 0, g_sr | C, g_any, g_any, 0, 0},
    {"rep #1 div", {0x0601A0, 0x018040}, v56(0, 0x100000, 0), 0, xy(0, 0x300000), 0, g_sr, g_any, g_any, 0, 0},
    {"rep #0 div", {0x0600A0, 0x018040}, v56(0, 0x100000, 0), 0, xy(0, 0x300000), 0, g_sr | C, g_any, g_any, 0, 0},
    {"rep #30 div", {0x061EA0, 0x018040}, v56(0x20, 0x100000, 0), 0, xy(0, 0x300000), 0, g_sr, g_any, g_any, L, L},
    {"rep #4095 div", {0x06FFAF, 0x018070}, v56(0, 0x123456, 0x789ABC), 0, 0, xy(0xC00001, 0), g_sr, g_any, g_any, 0, 0},
    // ---- logic ----
    {"and #0 clears A1 only", {0x014086}, v56(0x12, 0x345678, 0x9ABCDE), 0, 0, 0, g_sr | N | V | C, v56(0x12, 0, 0x9ABCDE), g_any, Z | N | V | C, Z | C},
    {"or #xxxx sets N", {0x0140CA, 0x800000}, 0, 0, 0, 0, g_sr | Z, g_any, v56(0, 0x800000, 0), Z | N | V, N},
    {"eor x0,a looks at A1 only", {0x200043}, v56(0x7F, 0xABCDEF, 0x123456), 0, xy(0, 0xABCDEF), 0, g_sr, v56(0x7F, 0, 0x123456), g_any, Z | N | V, Z},
    {"not of all ones", {0x200017}, v56(0, 0xFFFFFF, 0), 0, 0, 0, g_sr | V, 0, g_any, Z | N | V, Z},
    {"andi #$fe,ccr clears C only", {0x00FEB9}, 0, 0, 0, 0, g_sr | 0xFF, g_any, g_any, 0xFF, 0xFE},
    {"ori #$04,ccr sets Z", {0x0004F9}, 0, 0, 0, 0, g_sr, g_any, g_any, 0xFF, Z},
    {"andi over pending bits", {0x200003, 0x00F7B9}, v56(0xFF, 0x800000, 0), 0, 0, 0, g_sr, g_any, g_any, 0xFF, 0},
    {"andi #0,mr", {0x0000B8}, 0, 0, 0, 0, g_sr | S0, g_any, g_any, 0, 0},
    {"ori to mr after a pending result", {0x200010, 0x0004F8}, 0, v56(0, 0x200000, 0), 0, 0, g_sr, g_any, g_any, U | E | N | Z, U},
    // ---- shifts, rotates ----
    {"asl #0,a,b copies", {0x0C1D01}, v56(0xC0, 0, 0), 0, 0, 0, g_sr | C | V | L, g_any, v56(0xC0, 0, 0), C | V | L, L},
    {"asl changes the sign", {0x200032}, v56(0x40, 0, 0), 0, 0, 0, g_sr, g_minNeg, g_any, C | V | L, V | L},
    {"asl keeps the sign", {0x200032}, v56(0xFF, 0x800000, 0), 0, 0, 0, g_sr, v56(0xFF, 0, 0), g_any, C | V, C},
    {"asl of the most negative", {0x200032}, g_minNeg, 0, 0, 0, g_sr, 0, g_any, C | V | Z, C | V | Z},
    {"asr of -1", {0x20002A}, 0, -1, 0, 0, g_sr, g_any, -1, C | V, C},
    {"asr #55 of the most negative", {0x0C1C00 | (55 << 1)}, g_minNeg, 0, 0, 0, g_sr, -1, g_any, C, 0},
    {"asl by x0 uses bits 5-0", {0x0C1E49}, v56(0, 1, 0), 0, xy(0, 0x41), 0, g_sr, g_any, v56(0, 2, 0), C | V, 0},
    {"asl of -1 by 56", {0x0C1D00 | (56 << 1)}, -1, 0, 0, 0, g_sr, 0, g_any, C | V | L | Z, C | V | L | Z},
    {"asl under SM saturates", {0x200032}, v56(0, 0x600000, 0), 0, 0, 0, g_sr | SM, v56(0, 0x7FFFFF, 0xFFFFFF), g_any, V | L, V | L},
    {"lsl #24", {0x0C1E80 | (24 << 1)}, v56(0, 1, 0), 0, 0, 0, g_sr, v56(0, 0, 0), g_any, C | Z, C | Z},
    {"lsl #25", {0x0C1E80 | (25 << 1)}, v56(0, 1, 0), 0, 0, 0, g_sr, v56(0, 0, 0), g_any, C | Z, Z},
    {"lsr a of one LSB", {0x200023}, v56(0, 1, 0), 0, 0, 0, g_sr, 0, g_any, C | Z | N, C | Z},
    {"lsr #0", {0x0C1EC0}, v56(0, 5, 0), 0, 0, 0, g_sr | C, v56(0, 5, 0), g_any, C | Z, 0},
    {"lsl by x1 = $40 shifts by 0", {0x0C1E1C}, v56(0, 5, 0), 0, xy(0x40, 0), 0, g_sr, v56(0, 5, 0), g_any, C | Z, 0},
    {"lsl by x1 = $20 shifts by 0", {0x0C1E1C}, v56(0, 5, 0), 0, xy(0x20, 0), 0, g_sr, v56(0, 5, 0), g_any, C | Z, 0},
    {"lsr by x1 = $21 shifts by 1", {0x0C1E3C}, v56(0, 5, 0), 0, xy(0x21, 0), 0, g_sr, v56(0, 2, 0), g_any, C | Z, C},
    {"lsl by a reserved code", {0x0C1E10}, v56(0, 5, 0), 0, 0, 0, g_sr, g_any, g_any, 0, 0},
    {"rol through C", {0x200037}, v56(0, 0x800000, 0), 0, 0, 0, g_sr | C, v56(0, 1, 0), g_any, C | N | Z | V, C},
    {"ror into zero", {0x200027}, v56(0, 1, 0), 0, 0, 0, g_sr, 0, g_any, C | N | Z | V, C | Z},
    // ---- transfers to the bus: S and L ----
    {"move a,x0 scaled down notes bits 47 and 46", {0x21C400}, v56(0, 0x800000, 0), 0, 0, 0, g_sr | S0, g_any, g_any, S | L, S},
    {"move a,x0 without scaling notes bits 46 and 45", {0x21C400}, v56(0, 0x800000, 0), 0, 0, 0, g_sr, g_any, g_any, S | L, L},
    {"move a,x0 scaled up notes bits 45 and 44", {0x21C400}, v56(0, 0x100000, 0), 0, 0, 0, g_sr | S1, g_any, g_any, S | L, S},
    // ---- sixteen-bit arithmetic ----
    {"sa: add x0,a", {0x200040}, 0, 0, xy(0, 0x123400), 0, g_sr | SA, v56(0, 0x123400, 0), g_any, 0, 0},
    {"sa: mpy x0,y0", {0x2000D0}, 0, 0, xy(0, 0x400000), xy(0, 0x400000), g_sr | SA, v56(0, 0x200000, 0), g_any, 0, 0},
};
// clang-format on

struct Variant {
    // Printed next to the case name when a check fails.
    const char* name;
    // With 0 a whole case is compiled as one block. With 1 every instruction gets its own, so
    // pending flags have to survive the passage from one block to the next.
    uint32_t maxInstructionsPerBlock;
    // Hides the host's BMI instructions, so the code generated without them is tested even on a
    // machine that has them.
    bool hideBmi;
    // Compiles code that does not know the mode bits, which is why rows needing SM or SA are left
    // out for such a variant.
    bool withoutMode;
};

// The first row is the plain setup, the next three change one setting each, and the last combines
// all of them. Combining matters because a shortcut in the code for one setting may hold only
// while the others are at their defaults.
const Variant g_variants[] = {
    {"one block", 0, false, false},
    {"one instruction per block", 1, false, false},
    {"without BMI", 0, true, false},
    {"without a mode word", 0, false, true},
    {"without a mode word, one instruction per block, without BMI", 1, true, true},
};

// Runs one row under one variant: load the program and state into both machines, run them in step
// up to the STOP, then check the named results on the recompiled one. The interpreter's agreement
// comes from the harness during the run, so a failure there means a difference between engines,
// and a failure further down a result both engines share.
void runCase(const Case& c, const Variant& v) {
    // The loops share these assertions, so without the trace a failure would not tell which row
    // and variant it belongs to.
    SCOPED_TRACE(std::string(c.name) + " (" + v.name + ")");
    // Must be declared before the harness: it is then in force while the recompiler is created and
    // generates code, and is undone only after the harness is gone.
    const HostFeaturesScope features(v.hideBmi);
    JitHarness h([&](JitSettings& s) {
        s.maxInstructionsPerBlock = v.maxInstructionsPerBlock;
        s.compileWithoutMode = v.withoutMode;
    });
    std::vector<TWord> words = c.words;
    // The STOP ends the program and gives the run a fixed address to halt at.
    words.push_back(0x000087);
    h.program(0x100, words);
    // The same setup is applied to both machines, because any difference at the start would show
    // up later as a false mismatch.
    h.both([&](Bench& b) {
        // The registers hold the 56-bit value in the upper bits of a 64-bit word, so the table's
        // integers have to be shifted up first.
        b.dsp.regs.a = toShifted(c.a);
        b.dsp.regs.b = toShifted(c.b);
        b.dsp.regs.x = c.x;
        b.dsp.regs.y = c.y;
        b.dsp.regs.r[0] = c.r0;
        b.dsp.setSR(c.sr);
    });
    // The setup has just written a new SR, mode bits included, so the harness is told before
    // anything runs.
    h.modeChanged();
    h.setPC(0x100);
    // The target is the address of the STOP. A case with one two-word instruction has three words
    // in all, so the run ends at $100 + 3 - 1 = $102.
    const bool ran = h.runTo(static_cast<TWord>(0x100 + words.size() - 1), 64);
    // A failed assertion leaves only this function: the remaining checks would look at a
    // half-finished state, while the loops of the test go on with the next variant.
    ASSERT_TRUE(ran);
    DSP& d = h.recompiled().dsp;
    // The marker is compared with the table's value and never with the register, so an unchecked
    // accumulator may hold anything.
    if (c.expectA != g_any) {
        EXPECT_EQ(fromShifted(d.regs.a), c.expectA) << std::hex << fromShifted(d.regs.a);
    }
    if (c.expectB != g_any) {
        EXPECT_EQ(fromShifted(d.regs.b), c.expectB) << std::hex << fromShifted(d.regs.b);
    }
    // Reading the SR through getSR rather than from a register field includes flags that are still
    // pending after the last instruction.
    EXPECT_EQ(d.getSR() & c.ccrMask, c.ccr) << std::hex << d.getSR();
    // Matching results are not enough: the recompiler must also report no failure of its own, and
    // its message is printed if it does.
    EXPECT_FALSE(h.jit().failed()) << h.jit().lastFailure();
}

// Crosses each row with each variant. Rows that set SM or SA skip the two variants without a mode
// word and so run three times; the others run five times. Rows with RM, S0 or S1 are not skipped,
// so rounding and scaling are tested without a mode word too.
TEST(JitAluCases, EveryInstructionAtItsEdgesInEveryVariant) {
    QuietLog quiet;
    for (const Case& c : g_cases)
        for (const Variant& v : g_variants) {
            // without a mode word the code neither saturates nor knows sixteen-bit arithmetic
            if (v.withoutMode && (c.sr & (SM | SA))) continue;
            // Every call builds a fresh harness, so no registers, memory or compiled blocks carry
            // over from one combination to the next.
            runCase(c, v);
        }
}

}  // namespace jit_alu_cases
