// The opcode cache: resolving on first execution, the slot forms, IFcc, and coherence with
// P-memory writes.

#include <gtest/gtest.h>

#include "dsp56k/core/decoder.h"
#include "dsp56k/interpreter/single_moves.h"
#include "tests/dsp56k/interpreter/interp_harness.h"

namespace dsp56k::test {
namespace {
constexpr TWord g_addX0A = 0x200040;        // add x0,a (no move)
constexpr TWord g_moveX0 = 0x44D800;        // move x:(r0)+,x0
constexpr TWord g_moveX0AddX0A = 0x44D840;  // add x0,a x:(r0)+,x0

TEST(Dispatch, OpcodeZeroResolvesToNop) {
    Bench b;
    b.program(0x40, {0x000000});
    b.dsp.regs.pc = 0x40;
    const DspRegs before = b.dsp.regs;
    b.step();
    EXPECT_EQ(b.dsp.opcodeSlot(0x40).handler, &op_Nop);
    EXPECT_EQ(b.dsp.regs.pc, 0x41u);
    EXPECT_EQ(b.dsp.regs.x, before.x);
    EXPECT_EQ(b.dsp.regs.a, before.a);
}

TEST(Dispatch, SlotFormsByMoveAndAluPart) {
    Bench b;
    b.program(0x40, {g_addX0A, g_moveX0, g_moveX0AddX0A, 0x200000, 0x202A00});
    b.dsp.regs.pc = 0x40;
    b.runTo(0x45);
    // no move: the ALU handler alone
    EXPECT_EQ(b.dsp.opcodeSlot(0x40).handler, &op_Add_SD);
    // no ALU part: the move handler alone
    EXPECT_EQ(b.dsp.opcodeSlot(0x41).handler, (&op_Movex_ea<1, 3>));
    // both: the join with the two halves; the move part (x:(r0)+,x0) leaves A and B alone,
    // so the plain join (the full one, op_Parallel, for moves that touch them: XyMoves)
    const DSP::OpcodeSlot& s = b.dsp.opcodeSlot(0x42);
    EXPECT_EQ(s.handler, &op_ParallelPlain);
    EXPECT_EQ(s.move, (&op_Movex_ea<1, 3>));
    EXPECT_EQ(s.alu, &op_Add_SD);
    // $200000 and IFcc with ALU byte 0: nothing to run
    EXPECT_EQ(b.dsp.opcodeSlot(0x43).handler, &op_Nop);
    EXPECT_EQ(b.dsp.opcodeSlot(0x44).handler, &op_Nop);
}

TEST(Dispatch, IfccRunsTheAluPartKeepingTheCcr) {
    for (bool z : {false, true}) {
        Bench b;
        b.program(0x40, {0x202A40});  // ifeq add x0,a
        b.dsp.regs.pc = 0x40;
        b.dsp.regs.x = makeReg48(0, 0x400000);
        b.dsp.regs.a = acc(0, 0x600000, 0);
        b.dsp.setSR(0xC00300 | (z ? uint32_t(SR_Z) : 0u));
        b.step();
        EXPECT_EQ(b.dsp.opcodeSlot(0x40).handler, &op_Ifcc);
        EXPECT_EQ(b.dsp.opcodeSlot(0x40).alu, &op_Add_SD);
        // the sum overflows into A2 (E set, N clear) but IFcc keeps the CCR
        EXPECT_EQ(b.dsp.regs.a, z ? acc(0, 0xA00000, 0) : acc(0, 0x600000, 0)) << z;
        EXPECT_EQ(b.sr(), 0xC00300u | (z ? uint32_t(SR_Z) : 0u)) << z;
    }
}

TEST(Dispatch, IfccUUpdatesTheCcr) {
    Bench b;
    b.program(0x40, {0x203A40});  // ifeq.u add x0,a
    b.dsp.regs.pc = 0x40;
    b.dsp.regs.x = makeReg48(0, 0x400000);
    b.dsp.regs.a = acc(0, 0x600000, 0);
    b.dsp.setSR(0xC00300 | SR_Z);
    b.step();
    EXPECT_EQ(b.dsp.regs.a, acc(0, 0xA00000, 0));
    EXPECT_EQ(b.sr() & 0xFF, static_cast<uint32_t>(SR_E));
}

TEST(Dispatch, PWriteMakesTheNextExecutionDecodeTheNewWord) {
    Bench b;
    b.mem.set(MemArea_X, 0, 0x111111);
    b.mem.set(MemArea_X, 1, 0x222222);
    b.program(0x50, {g_moveX0});
    b.dsp.regs.pc = 0x50;
    b.step();
    EXPECT_EQ(b.x0(), 0x111111u);
    const Handler resolved = b.dsp.opcodeSlot(0x50).handler;
    EXPECT_EQ(resolved, (&op_Movex_ea<1, 3>));

    // the same word again keeps the resolved slot
    b.dsp.writePMemory(0x50, g_moveX0);
    EXPECT_EQ(b.dsp.opcodeSlot(0x50).handler, resolved);

    // a MOVEM in the program writes a different word over it: move x:(r0)+,x1
    b.dsp.regs.n[2] = 0x45D800;
    b.program(0x40, {0x07709A, 0x000050});  // movem n2,p:$50
    b.dsp.regs.pc = 0x40;
    b.step();
    EXPECT_EQ(b.p(0x50), 0x45D800u);
    EXPECT_EQ(b.dsp.opcodeSlot(0x50).handler, nullptr);

    b.dsp.regs.pc = 0x50;
    b.step();
    EXPECT_EQ(b.x1(), 0x222222u);
    EXPECT_EQ(b.x0(), 0x111111u);
}

TEST(Dispatch, UndecodableWordsStayDefined) {
    Bench b;
    const OpcodeMatcher& m = b.dsp.opcodeMatcher;
    // a plain word that matches no row
    TWord bad = 0;
    for (TWord op = 1; op < 0x080000 && !bad; ++op)
        if (!isParallelOpcode(op) && !m.findNonParallelOpcodeInfo(op)) bad = op;
    ASSERT_NE(bad, 0u);
    b.program(0x40, {bad, g_addX0A});
    b.dsp.regs.pc = 0x40;
    b.step();
    EXPECT_EQ(b.dsp.regs.pc, 0x41u);
    const Handler h = b.dsp.opcodeSlot(0x40).handler;
    EXPECT_NE(h, nullptr);
    EXPECT_NE(h, &op_Nop);
    b.dsp.regs.pc = 0x40;
    b.step();
    EXPECT_EQ(b.dsp.opcodeSlot(0x40).handler, h);

    // a move word whose ALU byte names no ALU instruction runs as the move alone
    TWord aluByte = 0;
    for (TWord low = 1; low < 0x100 && !aluByte; ++low)
        if (!m.findParallelAluOpcodeInfo(0x44D800 | low)) aluByte = low;
    ASSERT_NE(aluByte, 0u);
    b.mem.set(MemArea_X, 0, 0x135790);
    b.program(0x42, {0x44D800 | aluByte});
    b.dsp.regs.pc = 0x42;
    const int64_t a = b.dsp.regs.a;
    b.step();
    EXPECT_EQ(b.x0(), 0x135790u);
    EXPECT_EQ(b.dsp.regs.a, a);
    EXPECT_EQ(b.dsp.opcodeSlot(0x42).handler, (&op_Movex_ea<1, 3>));
}
}  // namespace
}  // namespace dsp56k::test
