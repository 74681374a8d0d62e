// Edge cases of the parallel-move forms: which ones decode the peripheral window, L: pairs, and
// register-to-register moves from a code without a register.

#include <gtest/gtest.h>

#include "tests/dsp56k/interpreter/interp_harness.h"

namespace dsp56k::test {
namespace {
struct OneWordBench : Bench {
    void run(TWord op) {
        program(0x40, {op});
        dsp.regs.pc = 0x40;
        step();
    }
};

TEST(ParallelForms, ClassesOneAndTwoDecodeThePeripheralWindow) {
    OneWordBench b;
    b.dsp.regs.r[0] = 0xFFFF90;
    b.dsp.regs.x = makeReg48(0, 0x0F0F0F);
    b.dsp.regs.a = acc(0, 0x0A0A0A, 0);
    b.run(0x102000);  // x0,x:(r0) a,y0
    EXPECT_EQ(b.y0(), 0x0A0A0Au);
    ASSERT_EQ(b.px.log.size(), 1u);
    EXPECT_EQ(b.px.log[0], (RecordingPeripherals::Access{'W', 0xFFFF90, 0x0F0F0F, -1}));
    b.run(0x082000);  // a,x:(r0) x0,a
    ASSERT_EQ(b.px.log.size(), 2u);
    EXPECT_EQ(b.px.log[1], (RecordingPeripherals::Access{'W', 0xFFFF90, 0x0A0A0A, -1}));
    EXPECT_EQ(b.dsp.regs.a, acc(0, 0x0F0F0F, 0));
    b.dsp.regs.y = makeReg48(0, 0x0C0C0C);
    b.run(0x08A000);  // y0,a a,y:(r0)
    ASSERT_EQ(b.py.log.size(), 1u);
    EXPECT_EQ(b.py.log[0], (RecordingPeripherals::Access{'W', 0xFFFF90, 0x0F0F0F, -1}));
    EXPECT_EQ(b.dsp.regs.a, acc(0, 0x0C0C0C, 0));
}

TEST(ParallelForms, LongMoveOfALimitsTo48Bits) {
    struct Case {
        int64_t a;
        uint32_t x, y;
        bool l;
    };
    for (const Case& c :
         {Case{acc(0, 0x123456, 0x789ABC), 0x123456, 0x789ABC, false}, Case{acc(0x01, 0, 0), 0x7FFFFF, 0xFFFFFF, true},
          Case{acc(0xFE, 0, 0), 0x800000, 0x000000, true}}) {
        OneWordBench b;
        b.dsp.regs.r[0] = 0x20;
        b.dsp.regs.a = c.a;
        b.run(0x486000);  // a,l:(r0)
        EXPECT_EQ(b.x(0x20), c.x);
        EXPECT_EQ(b.y(0x20), c.y);
        EXPECT_EQ((b.sr() & SR_L) != 0, c.l);
    }
    OneWordBench b;
    b.mem.set(MemArea_X, 0x21, 0x800000);
    b.mem.set(MemArea_Y, 0x21, 0x000001);
    b.dsp.regs.r[0] = 0x21;
    b.run(0x48E000);  // l:(r0),a
    EXPECT_EQ(b.dsp.regs.a, acc(0xFF, 0x800000, 0x000001));
}

TEST(ParallelForms, LongMovesReachThePeripheralsOfBothSides) {
    OneWordBench b;
    b.dsp.regs.r[0] = 0xFFFFA0;
    b.dsp.regs.x = makeReg48(0x111111, 0x222222);
    b.run(0x426000);  // x,l:(r0)
    b.px.values[0xFFFFA0] = 0x333333;
    b.py.values[0xFFFFA0] = 0x444444;
    b.run(0x43E000);  // l:(r0),y
    EXPECT_EQ(b.dsp.regs.y, makeReg48(0x333333, 0x444444));
    using Access = RecordingPeripherals::Access;
    const std::vector<Access> xlog{{'W', 0xFFFFA0, 0x111111, -1}, {'R', 0xFFFFA0, 0x333333, Movel_ea}};
    const std::vector<Access> ylog{{'W', 0xFFFFA0, 0x222222, -1}, {'R', 0xFFFFA0, 0x444444, Movel_ea}};
    EXPECT_EQ(b.px.log, xlog);
    EXPECT_EQ(b.py.log, ylog);
}

// The decoder does not give such words to the handler; the handler itself moves the marker word.
TEST(ParallelForms, RegisterMoveFromACodeWithoutRegister) {
    OneWordBench b;
    op_Mover(b.dsp, 0x204400);  // code 2 -> x0
    EXPECT_EQ(b.x0(), 0xBADBADu);
    const uint64_t x = b.dsp.regs.x;
    op_Mover(b.dsp, 0x20C200);  // y0 -> code 2: nothing changes
    EXPECT_EQ(b.dsp.regs.x, x);
}
}  // namespace
}  // namespace dsp56k::test
