/*
 * Checks the DSP register file against worked values: accumulator moves with limiting and scaling,
 * register code tables, condition codes and the system stack. The tests plant raw state in a
 * register struct, call an accessor on the file object built over it, then look at both the
 * returned value and the raw fields. A second struct holds flags whose computation is put off: a
 * bit set in its dirty mask is stale in SR until a flush works it out from the saved result. Tests
 * with pending flags therefore read SR through the file object, and tests that expect a discard
 * look at the dirty mask.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "dsp56k/core/registers.h"

using namespace dsp56k;

namespace {
// The file object works on r and c in place, so both must be declared before it: members are
// initialised in declaration order. A value written to r directly is seen by the next accessor
// call.
struct Regs : ::testing::Test {
    DspRegs r{};
    LazyCcr c{};
    DspRegisterFile f{r, c};
    void SetUp() override { f.resetRegisters(); }

    // Reads the raw SR without a flush. That is enough for L, because a limiting move sets the bit
    // in SR at once.
    bool lBit() const { return r.sr & SR_L; }
};

// Joins the 8-bit, 24-bit and 24-bit parts of a 56-bit accumulator, written below as A2:A1:A0.
// Expected accumulators are built this way, not as plain literals; AluSources has to go through
// fromShifted before it can compare a source with a plain 56-bit number.
constexpr int64_t acc(uint32_t a2, uint32_t a1, uint32_t a0) { return makeAcc(a2, a1, a0); }

TEST_F(Regs, ResetValues) {
    EXPECT_EQ(r.sr, 0xC00300u);
    EXPECT_EQ(r.sz, 0xBADBADu);
    EXPECT_EQ(r.sp, 0u);
    EXPECT_EQ(r.sc, 0u);
    // M = $FFFFFF selects linear addressing, so the derived mask covers the full 24 bits and the
    // modulo size is 0. The derived fields must agree with M straight after reset.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(r.m[i], 0xFFFFFFu);
        EXPECT_EQ(r.moduloMask[i], 0xFFFFFFu);
        EXPECT_EQ(r.moduloSize[i], 0u);
    }

    // a later reset keeps U, E, L, S, bit 12 and bit 18 and sets the interrupt and core priority again
    r.sr = 0xFFFFFF;
    // X and LA get values to show that a reset leaves them alone, while the dirty mask gets a bit
    // to show that pending flags are dropped.
    r.x = 0x123456789ABCull;
    r.la = 0x1234;
    c.dirty = SR_N;
    f.resetRegisters();
    // $FFFFFF under the mask gives $C413F0. Taking out the forced $C00300 leaves $0410F0, which is
    // bits 18, 12 and 7 to 4, so N, Z, V and C end up clear.
    EXPECT_EQ(r.sr, (0xFFFFFFu & 0xFFC413F0u & ~uint32_t(SR_CE)) | 0xC00300u);
    EXPECT_EQ(r.sr & ~0xC00300u, uint32_t(SR_U | SR_E | SR_L | SR_S | (1u << 12) | (1u << 18)));
    EXPECT_EQ(r.x, 0x123456789ABCull);
    EXPECT_EQ(r.la, 0x1234u);
    EXPECT_EQ(c.dirty, 0u);
}

// A 24-bit move takes A1 after scaling. If the scaled value does not fit in 48 signed bits, the
// largest or smallest 24-bit value goes out instead and L is set. The low part is cut off, not
// rounded: 00:7FFFFF:FFFFFF still reads as $7FFFFF without limiting.
TEST_F(Regs, TransferLimitingAndScaling) {
    struct Case {
        uint32_t mode;
        int64_t a;
        uint32_t expected;
        bool limits;
    };
    // S1 doubles and S0 halves the whole accumulator before A1 is taken, so bits cross between the
    // parts. With S1, 00:3FFFFF:800000 becomes 00:7FFFFF:000000 and just fits, while
    // 00:400000:000000 becomes 00:800000:000000 and limits. With S0, 00:FFFFFF:000000 halves to
    // 00:7FFFFF:800000 and fits, though it would limit unscaled.
    const Case cases[] = {
        {0, acc(0x00, 0x7FFFFF, 0x000001), 0x7FFFFF, false},
        {0, acc(0x00, 0x7FFFFF, 0xFFFFFF), 0x7FFFFF, false},
        {0, acc(0x00, 0x800000, 0x000000), 0x7FFFFF, true},
        {0, acc(0xFF, 0x7FFFFF, 0x000000), 0x800000, true},
        {0, acc(0xFF, 0x800000, 0x000000), 0x800000, false},
        {0, acc(0x00, 0x123456, 0x789ABC), 0x123456, false},
        {0, acc(0x7F, 0xFFFFFF, 0xFFFFFF), 0x7FFFFF, true},
        {SR_S1, acc(0x00, 0x400000, 0x000000), 0x7FFFFF, true},
        {SR_S1, acc(0x00, 0x3FFFFF, 0x800000), 0x7FFFFF, false},
        {SR_S1, acc(0x00, 0x123456, 0x000000), 0x2468AC, false},
        {SR_S1, acc(0xFF, 0xC00000, 0x000000), 0x800000, false},
        {SR_S0, acc(0x00, 0xFFFFFF, 0x000000), 0x7FFFFF, false},
        {SR_S0, acc(0x01, 0x000000, 0x000000), 0x7FFFFF, true},
        {SR_S0, acc(0xFF, 0x000000, 0x000000), 0x800000, false},
        {SR_S0, acc(0x00, 0x246802, 0x000000), 0x123401, false},
        // S1 is tested first
        {SR_S0 | SR_S1, acc(0x00, 0x123456, 0x000000), 0x2468AC, false},
        {SR_S0 | SR_S1, acc(0x80, 0x000000, 0x000000), 0x800000, true},
        // scale-up of full-scale values (bits 55 and 54 differ): the exact doubled value is
        // limited, so it keeps its sign
        {SR_S1, acc(0x40, 0x000000, 0x000000), 0x7FFFFF, true},
        {SR_S1, acc(0x80, 0x000000, 0x000000), 0x800000, true},
        {SR_S1, acc(0x7F, 0xFFFFFF, 0xFFFFFF), 0x7FFFFF, true},
        {SR_S1, acc(0xBF, 0xFFFFFF, 0xFFFFFF), 0x800000, true},
        {SR_S1, acc(0xC0, 0x000000, 0x000000), 0x800000, true},
        {SR_S1, acc(0xFF, 0xBFFFFF, 0xFFFFFF), 0x800000, true},
        {SR_S1, acc(0xFF, 0xFFFFFF, 0xFFFFFF), 0xFFFFFF, false},
        // scale-down and no scaling of the same values
        {SR_S0, acc(0x80, 0x000000, 0x000000), 0x800000, true},
        {SR_S0, acc(0x7F, 0xFFFFFF, 0xFFFFFF), 0x7FFFFF, true},
        {0, acc(0x80, 0x000000, 0x000000), 0x800000, true},
        {0, acc(0x40, 0x000000, 0x000000), 0x7FFFFF, true},
        // 16-bit arithmetic: bits 47-32 sign-extended from bit 15
        {SR_SA, acc(0x00, 0x123456, 0x000000), 0x001234, false},
        {SR_SA, acc(0xFF, 0x876543, 0x000000), 0xFF8765, false},
        {SR_SA, acc(0x00, 0x800000, 0x000000), 0x007FFF, true},
        {SR_SA, acc(0xFE, 0x000000, 0x000000), 0xFF8000, true},
        {SR_SA | SR_S1, acc(0x00, 0x200000, 0x000000), 0x004000, false},
        {SR_SA | SR_S1, acc(0x40, 0x000000, 0x000000), 0x007FFF, true},
        {SR_SA | SR_S1, acc(0x80, 0x000000, 0x000000), 0xFF8000, true},
        {SR_SA | SR_S0, acc(0xFF, 0x876543, 0x000000), 0xFFC3B2, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "mode " << k.mode << " A " << k.a);
        for (uint32_t code : {14u, 15u}) {
            // L has to be cleared along with the mode bits, because it is sticky: a limit in an
            // earlier row would otherwise show up as one in this row.
            r.sr = (r.sr & ~uint32_t(SR_S0 | SR_S1 | SR_SA | SR_L)) | k.mode;
            (code == 14 ? r.a : r.b) = k.a;
            EXPECT_EQ(f.readDDDDDD(code), k.expected);
            EXPECT_EQ(lBit(), k.limits);
        }
        // the X-side and Y-side parallel move sources limit the same way
        r.sr &= ~uint32_t(SR_L);
        // Both accumulators still hold the row's value and the mode bits still stand from the loop
        // above, so clearing L was the only preparation needed.
        EXPECT_EQ(f.readee(2), k.expected);
        EXPECT_EQ(f.readff(3), k.expected);
        EXPECT_EQ(lBit(), k.limits);
    }

    // L is sticky and not cleared by a read that does not limit
    r.sr &= ~uint32_t(SR_S0 | SR_S1 | SR_SA);
    r.sr |= SR_L;
    r.a = acc(0, 0x100000, 0);
    EXPECT_EQ(f.getA(), 0x100000u);
    EXPECT_TRUE(lBit());
}

// A long move carries 48 bits, so the limits are $7FFFFFFFFFFF and $800000000000, and the low half
// is replaced together with the high half when limiting occurs.
TEST_F(Regs, LongTransfers) {
    struct Case {
        uint32_t mode;
        int64_t a;
        uint64_t expected;
        bool limits;
    };
    // In 16-bit mode each half of the bus word carries 16 bits. For FF:876543:210000 bits 47-32
    // are $8765, sent as $FF8765, and bits 31-16 are $4321, sent as $004321. With S1 added,
    // $123456789ABC is first doubled to $2468ACF13578 and then split into $2468 and $ACF1.
    const Case cases[] = {
        {0, acc(0x00, 0x7FFFFF, 0xFFFFFF), 0x7FFFFFFFFFFFull, false},
        {0, acc(0x00, 0x800000, 0x000000), 0x7FFFFFFFFFFFull, true},
        {0, acc(0xFF, 0x7FFFFF, 0xFFFFFF), 0x800000000000ull, true},
        {0, acc(0xFF, 0x800000, 0x000000), 0x800000000000ull, false},
        {0, acc(0x00, 0x123456, 0x789ABC), 0x123456789ABCull, false},
        {SR_S1, acc(0x00, 0x400000, 0x000000), 0x7FFFFFFFFFFFull, true},
        {SR_S1, acc(0x00, 0x123456, 0x789ABC), 0x2468ACF13578ull, false},
        {SR_S0, acc(0x00, 0xFFFFFF, 0xFFFFFE), 0x7FFFFFFFFFFFull, false},
        {SR_S0, acc(0x01, 0x000000, 0x000000), 0x7FFFFFFFFFFFull, true},
        {SR_S1, acc(0x40, 0x000000, 0x000000), 0x7FFFFFFFFFFFull, true},
        {SR_S1, acc(0x80, 0x000000, 0x000000), 0x800000000000ull, true},
        {SR_S1, acc(0xBF, 0xFFFFFF, 0xFFFFFF), 0x800000000000ull, true},
        {SR_S1, acc(0xFF, 0xC00000, 0x000000), 0x800000000000ull, false},
        // sixteen-bit arithmetic: high word bits 47-32 sign-extended, low word bits 31-16
        {SR_SA, acc(0xFF, 0x876543, 0x210000), 0xFF8765004321ull, false},
        {SR_SA, acc(0xFE, 0x000000, 0x000000), 0xFF8000000000ull, true},
        {SR_SA | SR_S1, acc(0x00, 0x123456, 0x789ABC), 0x00246800ACF1ull, false},
        {SR_SA | SR_S1, acc(0x40, 0x000000, 0x000000), 0x007FFF00FFFFull, true},
        {SR_SA | SR_S1, acc(0x80, 0x000000, 0x000000), 0xFF8000000000ull, true},
        {SR_SA | SR_S0, acc(0x01, 0x000000, 0x000000), 0x007FFF00FFFFull, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "mode " << k.mode << " A " << k.a);
        r.sr = (r.sr & ~uint32_t(SR_S0 | SR_S1 | SR_SA | SR_L | SR_S)) | k.mode;
        r.b = k.a;
        EXPECT_EQ(f.readLLL(5), k.expected);
        EXPECT_EQ(lBit(), k.limits);
    }

    // A10/B10 move unlimited, AB and BA limit each accumulator to 24 bits
    r.sr &= ~uint32_t(SR_S0 | SR_S1 | SR_SA | SR_L);
    // A lies above the 48-bit range and B inside it, so the pair moves must limit one half only: A
    // goes out as $7FFFFF and B as its own $FEDCBA. Code 7 gives the same halves swapped.
    r.a = acc(0x01, 0x234567, 0x89ABCD);
    r.b = acc(0xFF, 0xFEDCBA, 0x987654);
    EXPECT_EQ(f.readLLL(0), 0x23456789ABCDull);
    EXPECT_EQ(f.readLLL(1), 0xFEDCBA987654ull);
    EXPECT_FALSE(lBit());
    EXPECT_EQ(f.readLLL(6), 0x7FFFFFFEDCBAull);
    EXPECT_TRUE(lBit());
    EXPECT_EQ(f.readLLL(7), 0xFEDCBA7FFFFFull);

    // writes: A10 keeps A2, A and B are built sign-extended from bit 47, AB sets both 24-bit parts
    f.writeLLL(0, 0x111111222222ull);
    EXPECT_EQ(r.a, acc(0x01, 0x111111, 0x222222));
    f.writeLLL(4, 0x800000000001ull);
    EXPECT_EQ(r.a, acc(0xFF, 0x800000, 0x000001));
    f.writeLLL(2, 0xABCDEF123456ull);
    EXPECT_EQ(r.x, 0xABCDEF123456ull);
    // Code 7 puts the high half into B and the low half into A. Each half is extended from its own
    // top bit and the low part is cleared: $800000 makes B2 $FF, $400000 makes A2 0.
    f.writeLLL(7, 0x800000400000ull);
    EXPECT_EQ(r.b, acc(0xFF, 0x800000, 0));
    EXPECT_EQ(r.a, acc(0x00, 0x400000, 0));

    // 16-bit arithmetic: X moves as two 16-bit words; A and B as the 16-bit pair below bit 48
    r.sr |= SR_SA;
    // The 16 bits of each half land in the upper 16 bits of X1 and X0, so $1234 is stored as
    // $123400. The read shifts them down again.
    f.writeLLL(2, 0x001234005678ull);
    EXPECT_EQ(r.x, 0x123400567800ull);
    EXPECT_EQ(f.readLLL(2), 0x001234005678ull);
    // $ABCD has bit 15 set, so A becomes negative and the high half reads back as $FFABCD, not as
    // the $00ABCD that was written.
    f.writeLLL(4, 0x00ABCD001234ull);
    EXPECT_EQ(f.readLLL(4), 0xFFABCD001234ull);
    r.a = acc(0x01, 0, 0);
    r.sr &= ~uint32_t(SR_L);
    EXPECT_EQ(f.readLLL(4), 0x007FFF00FFFFull);
    EXPECT_TRUE(lBit());
}

// S is set by every move of an accumulator to the data bus, 24-bit (A, B, the A,B pairs) and
// long (L: A, B) alike, from the bit pair of the accumulator moved; the register parts (A10,
// A1) and the other accumulator do not count.
TEST_F(Regs, ScalingBitOnAccumulatorMoves) {
    struct Case {
        uint32_t mode;
        int64_t value;
        bool s;
    };
    // S is set when two neighbouring bits differ. Scaling moves the pair: bits 46 and 45 without
    // scaling, 47 and 46 with S0, 45 and 44 with S1. Thus $200000 in A1, which is bit 45, sets S
    // unscaled but not with S0.
    const Case cases[] = {
        {0, acc(0, 0x200000, 0), true},                                           // bits 46/45 = 0/1
        {0, acc(0, 0x600000, 0), false},                                          // 1/1
        {0, acc(0, 0x100000, 0), false},     {SR_S0, acc(0, 0x400000, 0), true},  // bits 47/46
        {SR_S0, acc(0, 0x200000, 0), false}, {SR_S1, acc(0, 0x100000, 0), true},  // bits 45/44
        {SR_S1, acc(0, 0x300000, 0), false},
    };
    // The closures drop the value they read, since only the effect on S matters here. They hold
    // the fixture by reference, so each run sees the registers as the loop has just set them.
    struct Move {
        const char* name;
        std::function<void()> run;
    };
    const Move moves[] = {
        {"L: A", [&] { f.readLLL(4); }},
        {"A", [&] { f.readDDDDDD(14); }},
        {"ee A", [&] { f.readee(2); }},
        {"L: A,B", [&] { f.readLLL(6); }},
    };
    for (const Case& k : cases) {
        for (const Move& m : moves) {
            SCOPED_TRACE(testing::Message() << m.name << std::hex << " mode " << k.mode << " value " << k.value);
            r.sr = (r.sr & ~uint32_t(SR_S0 | SR_S1 | SR_S)) | k.mode;
            r.a = k.value;
            r.b = 0;
            // These two reads come before the move under test, while S is still clear; if either
            // of them set S, the check after the real move would prove nothing.
            f.readLLL(0);      // A10 is not an accumulator move
            f.readDDDDDD(12);  // nor is A1
            EXPECT_FALSE(r.sr & SR_S);
            m.run();
            EXPECT_EQ(bool(r.sr & SR_S), k.s);
            // the other accumulator does not count
            r.sr &= ~uint32_t(SR_S);
            // The values change places, so a move of A alone now sees zero and must leave S clear.
            // The A,B pair is left out because it moves B as well, and B's bits count there.
            r.b = k.value;
            r.a = 0;
            if (std::string(m.name) != "L: A,B") {
                m.run();
                EXPECT_FALSE(r.sr & SR_S);
            }
        }
    }
}

// Saturation keeps a result within 48 signed bits, from FF:800000:000000 to 00:7FFFFF:FFFFFF. A2
// decides the direction: 01:000000:000000 is above the range and becomes the maximum,
// FE:FFFFFF:000000 is below it and becomes the minimum.
TEST_F(Regs, ArithmeticSaturation) {
    struct Case {
        int64_t v;
        int64_t expected;
        bool v_set;
    };
    const Case cases[] = {
        {acc(0x00, 0x7FFFFF, 0xFFFFFF), acc(0x00, 0x7FFFFF, 0xFFFFFF), false},
        {acc(0x00, 0x800000, 0x000000), acc(0x00, 0x7FFFFF, 0xFFFFFF), true},
        {acc(0x01, 0x000000, 0x000000), acc(0x00, 0x7FFFFF, 0xFFFFFF), true},
        {acc(0x7F, 0xFFFFFF, 0xFFFFFF), acc(0x00, 0x7FFFFF, 0xFFFFFF), true},
        {acc(0xFF, 0x800000, 0x000000), acc(0xFF, 0x800000, 0x000000), false},
        {acc(0xFF, 0x7FFFFF, 0xFFFFFF), acc(0xFF, 0x800000, 0x000000), true},
        {acc(0x80, 0x000000, 0x000000), acc(0xFF, 0x800000, 0x000000), true},
        {acc(0xFE, 0xFFFFFF, 0x000000), acc(0xFF, 0x800000, 0x000000), true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.v);
        // Works on a copy because the call clamps its argument in place. The first call, made with
        // SM off, must leave the copy as it was, since the second call starts from the same
        // variable.
        int64_t v = k.v;
        r.sr &= ~uint32_t(SR_SM | SR_V | SR_L);
        EXPECT_FALSE(f.saturateArithmetic(v));  // only in SM mode
        EXPECT_EQ(v, k.v);
        r.sr |= SR_SM;
        // The returned flag tells whether the value was clamped, and a clamp sets V and L directly
        // in SR. Both were cleared above so that an earlier row cannot satisfy the checks.
        EXPECT_EQ(f.saturateArithmeticL(v), k.v_set);
        EXPECT_EQ(v, k.expected);
        EXPECT_EQ(bool(r.sr & SR_V), k.v_set);
        EXPECT_EQ(bool(r.sr & SR_L), k.v_set);
    }
}

TEST_F(Regs, SixteenBitMoves) {
    r.sr |= SR_SA;
    // In 16-bit mode a bus word goes into the upper 16 bits of a 24-bit register: $1234 is stored
    // as $123400 and comes back as $1234. Codes 4 and 0 both read X0.
    f.writeDDDDDD(4, 0x1234);
    EXPECT_EQ(f.x0(), 0x123400u);
    EXPECT_EQ(f.readDDDDDD(4), 0x1234u);
    EXPECT_EQ(f.readDDDDDD(0), 0x1234u);
    // A write to the whole accumulator puts the word in bits 47-32, extends bit 15 into A2 and
    // clears A0. The same result comes from $800000 in 24-bit mode further down.
    f.writeDDDDDD(14, 0x8000);
    EXPECT_EQ(r.a, acc(0xFF, 0x800000, 0x000000));
    f.writeDDDDDD(12, 0xABCD);  // A1 as a 16-bit word
    EXPECT_EQ(acc1(r.a), 0xABCD00u);
    EXPECT_EQ(f.readDDDDDD(12), 0xABCDu);
    f.writeDDDDDD(10, 0x123456);  // A2: the low 8 bits, in both modes
    EXPECT_EQ(acc2(r.a), 0x56u);
    f.writeee(1, 0x00FF);
    EXPECT_EQ(f.x1(), 0x00FF00u);
    EXPECT_EQ(f.readee(1), 0x00FFu);

    r.sr &= ~uint32_t(SR_SA);
    f.writeDDDDDD(14, 0x800000);
    EXPECT_EQ(r.a, acc(0xFF, 0x800000, 0x000000));
    f.writeDDDDDD(15, 0x7FFFFF);
    EXPECT_EQ(r.b, acc(0x00, 0x7FFFFF, 0x000000));
}

TEST_F(Regs, RegisterCodes) {
    r.a = acc(0x80, 0x123456, 0x789ABC);
    r.x = 0x111111222222ull;
    r.y = 0x333333444444ull;
    EXPECT_EQ(f.readDDDDDD(10), 0xFFFF80u);  // A2 sign-extended
    EXPECT_EQ(f.readDDDDDD(8), 0x789ABCu);
    EXPECT_EQ(f.readDDDDDD(12), 0x123456u);
    EXPECT_EQ(f.readDDDDDD(0), 0x222222u);
    EXPECT_EQ(f.readDDDDDD(3), 0x333333u);
    EXPECT_EQ(f.readDDDDDD(64 + 5), 0x111111u);  // masked to 6 bits

    // codes 0-3 are read-only, reserved codes read as the marker and ignore writes
    const DspRegs before = r;
    // The whole register struct is compared afterwards, so a write that strayed into another
    // register would be noticed too.
    for (uint32_t code : {0u, 1u, 2u, 3u, 40u, 41u, 43u, 47u, 50u, 55u}) f.writeDDDDDD(code, 0x555555);
    EXPECT_EQ(std::memcmp(&before, &r, sizeof(r)), 0);
    for (uint32_t code : {40u, 41u, 43u, 44u, 45u, 46u, 47u, 50u, 51u, 52u, 53u, 54u, 55u})
        EXPECT_EQ(f.readDDDDDD(code), g_invalid24) << code;

    // MOVEC codes
    EXPECT_EQ(f.readMovecRegister(8), g_invalid24);
    f.writeMovecRegister(9, 0x123456);
    EXPECT_EQ(std::memcmp(&before, &r, sizeof(r)), 0);
    // SC keeps five bits, so $FF is stored as $1F. Where both tables are used for one register
    // here, the DDDDDD code is the MOVEC code plus 32, as with 17 and 49 or 30 and 62.
    f.writeMovecRegister(17, 0xFF);
    EXPECT_EQ(r.sc, 0x1Fu);
    f.writeDDDDDD(49, 0x3F);
    EXPECT_EQ(r.sc, 0x1Fu);
    // Writing M also refreshes the derived modulo fields, which is why M must not be set behind
    // the accessors' back. $8003 gives mask 3; the plain modifier 7 written below gives mask 7 and
    // size 8, one more than M.
    f.writeMovecRegister(3, 0x8003);
    EXPECT_EQ(r.m[3], 0x8003u);
    EXPECT_EQ(r.moduloMask[3], 3u);
    EXPECT_EQ(f.readMovecRegister(3), 0x8003u);
    f.writeDDDDDD(32 + 5, 0x000007);
    EXPECT_EQ(r.moduloMask[5], 7u);
    EXPECT_EQ(r.moduloSize[5], 8u);
    f.writeMovecRegister(30, 0x1234);
    EXPECT_EQ(f.readDDDDDD(62), 0x1234u);
    EXPECT_EQ(f.readMovecRegister(26), r.omr);

    // EE: MR, CCR, COM, EOM
    r.sr = 0x00A5C3;
    r.omr = 0x001234;
    EXPECT_EQ(f.readEE(0), 0xA5u);
    EXPECT_EQ(f.readEE(1), 0xC3u);
    EXPECT_EQ(f.readEE(2), 0x34u);
    EXPECT_EQ(f.readEE(3), 0x12u);
    EXPECT_EQ(f.readEE(4), g_invalidEE);
    // A write to CCR replaces the flag byte, so a pending N has to be dropped with it. If it
    // stayed dirty, the next flush would overwrite the value just written.
    c.dirty = SR_N;
    f.writeEE(1, 0x01);
    EXPECT_EQ(r.sr, 0x00A501u);
    EXPECT_EQ(c.dirty, 0u);
    f.writeEE(3, 0x56);
    EXPECT_EQ(r.omr, 0x005634u);

    // small tables
    EXPECT_EQ(f.readqq(1), f.y0());
    EXPECT_EQ(f.readQQ(0), f.y1());
    EXPECT_EQ(f.readSSS(2), 0x123456u);
    EXPECT_EQ(f.readSSS(1), g_invalid24);
    EXPECT_EQ(f.readQQQ(2), 0x789ABCu);
    EXPECT_EQ(f.readQQQ(0), g_invalid24);
    uint32_t s1, s2;
    ASSERT_TRUE(f.readQQQQ(12, s1, s2));  // Y1,X0
    EXPECT_EQ(s1, f.y1());
    EXPECT_EQ(s2, f.x0());
    EXPECT_FALSE(f.readQQQpair(8, s1, s2));
}

// 48-bit sources fill bits 47-0 and 24-bit sources bits 47-24 with zeros below; both extend their
// top bit into the upper eight bits. The Tcc source is a plain 56-bit number instead, with nothing
// set above bit 55.
TEST_F(Regs, AluSources) {
    r.x = 0x800000000001ull;
    r.y = 0x7FFFFF123456ull;
    r.a = acc(0x12, 0x345678, 0x9ABCDE);
    r.b = acc(0xFE, 0, 0);
    EXPECT_EQ(f.readJJJ(2, 0), acc(0xFF, 0x800000, 0x000001));
    EXPECT_EQ(f.readJJJ(3, 0), acc(0x00, 0x7FFFFF, 0x123456));
    EXPECT_EQ(f.readJJJ(4, 0), acc(0x00, 0x000001, 0));  // X0 in the A1 position
    EXPECT_EQ(f.readJJJ(6, 0), acc(0xFF, 0x800000, 0));  // X1
    EXPECT_EQ(f.readJJJ(0, 1), r.b);
    EXPECT_EQ(f.readJJJ(1, 0), r.a);
    EXPECT_EQ(f.readJJJ(8, 0), g_invalid56);
    EXPECT_EQ(f.readTccSource(2, 0), 0xFF800000000001ll);
    EXPECT_EQ(f.readTccSource(0, 0), 0x123456789ABCDEll);

    r.sr |= SR_SA;
    // The two 16-bit words are joined without a gap, dropping the low byte of each register: $8123
    // and $4567 fill bits 47-16, and the lowest 16 bits are zero.
    r.x = 0x812300456700ull;  // X1 = $8123 and X0 = $4567 as 16-bit words
    EXPECT_EQ(fromShifted(f.readJJJ(2, 0)), signExtend56(0xFF812345670000ull));
    EXPECT_EQ(fromShifted(f.readJJJ(4, 0)), signExtend56(0x00456700000000ull));
    EXPECT_EQ(fromShifted(f.readJJJ(6, 0)), signExtend56(0xFF812300000000ull));
}

TEST_F(Regs, Conditions) {
    // expected truth of the conditions CC GE NE PL NN EC LC GT CS LT EQ MI NR ES LS LE
    struct Case {
        uint32_t ccr;
        const char* expected;
    };
    // In each row the last eight letters are the inverse of the first eight, because condition n +
    // 8 negates condition n. With V alone set, N and V differ, so GE is F and LT is T; with N and
    // V both set they agree, and GE is T again.
    const Case cases[] = {
        {0, "TTTTFTTTFFFFTFFF"},           {SR_Z, "TTFTFTTFFFTFTFFT"},
        {SR_N, "TFTFFTTFFTFTTFFT"},        {SR_N | SR_V, "TTTFFTTTFFFTTFFF"},
        {SR_C | SR_U, "FTTTTTTTTFFFFFFF"}, {SR_E | SR_L | SR_Z, "TTFTFFFFFFTFTTTT"},
        {SR_V, "TFTTFTTFFTFFTFFT"},        {SR_Z | SR_U | SR_E, "TTFTFFTFFFTFTTFT"},
    };
    for (const Case& k : cases) {
        r.sr = 0xC00300 | k.ccr;
        std::string got;
        for (uint32_t cc = 0; cc < 16; ++cc) got += f.evalCondition(cc) ? 'T' : 'F';
        EXPECT_EQ(got, k.expected) << std::hex << k.ccr;
        EXPECT_FALSE(f.evalCondition(16));
    }
}

TEST_F(Regs, LazyConditionCodes) {
    struct Case {
        uint32_t mode;
        int64_t v;
        bool e, u, n;
    };
    // E is set when the bits above the scaled range are not all equal: 55-47 unscaled, 55-48 with
    // S0, 55-46 with S1. U is set when the top two bits of that range agree: 47 and 46, 48 and 47,
    // or 46 and 45. So 00:800000:000000 gives E unscaled, but neither E nor U with S0.
    const Case cases[] = {
        {0, acc(0x00, 0x7FFFFF, 0), false, false, false},    {0, acc(0x00, 0x800000, 0), true, false, false},
        {0, acc(0xFF, 0x800000, 0), false, false, true},     {0, acc(0x01, 0x000000, 0), true, true, false},
        {0, acc(0x00, 0x400000, 0), false, false, false},    {0, acc(0x00, 0x200000, 0), false, true, false},
        {0, acc(0xFF, 0xC00000, 0), false, true, true},      {SR_S0, acc(0x00, 0x800000, 0), false, false, false},
        {SR_S0, acc(0x01, 0x000000, 0), true, false, false}, {SR_S0, acc(0x00, 0x400000, 0), false, true, false},
        {SR_S1, acc(0x00, 0x400000, 0), true, false, false}, {SR_S1, acc(0x00, 0x200000, 0), false, false, false},
        {SR_S1, acc(0x00, 0x100000, 0), false, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "mode " << k.mode << " v " << k.v);
        r.sr = (0xC00300 | k.mode) | SR_E | SR_U | SR_N;  // stale values, to be replaced
        // Each flag starts as the opposite of what the row expects, so a flush that skipped one of
        // them would fail the check.
        if (k.e) r.sr &= ~uint32_t(SR_E);
        if (k.u) r.sr &= ~uint32_t(SR_U);
        if (k.n) r.sr &= ~uint32_t(SR_N);
        f.setLazyCcr(0, k.v, SR_E | SR_U | SR_N | 0x80);
        // Code 57 is SR. Reading it works out the pending flags first, so the dirty mask must be
        // empty afterwards.
        const uint32_t sr = f.readDDDDDD(57);
        EXPECT_EQ(c.dirty, 0u);
        EXPECT_EQ(bool(sr & SR_E), k.e);
        EXPECT_EQ(bool(sr & SR_U), k.u);
        EXPECT_EQ(bool(sr & SR_N), k.n);
    }

    // a whole SR write discards pending bits
    f.setLazyCcr(1, acc(0xFF, 0, 0), SR_N);
    f.writeDDDDDD(57, 0xC00300);
    EXPECT_EQ(c.dirty, 0u);
    EXPECT_EQ(f.getSR(), 0xC00300u);

    // conditions see the deferred bits
    f.setLazyCcr(1, acc(0xFF, 0, 0), SR_N);
    EXPECT_TRUE(f.evalCondition(CC_MI));

    // a raw set of a dirty bit is overwritten by the flush, a clean set is not
    f.setLazyCcr(0, acc(0, 0x100000, 0), SR_N);
    // The saved result is positive, so its flush clears N. The raw setter leaves N marked dirty
    // and loses its value to that flush; setCcr also removes the mark, so its value stays.
    f.setCcrRaw(SR_N, true);
    EXPECT_FALSE(f.getSR() & SR_N);
    f.setLazyCcr(0, acc(0, 0x100000, 0), SR_N);
    f.setCcr(SR_N, true);
    EXPECT_TRUE(f.getSR() & SR_N);
}

TEST_F(Regs, CcrString) {
    r.sr = 0xC00345;
    // Eight flag letters and the terminating zero. A capital marks a set flag: $45 has bits 6, 2
    // and 0 set, giving L, Z and C.
    char s[9];
    f.ccrString(s);
    EXPECT_STREQ(s, "sLeunZvC");
    r.sr = 0xFF;
    f.ccrString(s);
    EXPECT_STREQ(s, "SLEUNZVC");
}

TEST_F(Regs, SystemStack) {
    // SSH read pops, SSL read does not
    r.ss[0] = makeReg48(0xABCDEF, 0x123456);
    EXPECT_EQ(f.readDDDDDD(61), 0x123456u);
    EXPECT_EQ(r.sp, 0u);
    EXPECT_EQ(f.readDDDDDD(60), 0xABCDEFu);
    EXPECT_EQ(r.sp, 0xFFFFFFFFu);
    EXPECT_EQ(r.sc, 255u);
    r.ss[15] = makeReg48(0x0F0F0F, 0);
    EXPECT_EQ(f.readMovecRegister(28), 0x0F0F0Fu);  // the next pop reads entry 15
    EXPECT_EQ(r.sp, 0xFFFFFFFEu);
    r.sp = 0xFFFFFFFF;
    r.sc = 255;
    f.writeDDDDDD(60, 0x111111);  // push: SP 0, entry 0's SSH replaced, SSL kept
    EXPECT_EQ(r.sp, 0u);
    EXPECT_EQ(r.sc, 0u);
    EXPECT_EQ(r.ss[0], makeReg48(0x111111, 0x123456));
    f.writeMovecRegister(29, 0x222222);  // SSL write keeps SP and SSH
    EXPECT_EQ(r.sp, 0u);
    EXPECT_EQ(r.ss[0], makeReg48(0x111111, 0x222222));

    // seventeen pushes: the seventeenth overwrites the oldest entry
    f.resetRegisters();
    // A push advances SP before it stores, so push i lands in entry i modulo 16. Push 16 goes to
    // entry 0 with PC $110, push 17 replaces push 1 in entry 1 with $111, and entry 2 keeps $102.
    for (uint32_t i = 1; i <= 17; ++i) {
        r.pc = 0x100 + i;
        f.pushPCSR();
    }
    EXPECT_EQ(r.sp, 17u);
    EXPECT_EQ(r.sc, 17u);
    EXPECT_EQ(hiword(r.ss[1]), 0x111u);
    EXPECT_EQ(hiword(r.ss[0]), 0x110u);
    EXPECT_EQ(hiword(r.ss[2]), 0x102u);

    // push flushes the deferred bits into the stacked SR; pop restores SR and clears pending bits
    f.resetRegisters();
    r.pc = 0x40;
    f.setLazyCcr(0, acc(0xFF, 0, 0), SR_N);
    f.jsr(0x1234);
    EXPECT_EQ(r.pc, 0x1234u);
    EXPECT_EQ(r.sp, 1u);
    EXPECT_EQ(r.ss[1], makeReg48(0x40, 0xC00300 | SR_N));
    r.sr = 0xC00300;
    // A pending zero result would clear N at the next flush. The pop must drop it, or the N
    // restored from the stack would be lost.
    f.setLazyCcr(0, acc(0, 0, 0), SR_N);
    f.popPCSR();
    EXPECT_EQ(r.pc, 0x40u);
    EXPECT_EQ(r.sr, 0xC00300u | SR_N);
    EXPECT_EQ(c.dirty, 0u);
    EXPECT_EQ(r.sp, 0u);

    // popPC takes the PC from the high word only: the $888 in the low word must not reach SR.
    r.ss[0] = makeReg48(0x777, 0x888);
    r.sr = 0xC00300;
    f.popPC();
    EXPECT_EQ(r.pc, 0x777u);
    EXPECT_EQ(r.sr, 0xC00300u);
    EXPECT_EQ(r.sp, 0xFFFFFFFFu);
}

TEST_F(Regs, ImmediateFlagHelpers) {
    // The result is a variable because setV may clamp it in place. That happens only with SM on
    // and the last argument true: 00:800000:000000 then becomes the positive maximum and V is set.
    int64_t after = acc(0x01, 0, 0);
    f.setV(acc(0x00, 0x7FFFFF, 0), after, false);
    EXPECT_TRUE(r.sr & SR_V);
    f.setLfromV();
    EXPECT_TRUE(r.sr & SR_L);
    after = acc(0x00, 0x7FFFFF, 1);
    f.setV(acc(0x00, 0x7FFFFF, 0), after, false);
    EXPECT_FALSE(r.sr & SR_V);

    // with saturation in SM mode the saturation of the result decides V
    r.sr |= SR_SM;
    after = acc(0x00, 0x800000, 0);
    f.setV(acc(0x00, 0x7FFFFF, 0), after, true);
    EXPECT_TRUE(r.sr & SR_V);
    EXPECT_EQ(after, acc(0x00, 0x7FFFFF, 0xFFFFFF));
    after = acc(0x01, 0x000000, 0);
    f.setV(acc(0x00, 0x000000, 0), after, false);  // no saturation asked for
    EXPECT_TRUE(r.sr & SR_V);
    EXPECT_EQ(after, acc(0x01, 0, 0));

    // The immediate setters must also unmark their own bit, or a later flush would replace the
    // flag with one from an older result. The four values are picked so that each flag comes out
    // set.
    c.dirty = SR_N | SR_Z | SR_E | SR_U;
    f.setN(acc(0xFF, 0, 0));
    f.setZ(0);
    f.setE(acc(0x01, 0, 0));
    f.setU(acc(0x00, 0x200000, 0));
    EXPECT_EQ(c.dirty, 0u);
    EXPECT_EQ(r.sr & (SR_N | SR_Z | SR_E | SR_U), uint32_t(SR_N | SR_Z | SR_E | SR_U));

    EXPECT_EQ(f.busToRegister(0x1234), 0x1234u);
    r.sr |= SR_SA;
    EXPECT_EQ(f.busToRegister(0x1234), 0x123400u);
    EXPECT_EQ(f.registerToBus(0x123456), 0x1234u);
}

TEST_F(Regs, StackPointerReadsAsA24BitWord) {
    // SP is 0 after reset, so this pop wraps the 32-bit counter. A register read shows only its
    // low 24 bits.
    f.popSSH();
    EXPECT_EQ(r.sp, 0xFFFFFFFFu);
    EXPECT_EQ(f.readDDDDDD(59), 0xFFFFFFu);
    EXPECT_EQ(f.readMovecRegister(27), 0xFFFFFFu);
    EXPECT_EQ(f.ssIndex(), 15u);
}

}  // namespace
