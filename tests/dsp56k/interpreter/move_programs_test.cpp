// a56-assembled programs of data moves run through the interpreter: registers, memory and the
// recorded peripheral accesses after the last instruction.

#include <gtest/gtest.h>

#include "tests/dsp56k/interpreter/interp_harness.h"

namespace dsp56k::test {
namespace {
using Access = RecordingPeripherals::Access;

TEST(MovePrograms, SingleMemoryMovesInEveryAddressingMode) {
    Bench b;
    ASSERT_TRUE(b.loadFixture("interp_ea_modes"));
    b.px.values[0xFFFF90] = 0xABCDEF;
    b.px.values[0xFFFF80] = 0x000777;
    ASSERT_TRUE(b.runTo());

    const DspRegs& r = b.dsp.regs;
    EXPECT_EQ(b.x0(), 0x333333u);  // (r0)-n0
    EXPECT_EQ(b.x1(), 0x111111u);  // (r0)+n0
    EXPECT_EQ(b.y0(), 0x333333u);  // (r0)-
    EXPECT_EQ(b.y1(), 0x222222u);  // (r0)+
    EXPECT_EQ(r.r[1], 0x222222u);  // -(r0)
    EXPECT_EQ(r.n[1], 0x444444u);  // absolute
    EXPECT_EQ(r.r[2], 0x123456u);  // immediate
    EXPECT_EQ(r.r[3], 0xA00001u);  // short address
    EXPECT_EQ(r.r[0], 0x333333u);  // x:(r0)+,r0 keeps the word read
    EXPECT_EQ(r.r[4], 0x42u);
    EXPECT_EQ(r.r[5], 0xFFFF91u);
    EXPECT_EQ(r.r[6], 0xFFFF80u);
    EXPECT_EQ(r.r[7], 0xFFFF80u);
    EXPECT_EQ(r.n[2], 0u);  // beyond this memory: 0, and no peripheral access
    EXPECT_EQ(r.a, acc(0xFF, 0xABCDEF, 0));
    EXPECT_EQ(r.b, acc(0x00, 0x555555, 0x000777));  // (r0+n0) into b, then b0 from the peripheral

    EXPECT_EQ(b.y(0x40), 0x333333u);
    EXPECT_EQ(b.y(0x41), 0x333333u);
    EXPECT_EQ(b.x(0x11), 0x000011u);  // r0,x:(r0)+ stores the old r0
    EXPECT_EQ(b.x(0x20), 0x555555u);
    EXPECT_EQ(b.y(0x45), 0x222222u);

    const std::vector<Access> xlog{{'R', 0xFFFF90, 0xABCDEF, Movex_ea}, {'R', 0xFFFF80, 0x000777, Movex_ea}};
    const std::vector<Access> ylog{{'W', 0xFFFF90, 0x333333, -1}};
    EXPECT_EQ(b.px.log, xlog);
    EXPECT_EQ(b.py.log, ylog);
}

TEST(MovePrograms, ParallelMovesBesideAluParts) {
    Bench b;
    ASSERT_TRUE(b.loadFixture("interp_parallel"));
    ASSERT_TRUE(b.runTo());

    const DspRegs& r = b.dsp.regs;
    EXPECT_EQ(b.x(0x30), 0x300000u);  // add x0,a a,x:(r1)+ stores a from before the add
    EXPECT_EQ(b.x(0x31), 0x300000u);  // class I: x0 to X
    EXPECT_EQ(b.x(0x32), 0x020000u);  // class II: a to X
    EXPECT_EQ(b.y0(), 0x020000u);     // class I: a to y0
    EXPECT_EQ(b.x0(), 0x300000u);
    EXPECT_EQ(r.a, acc(0, 0x020000, 0));  // the tfr changed a, so its value wins over the L: move
    EXPECT_EQ(r.b, acc(0, 0x777777, 0));  // the L: move into b
    EXPECT_EQ(r.r[0], 0x13u);
    EXPECT_EQ(r.r[1], 0x33u);
    EXPECT_EQ(r.r[4], 0x21u);
    // the last flag update is add x0,b with b = $00:900000:000000: E; S stays set (sticky)
    // since a,x:(r1)+ moved a = $00:300000:000000, whose bits 46 and 45 differ
    EXPECT_EQ(b.sr() & 0xFF, 0xA0u);
    EXPECT_TRUE(b.px.log.empty());
    EXPECT_TRUE(b.py.log.empty());
}

// The same program stopped after chosen instructions shows each combination on its own.
TEST(MovePrograms, ParallelMoveStepByStep) {
    Bench b;
    ASSERT_TRUE(b.loadFixture("interp_parallel"));
    const DspRegs& r = b.dsp.regs;
    ASSERT_TRUE(b.runTo(0x46));
    // add x0,a x:(r0)+,x0: the add used the old x0
    EXPECT_EQ(r.a, acc(0, 0x100000, 0));
    EXPECT_EQ(b.x0(), 0x200000u);
    ASSERT_TRUE(b.runTo(0x47));
    // add x0,a x:(r0),x0 y:(r4)+,y0
    EXPECT_EQ(r.a, acc(0, 0x300000, 0));
    EXPECT_EQ(b.x0(), 0x300000u);
    EXPECT_EQ(b.y0(), 0x010000u);
    EXPECT_EQ(r.r[0], 0x12u);
    EXPECT_EQ(r.r[4], 0x21u);
    ASSERT_TRUE(b.runTo(0x48));
    EXPECT_EQ(r.a, acc(0, 0x600000, 0));
    ASSERT_TRUE(b.runTo(0x4A));
    // add x0,b x:(r0),a: a takes the word, b the sum
    EXPECT_EQ(r.a, acc(0, 0x300000, 0));
    EXPECT_EQ(r.b, acc(0, 0x300000, 0));
    ASSERT_TRUE(b.runTo(0x4C));
    // add y1,a y:(r4),a with y1 = 0: the add leaves a unchanged, so a holds the moved word
    EXPECT_EQ(r.a, acc(0, 0x020000, 0));
    ASSERT_TRUE(b.runTo(0x4E));
    // class II: a = x0 after storing a
    EXPECT_EQ(r.a, acc(0, 0x300000, 0));
    EXPECT_EQ(r.b, acc(0, 0x900000, 0));
}

TEST(MovePrograms, MovecMovemMovepAndLua) {
    Bench b;
    ASSERT_TRUE(b.loadFixture("interp_data_moves"));
    b.px.values[0xFFFFE1] = 0x0E1E1E;
    b.px.values[0xFFFFE6] = 0x666666;
    b.py.values[0xFFFFE4] = 0x444444;
    ASSERT_TRUE(b.runTo(0x60));

    const DspRegs& r = b.dsp.regs;
    EXPECT_EQ(r.m[1], 0x00000Fu);
    EXPECT_EQ(r.moduloMask[1], 0x00000Fu);
    EXPECT_EQ(b.y(0x18), 0x00000Fu);
    EXPECT_EQ(r.r[1], 0x19u);
    EXPECT_EQ(r.omr, 0x12u);
    EXPECT_EQ(b.x0(), 0x12u);
    EXPECT_EQ(r.m[2], 0x12u);
    EXPECT_EQ(b.y(0x19), 0x0E1E1Eu);
    EXPECT_EQ(r.b, acc(0, 0x444444, 0));
    EXPECT_EQ(b.p(0x61), 0x666666u);
    EXPECT_EQ(b.y1(), 0x654321u);
    EXPECT_EQ(r.r[2], 0x61u);
    EXPECT_EQ(b.p(0x62), 0x000012u);
    EXPECT_EQ(r.r[0], 0x12u);
    EXPECT_EQ(r.r[3], 0x15u);  // lua (r0)+n0
    EXPECT_EQ(r.n[4], 0x11u);  // lua (r0)-
    EXPECT_EQ(r.r[5], 0x1Cu);
    EXPECT_EQ(r.r[6], 0x19u);  // lua (r5)+n5 under modulo 8

    const std::vector<Access> xlog{
        {'W', 0xFFFFE0, 0xABCDEF, -1}, {'R', 0xFFFFE1, 0x0E1E1E, Movep_ppea}, {'W', 0xFFFFE3, 0x000012, -1},
        {'W', 0xFFFFE5, 0x654321, -1}, {'R', 0xFFFFE6, 0x666666, Movep_ppP},
    };
    const std::vector<Access> ylog{{'W', 0xFFFFE2, 0x123456, -1}, {'R', 0xFFFFE4, 0x444444, Movep_Spp}};
    EXPECT_EQ(b.px.log, xlog);
    EXPECT_EQ(b.py.log, ylog);
}
}  // namespace
}  // namespace dsp56k::test
