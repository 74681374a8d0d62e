// The XY dual move: order of the two halves, register banks, conversions and scaling.

#include <gtest/gtest.h>

#include "dsp56k/interpreter/move_value.h"
#include "tests/dsp56k/interpreter/interp_harness.h"

namespace dsp56k::test {
namespace {
// Each address register points at its own block of $100 words, so a wrong register choice reads or
// writes a visibly different address.
struct XyBench : Bench {
    XyBench() {
        for (uint32_t i = 0; i < 8; ++i) dsp.regs.r[i] = 0x100 * (i + 1);  // R0 = $100 ... R7 = $800
    }
    // Executes one opcode word from $40 and checks that it took exactly one word. Registers and
    // memory carry over, so a test can call it repeatedly and find its address registers already
    // advanced.
    void run(TWord op) {
        program(0x40, {op});
        dsp.regs.pc = 0x40;
        step();
        EXPECT_EQ(dsp.regs.pc, 0x41u);
    }
};

TEST(XyMoves, StoreBeforeLoadOfTheSameAccumulator) {
    XyBench b;  // $BA9800: x:(r0)+,a a,y:(r4)+
    b.dsp.regs.a = acc(0x00, 0x123456, 0x789ABC);
    b.mem.set(MemArea_X, 0x100, 0x800000);
    b.run(0xBA9800);
    // Y receives the old A1. Had the load run first, the stored word would come from the $800000
    // just read from X memory.
    EXPECT_EQ(b.y(0x500), 0x123456u);
    // A loaded word goes to A1, its sign fills A2 and A0 is cleared, so $800000 gives
    // $FF:800000:000000.
    EXPECT_EQ(b.dsp.regs.a, acc(0xFF, 0x800000, 0));
    EXPECT_EQ(b.dsp.regs.r[0], 0x101u);
    EXPECT_EQ(b.dsp.regs.r[4], 0x501u);
}

TEST(XyMoves, OtherMembersOfTheAccumulatorRow) {
    {
        XyBench b;  // $FA1800: a,x:(r0)+ y:(r4)+,a
        b.dsp.regs.a = acc(0x00, 0x111111, 0);
        b.mem.set(MemArea_Y, 0x500, 0x222222);
        b.run(0xFA1800);
        EXPECT_EQ(b.x(0x100), 0x111111u);
        EXPECT_EQ(b.dsp.regs.a, acc(0, 0x222222, 0));
    }
    {
        XyBench b;  // $CAA100: x:(r1),a y:(r5),a: the Y word stays
        b.mem.set(MemArea_X, 0x200, 0x333333);
        b.mem.set(MemArea_Y, 0x600, 0x444444);
        b.run(0xCAA100);
        // Both halves load A and the Y half is written last, so $333333 from X memory is lost.
        EXPECT_EQ(b.dsp.regs.a, acc(0, 0x444444, 0));
        EXPECT_EQ(b.dsp.regs.r[1], 0x200u);
        EXPECT_EQ(b.dsp.regs.r[5], 0x600u);
    }
}

// The Y half takes its pointer from the four address registers the X half does not use: R2 pairs
// with R5 in the first block, R6 with R1 in the second.
TEST(XyMoves, YHalfUsesTheOtherRegisterBank) {
    {
        XyBench b;  // $F0BA00: x:(r2)+,x0 y:(r5)+,y0
        b.mem.set(MemArea_X, 0x300, 0x0A0A0A);
        b.mem.set(MemArea_Y, 0x600, 0x0B0B0B);
        b.run(0xF0BA00);
        EXPECT_EQ(b.x0(), 0x0A0A0Au);
        EXPECT_EQ(b.y0(), 0x0B0B0Bu);
        EXPECT_EQ(b.dsp.regs.r[2], 0x301u);
        EXPECT_EQ(b.dsp.regs.r[5], 0x601u);
    }
    {
        XyBench b;  // $F0BE00: x:(r6)+,x0 y:(r1)+,y0
        b.mem.set(MemArea_X, 0x700, 0x0C0C0C);
        b.mem.set(MemArea_Y, 0x200, 0x0D0D0D);
        b.run(0xF0BE00);
        EXPECT_EQ(b.x0(), 0x0C0C0Cu);
        EXPECT_EQ(b.y0(), 0x0D0D0Du);
        EXPECT_EQ(b.dsp.regs.r[6], 0x701u);
        EXPECT_EQ(b.dsp.regs.r[1], 0x201u);
    }
}

TEST(XyMoves, UpdateModes) {
    XyBench b;  // x:(r0)+n0,x0 y:(r4)-,y0: MM = 1, mm = 2
    b.dsp.regs.n[0] = 5;
    b.mem.set(MemArea_X, 0x100, 0x000123);
    b.mem.set(MemArea_Y, 0x500, 0x000456);
    // The shifts bind tighter than the ors, so the word is $E08800. Bits 15 and 22 make the X and
    // Y halves loads; bits 12-11 and 21-20 hold their update modes. The words are read at the old
    // addresses, then R0 becomes $100 + 5 and R4 becomes $500 - 1.
    b.run(0x80000000u >> 8 | (1u << 22) | (2u << 20) | (1u << 15) | (1u << 11));
    EXPECT_EQ(b.x0(), 0x000123u);
    EXPECT_EQ(b.y0(), 0x000456u);
    EXPECT_EQ(b.dsp.regs.r[0], 0x105u);
    EXPECT_EQ(b.dsp.regs.r[4], 0x4FFu);
}

TEST(XyMoves, AccumulatorSourcesAreScaledAndLimited) {
    struct Case {
        int64_t a;
        uint32_t sr;
        uint32_t word;
        bool l;
    };
    // S1 doubles the value on its way out and S0 halves it, so $200000 gives $400000 or $100000;
    // both bits together act like S1. A value that does not fit after scaling becomes $7FFFFF or
    // $800000 by its original sign and sets L.
    const Case cases[] = {
        {acc(0x01, 0, 0), 0, 0x7FFFFF, true},
        {acc(0xFE, 0, 0), 0, 0x800000, true},
        {acc(0x00, 0x200000, 0), SR_S1, 0x400000, false},
        {acc(0x00, 0x200000, 0), SR_S0, 0x100000, false},
        {acc(0x00, 0x200000, 0), SR_S0 | SR_S1, 0x400000, false},
        {acc(0x40, 0, 0), SR_S1, 0x7FFFFF, true},  // full-scale: keeps its sign when doubled
    };
    for (const Case& c : cases) {
        XyBench b;  // a,x:(r0)+ b,y:(r4)+  (member 60 is b,b; use ee = A, ff = B: W = 0, w = 0)
        b.dsp.regs.a = c.a;
        b.dsp.regs.b = acc(0, 0x010203, 0);
        b.dsp.setSR(0xC00300 | c.sr);
        b.run(0x800000 | (3u << 20) | (2u << 18) | (3u << 16) | (3u << 11));
        EXPECT_EQ(b.x(0x100), c.word) << std::hex << c.a;
        EXPECT_EQ((b.sr() & SR_L) != 0, c.l) << std::hex << c.a;
        EXPECT_EQ(b.y(0x500), accumulatorMoveValue(acc(0, 0x010203, 0), c.sr).value);
    }
}

TEST(XyMoves, SixteenBitArithmeticMode) {
    XyBench b;
    b.dsp.setSR(0xC00300 | SR_SA);
    b.dsp.regs.x = makeReg48(0, 0x123456);
    b.dsp.regs.a = acc(0xFF, 0xFFF000, 0);
    b.run(0x800000 | (3u << 20) | (0u << 18) | (2u << 16) | (3u << 11));  // x0,x:(r0)+ a,y:(r4)+
    // A store puts the upper 16 bits of the register in the low 16 bits of memory: $123456 becomes
    // $001234. From the accumulator the sign fills the top byte, so $FFF000 becomes $FFFFF0.
    EXPECT_EQ(b.x(0x100), 0x001234u);
    EXPECT_EQ(b.y(0x500), 0xFFFFF0u);

    // The first run left R0 at $101 and R4 at $501. A load takes the low 16 bits of the word and
    // places them in the upper 16 of the register: $123456 gives $345600.
    b.mem.set(MemArea_X, 0x101, 0x123456);
    b.mem.set(MemArea_Y, 0x501, 0x123456);
    b.run(0x800000 | (1u << 22) | (3u << 20) | (1u << 18) | (2u << 16) | (1u << 15) |
          (3u << 11));  // x:(r0)+,x1 y:(r4)+,a
    EXPECT_EQ(b.x1(), 0x345600u);
    EXPECT_EQ(b.dsp.regs.a, acc(0, 0x345600, 0));

    b.mem.set(MemArea_Y, 0x502, 0x008000);
    b.run(0x800000 | (1u << 22) | (3u << 20) | (1u << 18) | (2u << 16) | (1u << 15) | (3u << 11));
    // Bit 15 of the memory word is the sign here, so $008000 fills A2 with ones.
    EXPECT_EQ(b.dsp.regs.a, acc(0xFF, 0x800000, 0));
}

TEST(XyMoves, PeripheralRangeIsMemory) {
    XyBench b;
    b.dsp.setSR(0xC00300 | SR_SC);  // window at $FF80
    b.dsp.regs.r[0] = 0xFF90;
    b.dsp.regs.r[4] = 0xFFA0;
    b.mem.set(MemArea_X, 0xFF90, 0x777777);
    b.dsp.regs.y = makeReg48(0, 0x666666);
    b.run(0x800000 | (3u << 20) | (1u << 15) | (3u << 11));  // x:(r0)+,x0 y0,y:(r4)+
    EXPECT_EQ(b.x0(), 0x777777u);
    EXPECT_EQ(b.y(0xFFA0), 0x666666u);
    // Both addresses lie inside the window, yet the words go through plain memory and neither
    // peripheral log records an access.
    EXPECT_TRUE(b.px.log.empty());
    EXPECT_TRUE(b.py.log.empty());
}

TEST(XyMoves, BesideAnAluPart) {
    for (bool bZero : {false, true}) {
        XyBench b;  // add b,a x:(r0),a y:(r4),y0
        b.dsp.regs.a = acc(0, 0x100000, 0);
        b.dsp.regs.b = bZero ? 0 : acc(0, 0x010000, 0);
        b.mem.set(MemArea_X, 0x100, 0x050000);
        b.mem.set(MemArea_Y, 0x500, 0x060000);
        b.run(0x800000 | (1u << 22) | (2u << 18) | (0u << 16) | (1u << 15) | 0x10);
        // Both parts target A. With B = $010000 the addition changes A and its $110000 stands;
        // with B = 0 it leaves A as it was, and the loaded $050000 remains.
        EXPECT_EQ(b.dsp.regs.a, bZero ? acc(0, 0x050000, 0) : acc(0, 0x110000, 0)) << bZero;
        EXPECT_EQ(b.y0(), 0x060000u);
        EXPECT_EQ(b.dsp.opcodeSlot(0x40).handler, &op_Parallel);
    }
}
}  // namespace
}  // namespace dsp56k::test
