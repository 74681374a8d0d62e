// Data moves that the assembler does not know (displacement moves, LRA, MOVEP with qq, VSL)
// and edge cases of MOVE(C), MOVEP and the single-memory moves.

#include <gtest/gtest.h>

#include "tests/dsp56k/interpreter/interp_harness.h"

namespace dsp56k::test {
namespace {
using Access = RecordingPeripherals::Access;

// Runs one instruction per call and checks that PC and instructionLength both advance by exactly
// the number of words given. Every case that goes through run() therefore also proves that an
// extension word is consumed when there is one. It suits only instructions that fall through to
// the next address, not branches.
struct StepBench : Bench {
    void run(std::initializer_list<TWord> words, TWord at = 0x40) {
        program(at, words);
        dsp.regs.pc = at;
        step();
        EXPECT_EQ(dsp.regs.pc, at + static_cast<TWord>(words.size()));
        EXPECT_EQ(dsp.instructionLength, static_cast<uint32_t>(words.size()));
    }
};

TEST(DataMoves, DisplacementMovesUseTheModifierAndKeepRn) {
    StepBench b;
    b.dsp.set_m(0, 0x00000F);  // modulo 16: $10-$1F
    // $1C + 5 = $21 runs past the end of the buffer and wraps by 16 to $11, which is where the
    // operand is placed.
    b.dsp.regs.r[0] = 0x1C;
    b.mem.set(MemArea_X, 0x11, 0x345678);
    b.run({0x0A70CE, 0x000005});  // move x:(r0+5),a
    EXPECT_EQ(b.dsp.regs.a, acc(0, 0x345678, 0));
    EXPECT_EQ(b.dsp.regs.r[0], 0x1Cu);

    // The one-word form carries a negative displacement: $20 - 2 = $1E, with no wrap here.
    b.dsp.regs.r[1] = 0x20;
    b.mem.set(MemArea_Y, 0x1E, 0x00ABCD);
    b.run({0x03F9B4});  // move y:(r1-2),x0
    EXPECT_EQ(b.x0(), 0x00ABCDu);
    EXPECT_EQ(b.dsp.regs.r[1], 0x20u);
}

TEST(DataMoves, DisplacementMovesReachThePeripheralWindow) {
    StepBench b;
    // The effective address decides the target, not Rn alone: $FFFF80 + 5 = $FFFF85 is read on the
    // X side, and $FFFF90 - 2 = $FFFF8E is written on the Y side.
    b.dsp.regs.r[0] = 0xFFFF80;
    b.px.values[0xFFFF85] = 0x858585;
    b.run({0x0A70CE, 0x000005});  // move x:(r0+5),a
    // Bit 23 of $858585 is set, so loading the whole accumulator fills A2 with $FF and clears A0.
    EXPECT_EQ(b.dsp.regs.a, acc(0xFF, 0x858585, 0));
    b.dsp.regs.r[1] = 0xFFFF90;
    b.dsp.regs.x = makeReg48(0, 0x123456);
    b.run({0x03F9A4});  // move x0,y:(r1-2)
    // A read is logged with the instruction that made it, while a write carries no instruction and
    // is logged with -1. Whole logs are compared, so a stray extra access fails the test too.
    const std::vector<Access> xlog{{'R', 0xFFFF85, 0x858585, Movex_Rnxxxx}};
    const std::vector<Access> ylog{{'W', 0xFFFF8E, 0x123456, -1}};
    EXPECT_EQ(b.px.log, xlog);
    EXPECT_EQ(b.py.log, ylog);
}

TEST(DataMoves, LraIsRelativeToTheInstruction) {
    StepBench b;
    b.dsp.regs.r[2] = 0x10;
    b.run({0x04C204}, 0x100);  // lra r2,x0
    EXPECT_EQ(b.x0(), 0x110u);
    // The base is the address of the first word, not the PC after both words: $100 - 2 = $0FE,
    // where the latter would give $100.
    b.run({0x044053, 0xFFFFFE}, 0x100);  // lra $-2,r3
    EXPECT_EQ(b.dsp.regs.r[3], 0x0FEu);
}

TEST(DataMoves, MovepWithQqAddresses) {
    StepBench b;
    b.run({0x07F405, 0xABCDEF});  // movep #$abcdef,x:$ffff85
    b.dsp.regs.r[0] = 0x30;
    b.py.values[0xFFFF86] = 0x868686;
    b.run({0x0720C6});  // movep y:$ffff86,y:(r0)
    EXPECT_EQ(b.y(0x30), 0x868686u);
    b.dsp.regs.x = makeReg48(0x515151, 0);
    b.run({0x04C5C3});  // movep x1,x:$ffffa3
    b.py.values[0xFFFF81] = 0x818181;
    b.run({0x044F21});  // movep y:$ffff81,b
    EXPECT_EQ(b.dsp.regs.b, acc(0xFF, 0x818181, 0));
    b.dsp.regs.r[4] = 0x70;
    // This P word is data for the move that follows; it lies clear of $40, where run() places the
    // instruction.
    b.program(0x70, {0x707070});
    b.run({0x00E447});  // movep p:(r4),y:$ffff87
    // Each side keeps its own log, so order is checked within X and within Y but not between them.
    const std::vector<Access> xlog{{'W', 0xFFFF85, 0xABCDEF, -1}, {'W', 0xFFFFA3, 0x515151, -1}};
    const std::vector<Access> ylog{
        {'R', 0xFFFF86, 0x868686, Movep_Yqqea}, {'R', 0xFFFF81, 0x818181, Movep_SYqq}, {'W', 0xFFFF87, 0x707070, -1}};
    EXPECT_EQ(b.px.log, xlog);
    EXPECT_EQ(b.py.log, ylog);
}

TEST(DataMoves, MovepWithPpMovesBetweenTwoPeripherals) {
    StepBench b;
    b.dsp.regs.r[0] = 0xFFFF90;
    b.px.values[0xFFFF90] = 0x909090;
    b.run({0x08E0A5});  // movep x:(r0),x:$ffffe5
    b.py.values[0xFFFFC1] = 0xC1C1C1;
    b.run({0x096081});  // movep y:$ffffc1,x:(r0)
    // With R0 outside the peripheral window the same opcode must store to X memory, so the X log
    // gains no fourth entry.
    b.dsp.regs.r[0] = 0x000010;
    b.run({0x096081});  // the same into memory
    EXPECT_EQ(b.x(0x10), 0xC1C1C1u);
    const std::vector<Access> xlog{
        {'R', 0xFFFF90, 0x909090, Movep_ppea}, {'W', 0xFFFFE5, 0x909090, -1}, {'W', 0xFFFF90, 0xC1C1C1, -1}};
    EXPECT_EQ(b.px.log, xlog);
}

TEST(DataMoves, MovecReadsAndWritesThePeripheralWindow) {
    StepBench b;
    b.dsp.setSR(0xC00300 | SR_SC);
    // In sixteen-bit compatibility mode the operand address $FFF0 stands for the peripheral at
    // $FFFFF0.
    b.px.values[0xFFFFF0] = 0x00F0F0;
    b.run({0x05F03E, 0x00FFF0});  // movec x:$fff0,la
    EXPECT_EQ(b.dsp.regs.la, 0x00F0F0u);
    b.dsp.regs.la = 0x123456;
    b.run({0x05703E, 0x00FFF0});  // movec la,x:$fff0
    // The write must reach the peripheral alone; the memory cell at the untranslated address stays
    // 0.
    EXPECT_EQ(b.x(0xFFF0), 0u);
    b.run({0x05703E, 0x00FF7F});  // movec la,x:$ff7f: memory below the window
    EXPECT_EQ(b.x(0xFF7F), 0x123456u);
    const std::vector<Access> xlog{{'R', 0xFFFFF0, 0x00F0F0, Movec_ea}, {'W', 0xFFFFF0, 0x123456, -1}};
    EXPECT_EQ(b.px.log, xlog);
}

TEST(DataMoves, VslIsReportedAndSkipped) {
    StepBench b;
    const DspRegs before = b.dsp.regs;
    b.run({0x0AC0C0});
    EXPECT_EQ(b.dsp.regs.a, before.a);
    EXPECT_EQ(b.dsp.regs.r[0], before.r[0]);
}

TEST(SingleMoves, ImmediateDataConsumesTheExtensionWord) {
    StepBench b;
    b.run({0x44F400, 0x123456});  // move #$123456,x0
    EXPECT_EQ(b.x0(), 0x123456u);
    EXPECT_TRUE(b.px.log.empty());

    // while the words of an interrupt vector run, PC stays
    Bench v;
    v.program(0x40, {0x44F400, 0x654321});
    v.dsp.pcCurrent = 0x40;
    v.dsp.regs.pc = 0x41;
    // The state a step would have prepared is set by hand, with the second word already fetched,
    // because the handler has to run with interruptState at 2.
    v.dsp.extensionWord = 0x654321;
    v.dsp.interruptState = 2;
    v.dsp.executeCachedOpcode(0x44F400);
    EXPECT_EQ(v.x0(), 0x654321u);
    // Outside a vector this two-word move would leave PC at $42. Here only instructionLength
    // reports the second word.
    EXPECT_EQ(v.dsp.regs.pc, 0x41u);
    EXPECT_EQ(v.dsp.instructionLength, 2u);
}

TEST(SingleMoves, SixteenBitCompatibilityWindowAndReverseCarry) {
    StepBench b;
    b.dsp.setSR(0xC00300 | SR_SC);
    b.px.values[0xFFFF90] = 0x909090;
    b.dsp.regs.r[0] = 0x00FF90;
    b.run({0x56E000});  // move x:(r0),a
    EXPECT_EQ(b.dsp.regs.a, acc(0xFF, 0x909090, 0));
    b.mem.set(MemArea_X, 0xFF7F, 0x7F7F7F);
    b.dsp.regs.r[0] = 0x00FF7F;
    b.run({0x56E000});
    EXPECT_EQ(b.dsp.regs.a, acc(0, 0x7F7F7F, 0));
    // Only the first move reached the peripherals; $FF7F is one below the window start at $FF80
    // and came from memory.
    ASSERT_EQ(b.px.log.size(), 1u);

    // (r1+n1) under reverse carry: $0008 + $0004 bit-reversed is $000C; R1 unchanged
    b.dsp.set_m(1, 0);
    b.dsp.regs.r[1] = 0x0008;
    b.dsp.regs.n[1] = 0x0004;
    b.mem.set(MemArea_X, 0x000C, 0x0C0C0C);
    b.run({0x44E900});  // move x:(r1+n1),x0
    EXPECT_EQ(b.x0(), 0x0C0C0Cu);
    EXPECT_EQ(b.dsp.regs.r[1], 0x0008u);
}
}  // namespace
}  // namespace dsp56k::test
