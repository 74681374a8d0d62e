// The data-move translators case by case against the interpreter, with the results the DSP
// defines checked as well: parallel moves beside an ALU part, loads over an address update,
// short immediates, peripheral and memory operands, displacements, the X:R classes, XY and L:
// moves, MOVE(C), MOVE(M), MOVEP and LRA; P-memory writes that change or keep a compiled word.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp56k/core/logging.h"
#include "dsp56k/jit/jit_ops.h"
#include "tests/dsp56k/jit/jit_cases.h"
#include "tests/dsp56k/jit/move_encodings.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace jit_moves {
using namespace dsp56k::test::enc;

using Access = RecordingPeripherals::Access;

// Passed as the last argument of moveEa and moveL, it puts the ADD beside the move in one
// instruction word; 0x200040 further down is the same ADD with no move beside it.
constexpr TWord g_addAlu = 0x40;  // ALU byte of ADD X0,A

// The sticky limit bit of SR. It tells a move that had to saturate an accumulator from one whose
// value happened to be $7FFFFF already.
bool l(const Bench& b) { return (b.dsp.regs.sr & SR_L) != 0; }
// Looks into b.mem only. Accesses at the peripheral addresses are checked through b.px and b.py,
// their preset values and their logs.
TWord xmem(const Bench& b, TWord a) { return b.mem.get(MemArea_X, a); }
TWord ymem(const Bench& b, TWord a) { return b.mem.get(MemArea_Y, a); }

// A case is a title, the instruction words with their extension words, a setup, a check of the
// final state and, optionally, the SR to run under. An empty pair of braces leaves out the setup
// or the check.
TEST(JitMoves, ParallelAndSingleMemoryMoves) {
    runJitCases({
        {"ADD X0,A A,X:(R0)+ stores A from before the ADD",
         {moveEa(X, Store, ea(PostPlus, 0), A, g_addAlu)},
         [](Bench& b) {
             // The move must read A before the ALU result lands: memory gets $100000, while A ends
             // as $100000 + $010000 = $110000. Storing after the ADD would put $110000 at X:$20.
             b.dsp.regs.a = makeAcc(0, 0x100000, 0);
             b.dsp.regs.x = makeReg48(0, 0x010000);
             b.dsp.regs.r[0] = 0x20;
         },
         [](Bench& b) {
             EXPECT_EQ(xmem(b, 0x20), 0x100000u);
             EXPECT_EQ(b.dsp.regs.a, makeAcc(0, 0x110000, 0));
             EXPECT_EQ(b.dsp.regs.r[0], 0x21u);
         }},
        {"X:(R0)+,R0 leaves the loaded word",
         {moveEa(X, Load, ea(PostPlus, 0), R(0))},
         [](Bench& b) {
             // Both the increment and the load write R0. The update would give $31, the loaded
             // word is $777, and the load has to win.
             b.dsp.regs.r[0] = 0x30;
             b.mem.set(MemArea_X, 0x30, 0x000777);
         },
         [](Bench& b) { EXPECT_EQ(b.dsp.regs.r[0], 0x777u); }},
        {"X:(R0)+N0,N0 reads N0 for the update before the load replaces it",
         {moveEa(X, Load, ea(PostPlusN, 0), N(0)), moveReg(R(0), X1)},
         [](Bench& b) {
             // The update needs N0 = 5 from before the load, so R0 becomes $30 + $05 = $35. The
             // second instruction copies R0 to X1, which shows that the following instruction sees
             // the updated register too.
             b.dsp.regs.r[0] = 0x30;
             b.dsp.regs.n[0] = 0x05;
         },
         [](Bench& b) {
             EXPECT_EQ(b.dsp.regs.r[0], 0x35u);
             EXPECT_EQ(x1(b), 0x35u);
         }},
        {"R0,X:(R0)+ stores the old R0",
         {moveEa(X, Store, ea(PostPlus, 0), R(0)), moveEa(Y, Store, ea(PreMinus, 1), R(1))},
         [](Bench& b) {
             // The source is also the address register, so the stored word has to be taken before
             // the update. For the predecrement the address is the new value, $3F, but the data is
             // still the old $40.
             b.dsp.regs.r[0] = 0x30;
             b.dsp.regs.r[1] = 0x40;
         },
         [](Bench& b) {
             EXPECT_EQ(xmem(b, 0x30), 0x30u);
             EXPECT_EQ(b.dsp.regs.r[0], 0x31u);
             EXPECT_EQ(ymem(b, 0x3F), 0x40u);
             EXPECT_EQ(b.dsp.regs.r[1], 0x3Fu);
         }},
        {"short immediates are placed by their destination",
         {moveImm8(X0, 0x80), moveImm8(A, 0x80), moveImm8(N(0), 0x80), moveImm8(A1, 0x80)},
         {},
         [](Bench& b) {
             // X0 takes the byte as a fraction, in its top eight bits, while N0 and A1 take it as
             // an unsigned integer in the low bits.
             EXPECT_EQ(x0(b), 0x800000u);
             // Two moves made this value: #$80 to A gives FF:800000:000000, then #$80 to A1
             // replaces the middle word alone. The extension $FF left from the first move shows
             // that a write to A1 does not touch A2.
             EXPECT_EQ(b.dsp.regs.a, makeAcc(0xFF, 0x000080, 0));
             EXPECT_EQ(b.dsp.regs.n[0], 0x80u);
         }},
        {"long immediates to A and B",
         {moveEa(X, Load, eaImmediate, A), 0x123456, moveEa(Y, Load, eaImmediate, B), 0x876543},
         {},
         [](Bench& b) {
             EXPECT_EQ(b.dsp.regs.a, makeAcc(0, 0x123456, 0));
             // Bit 23 of $876543 is set, so the load fills the extension with $FF; $123456 above
             // is positive and gets 0.
             EXPECT_EQ(b.dsp.regs.b, makeAcc(0xFF, 0x876543, 0));
         }},
        {"absolute addresses: the peripheral range and memory; aa is memory",
         {moveEa(X, Load, eaAbsolute, X0), 0xFFFF90, moveEa(X, Load, eaAbsolute, X1), 0x000100,
          moveAa(Y, Load, 0x3F, Y0), moveEa(X, Store, eaAbsolute, Y0), 0xFFFF91},
         [](Bench& b) { b.px.values[0xFFFF90] = 0x909090; },
         [](Bench& b) {
             EXPECT_EQ(x0(b), 0x909090u);
             EXPECT_EQ(x1(b), xmem(b, 0x100));
             // The log is compared as a whole, so order matters and the accesses to X:$0100 and
             // Y:$3F must leave no entry in it. Reads carry the instruction that made them, writes
             // carry -1.
             const std::vector<Access> log{{'R', 0xFFFF90, 0x909090, Movex_ea}, {'W', 0xFFFF91, y0(b), -1}};
             EXPECT_EQ(b.px.log, log);
         }},
        {"run-time addresses in the peripheral range",
         {moveEa(X, Load, ea(Indirect, 2), A), moveEa(Y, Store, ea(PostMinus, 2), X0)},
         [](Bench& b) {
             // The first move leaves R2 alone, so both moves use $FFFFC4. The address is known
             // only at run time, and the generated code has to choose between memory and
             // peripherals then.
             b.dsp.regs.r[2] = 0xFFFFC4;
             b.px.values[0xFFFFC4] = 0x654321;
         },
         [](Bench& b) {
             EXPECT_EQ(b.dsp.regs.a, makeAcc(0, 0x654321, 0));
             ASSERT_EQ(b.py.log.size(), 1u);
             EXPECT_EQ(b.py.log[0].address, 0xFFFFC4u);
         }},
        {"the sixteen-bit compatibility window starts at $FF80",
         {moveEa(X, Load, eaAbsolute, X0), 0x00FF90, moveEa(X, Load, eaAbsolute, X1), 0x00FF7F},
         [](Bench& b) { b.px.values[0xFFFF90] = 0x123123; },
         [](Bench& b) {
             // With SR_SC set, $00FF90 reaches the peripheral at $FFFF90. The second address,
             // $00FF7F, lies one below the window and must read memory, hence the single log
             // entry.
             EXPECT_EQ(x0(b), 0x123123u);
             EXPECT_EQ(b.px.log.size(), 1u);
         },
         0x000300 | SR_SC},
    });
}

TEST(JitMoves, DisplacementMoves) {
    runJitCases({
        {"(R2 + xxx) with -1 and +63 leaves R2",
         {moveRnxxx(X, Load, 2, -1, X0), moveRnxxx(X, Load, 2, 63, X1), moveRnxxx(Y, Store, 2, -64, B)},
         [](Bench& b) {
             // From $80 the three displacements give $80 - 1 = $7F, $80 + 63 = $BF and $80 - 64 =
             // $40; -64 and 63 are the ends of the signed seven-bit range.
             b.dsp.regs.r[2] = 0x80;
             b.dsp.regs.b = makeAcc(0, 0x0B0B0B, 0);
         },
         [](Bench& b) {
             EXPECT_EQ(x0(b), xmem(b, 0x7F));
             EXPECT_EQ(x1(b), xmem(b, 0xBF));
             EXPECT_EQ(ymem(b, 0x40), 0x0B0B0Bu);
             EXPECT_EQ(b.dsp.regs.r[2], 0x80u);
         }},
        {"(Rn + xxxx) under a modulo modifier",
         {moveRnxxxx(X, Load, 0, A), 0x000005, moveRnxxxx(Y, Store, 0, R(0)), 0xFFFFFE},
         [](Bench& b) {
             // A modifier of $F makes a buffer of 16 words, here $10-$1F. $1C + 5 = $21 wraps to
             // $11, while $1C - 2 = $1A stays inside. Plain addition would read $21 instead.
             b.dsp.regFile.set_m(0, 0x00000F);
             b.dsp.regs.r[0] = 0x1C;
         },
         [](Bench& b) {
             EXPECT_EQ(b.dsp.regs.a, makeAcc(0, xmem(b, 0x11), 0));
             EXPECT_EQ(ymem(b, 0x1A), 0x1Cu);
             // The displacement forms compute an address without writing it back. The word stored
             // at $1A is R0 itself, so it too must be the unmodified $1C.
             EXPECT_EQ(b.dsp.regs.r[0], 0x1Cu);
         }},
        {"(Rn + xxxx) into SR replaces the pending condition codes",
         {moveImm8(X0, 0x40), 0x200040, moveRnxxxx(X, Load, 1, SR), 0x000010, moveRnxxxx(X, Load, 1, LC), 0x000011},
         [](Bench& b) {
             // The ADD leaves condition codes that may not have reached SR yet. Loading SR from
             // X:$110 must drop them: if they were merged in later, the low byte would no longer
             // be $05. The LC load that follows must not bring them back either.
             b.dsp.regs.r[1] = 0x100;
             b.mem.set(MemArea_X, 0x110, 0x000305);
             b.mem.set(MemArea_X, 0x111, 0x000042);
         },
         [](Bench& b) {
             EXPECT_EQ(b.dsp.regs.sr, 0x000305u);
             EXPECT_EQ(b.dsp.regs.lc, 0x42u);
         }},
        {"displacements into the peripheral range reach the peripherals",
         {moveRnxxxx(X, Load, 0, A), 0x000005, moveRnxxx(Y, Store, 0, 16, X0)},
         [](Bench& b) {
             // $FFFF80 + 5 = $FFFF85 for the X read and $FFFF80 + 16 = $FFFF90 for the Y write.
             // The base register alone does not tell which address is accessed, so the range test
             // has to follow the addition.
             b.dsp.regs.r[0] = 0xFFFF80;
             b.px.values[0xFFFF85] = 0x858585;
         },
         [](Bench& b) {
             EXPECT_EQ(b.dsp.regs.a, makeAcc(0xFF, 0x858585, 0));
             ASSERT_EQ(b.py.log.size(), 1u);
             EXPECT_EQ(b.py.log[0].address, 0xFFFF90u);
         }},
    });
}

TEST(JitMoves, RegisterClassesXyAndLongMoves) {
    // One step above the largest value that fits in 48 bits with its sign. Moving it out through a
    // 24-bit bus gives $7FFFFF and sets L; through an L: move it gives $7FFFFF:FFFFFF.
    const int64_t big = makeAcc(0x01, 0x000000, 0x000000);
    runJitCases({
        {"X:(R0),A A,Y0: the old A (limited) to Y0, A from memory",
         {moveXr(Load, ea(Indirect, 0), 2, 0, 0)},
         [&](Bench& b) {
             b.dsp.regs.a = big;
             b.dsp.regs.r[0] = 0x10;
         },
         [](Bench& b) {
             // Y0 gets the limited old A although the same instruction loads A. Had the load come
             // first, Y0 would hold the word from X:$10.
             EXPECT_EQ(y0(b), 0x7FFFFFu);
             EXPECT_TRUE(l(b));
             // The word at X:$10 comes from the harness, so the expected extension is derived from
             // its bit 23.
             EXPECT_EQ(b.dsp.regs.a, makeAcc(xmem(b, 0x10) >> 23 ? 0xFF : 0, xmem(b, 0x10), 0));
         }},
        {"A,X:(R0)+ A,Y0 reads and limits A once",
         {moveXr(Store, ea(PostPlus, 0), 2, 0, 0)},
         [&](Bench& b) {
             b.dsp.regs.a = big;
             b.dsp.regs.r[0] = 0x10;
         },
         [](Bench& b) {
             // A feeds both the memory store and Y0, and both must carry the same limited word.
             EXPECT_EQ(y0(b), 0x7FFFFFu);
             EXPECT_EQ(xmem(b, 0x10), 0x7FFFFFu);
             EXPECT_TRUE(l(b));
         }},
        {"B,X0 Y:(R4),Y1 and the immediate form",
         {moveRy(Load, ea(Indirect, 4), 1, 0, 1), moveRy(Load, eaImmediate, 0, 1, 2), 0x345678},
         [](Bench& b) {
             b.dsp.regs.b = makeAcc(0, 0x222222, 0x333333);
             b.dsp.regs.a = makeAcc(0, 0x444444, 0);
             b.dsp.regs.r[4] = 0x20;
         },
         [](Bench& b) {
             // B is in range, so its middle word $222222 moves unchanged and the low word $333333
             // is dropped. In the second instruction the old A goes to X1 before the immediate
             // $345678 replaces it.
             EXPECT_EQ(x0(b), 0x222222u);
             EXPECT_EQ(y1(b), ymem(b, 0x20));
             EXPECT_EQ(x1(b), 0x444444u);
             EXPECT_EQ(b.dsp.regs.a, makeAcc(0, 0x345678, 0));
         }},
        {"class II: A -> X:(R1) X0 -> A, Y0 -> B B -> Y:(R1)+",
         {moveClassTwo(X, 0, ea(Indirect, 1)), moveClassTwo(Y, 1, ea(PostPlus, 1))},
         [](Bench& b) {
             // In both instructions the accumulator is stored first and then reloaded from X0 or
             // Y0. The reversed order would write $800000 and $060606 to memory. R1 moves only in
             // the second one, so both stores hit $30.
             b.dsp.regs.a = makeAcc(0, 0x0A0A0A, 0);
             b.dsp.regs.b = makeAcc(0, 0x0B0B0B, 0);
             b.dsp.regs.x = makeReg48(0, 0x800000);
             b.dsp.regs.y = makeReg48(0, 0x060606);
             b.dsp.regs.r[1] = 0x30;
         },
         [](Bench& b) {
             EXPECT_EQ(xmem(b, 0x30), 0x0A0A0Au);
             EXPECT_EQ(ymem(b, 0x30), 0x0B0B0Bu);
             // $800000 is negative as a fraction, so copying X0 to A also has to set the extension
             // to $FF.
             EXPECT_EQ(b.dsp.regs.a, makeAcc(0xFF, 0x800000, 0));
             EXPECT_EQ(b.dsp.regs.b, makeAcc(0, 0x060606, 0));
             EXPECT_EQ(b.dsp.regs.r[1], 0x31u);
         }},
        {"class I and II in the peripheral range",
         {moveXr(Store, ea(Indirect, 0), 0, 0, 1), moveClassTwo(X, 0, ea(Indirect, 0)), moveClassTwo(Y, 0, eaAbsolute),
          0xFFFFF0},
         [](Bench& b) { b.dsp.regs.r[0] = 0xFFFF90; },
         [](Bench& b) {
             // The first two instructions store through R0 = $FFFF90 into X, the third stores to
             // the absolute Y:$FFFFF0, which makes two X entries and one Y entry.
             EXPECT_EQ(b.px.log.size(), 2u);
             EXPECT_EQ(b.py.log.size(), 1u);
         }},
        {"XY: both loads at the old addresses, both updated",
         {moveXY(Load, 3, 0, 0, Load, 3, 0, 0)},
         [](Bench& b) {
             // The Y half takes its address register from the other bank: with R0 on the X side,
             // index 0 on the Y side means R4, and in the next case index 1 means R1 and R5.
             b.dsp.regs.r[0] = 0x10;
             b.dsp.regs.r[4] = 0x20;
         },
         [](Bench& b) {
             EXPECT_EQ(x0(b), xmem(b, 0x10));
             EXPECT_EQ(y0(b), ymem(b, 0x20));
             EXPECT_EQ(b.dsp.regs.r[0], 0x11u);
             EXPECT_EQ(b.dsp.regs.r[4], 0x21u);
         }},
        {"XY: A,X:(R1) A,Y:(R5) stores one limited word",
         {moveXY(Store, 0, 1, 2, Store, 0, 1, 2)},
         [&](Bench& b) {
             b.dsp.regs.a = big;
             b.dsp.regs.r[1] = 0x10;
             b.dsp.regs.r[5] = 0x20;
         },
         [](Bench& b) {
             EXPECT_EQ(xmem(b, 0x10), 0x7FFFFFu);
             EXPECT_EQ(ymem(b, 0x20), 0x7FFFFFu);
         }},
        {"XY: a store before a load of the same register",
         {moveXY(Load, 0, 0, 2, Store, 0, 0, 3), moveXY(Store, 0, 0, 2, Load, 0, 0, 2)},
         [](Bench& b) {
             // The first instruction loads A and stores B to Y:$20; the second stores A and loads
             // it from Y:$20. A ends as $0B0B0B only if the second load sees the first store and
             // is not lost to the store of A.
             b.dsp.regs.b = makeAcc(0, 0x0B0B0B, 0);
             b.dsp.regs.r[0] = 0x10;
             b.dsp.regs.r[4] = 0x20;
         },
         [](Bench& b) {
             EXPECT_EQ(ymem(b, 0x20), 0x0B0B0Bu);
             EXPECT_EQ(b.dsp.regs.a, makeAcc(0, 0x0B0B0B, 0));
         }},
        {"L: reads into X, A and A10",
         {moveLaa(Load, 0x10, 2), moveLaa(Load, 0x11, 4), moveLaa(Load, 0x12, 1)},
         [](Bench& b) {
             // Bit 23 of the X word is the sign of the whole 48-bit value, so A becomes
             // FF:800000:000001, with the Y word in A0.
             b.mem.set(MemArea_X, 0x11, 0x800000);
             b.mem.set(MemArea_Y, 0x11, 0x000001);
             // The last move replaces B1 and B0 and nothing else, so the extension preset to $12
             // must survive without sign extension.
             b.dsp.regs.b = makeAcc(0x12, 0, 0);
         },
         [](Bench& b) {
             EXPECT_EQ(b.dsp.regs.x, makeReg48(xmem(b, 0x10), ymem(b, 0x10)));
             EXPECT_EQ(b.dsp.regs.a, makeAcc(0xFF, 0x800000, 0x000001));
             EXPECT_EQ(b.dsp.regs.b, makeAcc(0x12, xmem(b, 0x12), ymem(b, 0x12)));
         }},
        {"L: write of A beyond 48 bits, of AB and of Y",
         {moveL(Store, ea(PostPlus, 0), 4), moveL(Store, ea(PostPlus, 0), 6), moveLaa(Store, 0x30, 3)},
         [&](Bench& b) {
             b.dsp.regs.a = big;
             b.dsp.regs.b = makeAcc(0, 0x400000, 0x123456);
             b.dsp.regs.r[0] = 0x20;
         },
         [](Bench& b) {
             // The first store limits A as one 48-bit value, so the low word saturates to $FFFFFF
             // as well. The second stores A and B as two separate 24-bit words: A is limited to
             // $7FFFFF and B gives $400000.
             EXPECT_EQ(xmem(b, 0x20), 0x7FFFFFu);
             EXPECT_EQ(ymem(b, 0x20), 0xFFFFFFu);
             EXPECT_EQ(xmem(b, 0x21), 0x7FFFFFu);
             EXPECT_EQ(ymem(b, 0x21), 0x400000u);
             EXPECT_EQ(xmem(b, 0x30), y1(b));
             EXPECT_TRUE(l(b));
             // S comes from B: $400000 has bit 46 set and bit 45 clear, and with no scaling a move
             // out of an accumulator whose two bits differ sets it.
             EXPECT_TRUE(b.dsp.regs.sr & SR_S);
         }},
        {"L: moves beside an ALU part and in the peripheral range",
         {moveL(Store, ea(Indirect, 1), 5, g_addAlu), moveL(Load, ea(Indirect, 2), 7, g_addAlu), moveL(Store, eaAbsolute, 2),
          0xFFFFA0, moveL(Load, ea(Indirect, 3), 3)},
         [](Bench& b) {
             b.dsp.regs.a = makeAcc(0, 0x200000, 0);
             b.dsp.regs.b = makeAcc(0, 0x300000, 0x000001);
             b.dsp.regs.x = makeReg48(0x000001, 0x100000);
             b.dsp.regs.r[1] = 0x40;
             b.dsp.regs.r[2] = 0x41;
             b.dsp.regs.r[3] = 0xFFFFB0;
         },
         [](Bench& b) {
             EXPECT_EQ(xmem(b, 0x40), 0x300000u);
             // An L: access at a peripheral address touches both spaces. One store at $FFFFA0 and
             // one load at $FFFFB0 therefore leave two entries in the X log and two in the Y log.
             EXPECT_EQ(b.px.log.size(), 2u);
             EXPECT_EQ(b.py.log.size(), 2u);
         }},
        {"sixteen-bit arithmetic: class I A,Y0 and class II X0 -> A",
         {moveXr(Store, ea(Indirect, 0), 2, 0, 0), moveClassTwo(X, 1, ea(Indirect, 0)), moveLaa(Load, 0x10, 4),
          moveLaa(Store, 0x11, 5)},
         [](Bench& b) {
             // No results are spelled out for this mode; the case rests on the comparison with the
             // interpreter.
             b.dsp.regs.a = makeAcc(0, 0x123456, 0x789ABC);
             b.dsp.regs.b = makeAcc(0xFF, 0xFEDCBA, 0x987654);
             b.dsp.regs.x = makeReg48(0, 0x00AB00);
             b.dsp.regs.r[0] = 0x20;
         },
         {},
         0x000300 | SR_SA},
    });
}

TEST(JitMoves, MovecMovemMovepAndLra) {
    runJitCases({
        {"MOVE(C) X:(R2)+,M2 recomputes the modulo values",
         {movecEa(X, Load, ea(PostPlus, 2), movecM(2)), moveEa(X, Load, ea(PostPlus, 2), X0)},
         [](Bench& b) {
             b.dsp.regs.r[2] = 0x1F;
             b.mem.set(MemArea_X, 0x1F, 0x000007);
         },
         [](Bench& b) {
             // The MOVE(C) must still update R2 with the old, linear modifier. With the new 7
             // already in force, $1F would be the end of the buffer $18-$1F and wrap to $18, and
             // R2 would finish at $19.
             EXPECT_EQ(b.dsp.regs.m[2], 7u);
             // $1F -> $20 linearly, then $20 -> $21 inside the buffer $20-$27
             EXPECT_EQ(b.dsp.regs.r[2], 0x21u);
         }},
        {"MOVE(C) #$0F,SR replaces the pending condition codes and clears MR",
         {moveImm8(X0, 0x40), 0x200040, movecImm(0x0F, movecSR)},
         {},
         [](Bench& b) { EXPECT_EQ(b.dsp.regs.sr, 0x00000Fu); }},
        {"MOVE(C) SSH,X0 pops, X1,SSH pushes, aa and immediate forms",
         {movecReg(Store, X0, movecSSH), movecReg(Load, X1, movecSSH), movecAa(Y, Store, 0x05, movecLC),
          movecEa(X, Load, eaImmediate, movecLC), 0x000033},
         [](Bench& b) {
             // Reading SSH takes the high half of entry 2 and lowers SP to 1; writing SSH raises
             // SP to 2 again and fills the high half of that entry. SP therefore ends where it
             // began, with $555555 in place of $222222.
             b.dsp.regs.sp = 2;
             b.dsp.regs.sc = 2;
             b.dsp.regs.ss[2] = makeReg48(0x222222, 0x111111);
             b.dsp.regs.x = makeReg48(0x555555, 0);
             b.dsp.regs.lc = 0x44;
         },
         [](Bench& b) {
             EXPECT_EQ(x0(b), 0x222222u);
             EXPECT_EQ(b.dsp.regs.sp, 2u);
             EXPECT_EQ(hiword(b.dsp.regs.ss[2]), 0x555555u);
             // LC is stored before the immediate replaces it, so memory holds the old $44 and LC
             // the new $33.
             EXPECT_EQ(ymem(b, 0x05), 0x44u);
             EXPECT_EQ(b.dsp.regs.lc, 0x33u);
         }},
        {"MOVE(C) reads and writes the peripheral range",
         {movecEa(X, Store, eaAbsolute, movecM(3)), 0xFFFFF0, movecEa(Y, Load, ea(Indirect, 0), movecM(4))},
         [](Bench& b) {
             b.dsp.regFile.set_m(3, 0x1234);
             b.dsp.regs.r[0] = 0xFFFFF1;
             b.py.values[0xFFFFF1] = 0x00FFFF;
         },
         [](Bench& b) {
             const std::vector<Access> log{{'W', 0xFFFFF0, 0x1234, -1}};
             EXPECT_EQ(b.px.log, log);
             EXPECT_EQ(b.dsp.regs.m[4], 0xFFFFu);
         }},
        {"MOVE(M) R0,P:(R0)+ stores the old R0; P:aa and P:ea reads",
         {movemEa(Store, ea(PostPlus, 0), R(0)), movemAa(Load, 0x3, A), movemEa(Load, eaAbsolute, X0), 0xFFFFC0,
          movemEa(Load, ea(PostMinus, 1), Y0)},
         [](Bench& b) {
             b.dsp.regs.r[0] = 0x180;
             b.dsp.regs.r[1] = 3;
             b.mem.set(MemArea_P, 3, 0x030303);
         },
         [](Bench& b) {
             EXPECT_EQ(b.mem.get(MemArea_P, 0x180), 0x180u);
             EXPECT_EQ(b.dsp.regs.r[0], 0x181u);
             EXPECT_EQ(b.dsp.regs.a, makeAcc(0, 0x030303, 0));
             // $FFFFC0 is a peripheral address in X and Y but ordinary program memory in P, so the
             // MOVE(M) from there must leave the X log empty.
             EXPECT_TRUE(b.px.log.empty());
             EXPECT_EQ(y0(b), 0x030303u);
             EXPECT_EQ(b.dsp.regs.r[1], 2u);
         }},
        {"MOVEP pp and qq addresses, with registers",
         {movepPpReg(X, 0, X0, 5), movepQqReg(X, 0, X1, 0x3F), movepQqReg(Y, 1, A, 0x21), movepPpReg(Y, 1, R(3), 0)},
         [](Bench& b) {
             // The pp addresses count from $FFFFC0 and the qq addresses from $FFFF80: pp 5 is
             // $FFFFC5, qq $3F is $FFFFBF and qq $21 is $FFFFA1.
             b.px.values[0xFFFFC5] = 0xC5C5C5;
             b.px.values[0xFFFFBF] = 0xBFBFBF;
             b.dsp.regs.a = makeAcc(0, 0x0A0A0A, 0);
             b.dsp.regs.r[3] = 0x333;
         },
         [](Bench& b) {
             EXPECT_EQ(x0(b), 0xC5C5C5u);
             EXPECT_EQ(x1(b), 0xBFBFBFu);
             const std::vector<Access> ylog{{'W', 0xFFFFA1, 0x0A0A0A, -1}, {'W', 0xFFFFC0, 0x333, -1}};
             EXPECT_EQ(b.py.log, ylog);
         }},
        {"MOVEP with memory and the immediate, and between two peripherals",
         {movepPpEa(X, 1, eaImmediate, X, 1), 0x123456, movepQqEa(Y, 0, ea(PostPlus, 1), X, 0x02),
          movepQqEa(X, 1, ea(Indirect, 1), Y, 0x03), movepPpEa(X, 1, ea(Indirect, 2), X, 4)},
         [](Bench& b) {
             b.dsp.regs.r[1] = 0x50;
             b.dsp.regs.r[2] = 0xFFFF90;
             b.py.values[0xFFFF82] = 0x828282;
             b.px.values[0xFFFF90] = 0x909090;
         },
         [](Bench& b) {
             EXPECT_EQ(xmem(b, 0x50), 0x828282u);
             EXPECT_EQ(b.dsp.regs.r[1], 0x51u);
             // Four transfers in program order: the immediate to pp 1, then Y:$51 to qq 3 after
             // the second MOVEP has stepped R1 from $50 to $51, then a read at $FFFF90 followed by
             // the write of the same word to pp 4. The second MOVEP writes memory and has no entry
             // here.
             const std::vector<Access> xlog{{'W', 0xFFFFC1, 0x123456, -1},
                                            {'W', 0xFFFF83, ymem(b, 0x51), -1},
                                            {'R', 0xFFFF90, 0x909090, Movep_ppea},
                                            {'W', 0xFFFFC4, 0x909090, -1}};
             EXPECT_EQ(b.px.log, xlog);
         }},
        {"MOVEP X:$FFFFC0,P:(R1)+ and P:(R2),Y:qq",
         {movepPpP(X, 0, ea(PostPlus, 1), 0), movepQqP(Y, 1, ea(Indirect, 2), 2)},
         [](Bench& b) {
             b.px.values[0xFFFFC0] = 0xC0C0C0;
             b.dsp.regs.r[1] = 0x190;
             b.dsp.regs.r[2] = 0x3;
             b.mem.set(MemArea_P, 3, 0x030303);
         },
         [](Bench& b) {
             EXPECT_EQ(b.mem.get(MemArea_P, 0x190), 0xC0C0C0u);
             EXPECT_EQ(b.dsp.regs.r[1], 0x191u);
             const std::vector<Access> ylog{{'W', 0xFFFF82, 0x030303, -1}};
             EXPECT_EQ(b.py.log, ylog);
         }},
        {"LRA Rn,D and LRA xxxx,D",
         {lraRn(3, X0), lraDisp(R(1)), 0xFFFEFF, lraDisp(R(2)), 0xFFFEFC, lraDisp(A), 0x000010},
         [](Bench& b) { b.dsp.regs.r[3] = 0xFFFFF0; },
         [](Bench& b) {
             // LRA adds to the address of its own first word, modulo 2^24. With the program at
             // $100: $100 + $FFFFF0 = $F0, then at $101 + $FFFEFF = 0, at $103 + $FFFEFC =
             // $FFFFFF, and at $105 + $10 = $115. The steps of two come from the extension words.
             EXPECT_EQ(x0(b), 0x0000F0u);
             EXPECT_EQ(b.dsp.regs.r[1], 0x000000u);
             EXPECT_EQ(b.dsp.regs.r[2], 0xFFFFFFu);
             EXPECT_EQ(b.dsp.regs.a, makeAcc(0, 0x000115, 0));
         }},
    });
}

// Lies clear of the writing programs at $100, so that the P write changes another block and not
// its own.
constexpr TWord g_target = 0x180;
// move #$11,x0 and move #$22,x0
constexpr TWord g_oldWord = 0x241100, g_newWord = 0x242200;

// The target is compiled first, then overwritten from a second program, once with the word it
// already holds and once with a different one. The counter of destroyed blocks and the block
// lookup tell the two outcomes apart.
TEST(JitPWrites, AChangedWordIsCompiledAgainAndAnUnchangedOneKeepsItsCode) {
    QuietLog quiet;
    JitHarness h;
    h.program(g_target, {g_oldWord, stop});
    // movem y0,p:$180 / stop
    h.program(0x100, {movemEa(Store, eaAbsolute, Y0), g_target, stop});
    h.both([](Bench& b) { b.dsp.regs.y = makeReg48(0, g_oldWord); });
    h.setPC(g_target);
    ASSERT_TRUE(h.runTo(g_target + 1, 4));
    // Without a compiled block at the target the checks below would prove nothing, so the test
    // stops here if there is none.
    ASSERT_NE(h.jit().currentChain()->blockAt(g_target), nullptr);

    // the same word: no code is discarded
    const uint64_t destroyed = h.jit().destroyedBlocks();
    h.setPC(0x100);
    // The MOVE(M) takes two words, which puts the stop at $102.
    ASSERT_TRUE(h.runTo(0x102, 4));
    EXPECT_EQ(h.jit().destroyedBlocks(), destroyed);
    EXPECT_EQ(h.jit().currentChain()->blockAt(0x100)->info.kind, BlockKindPWrite);
    // The P write has a block to itself; the stop after it is not part of that block.
    EXPECT_EQ(h.jit().currentChain()->blockAt(0x100)->info.instructions, 1u);

    // a new word: the block at the target is discarded and the new code runs
    h.both([](Bench& b) { b.dsp.regs.y = makeReg48(0, g_newWord); });
    h.setPC(0x100);
    ASSERT_TRUE(h.runTo(0x102, 4));
    EXPECT_GT(h.jit().destroyedBlocks(), destroyed);
    // Discarding leaves the address empty. New code appears when execution next reaches the
    // target, which the run below does.
    EXPECT_EQ(h.jit().currentChain()->blockAt(g_target), nullptr);
    h.setPC(g_target);
    ASSERT_TRUE(h.runTo(g_target + 1, 4));
    // $22 is a short immediate to X0 and lands in the top byte. Stale code would have left
    // $110000.
    EXPECT_EQ(loword(h.recompiled().dsp.regs.x), 0x220000u);
}

TEST(JitPWrites, ARepeatedPWriteDiscardsTheCodeOfEveryWord) {
    QuietLog quiet;
    // one block per instruction: four compiled blocks of NOPs
    JitHarness h([](JitSettings& s) { s.maxInstructionsPerBlock = 1; });
    // The first run compiles the four NOPs, and the stop at the fifth word marks the end. The REP
    // then overwrites $180-$183 through R0 and does not reach the stop.
    h.program(g_target, {0, 0, 0, 0, stop});
    // rep #4 / movem y0,p:(r0)+ / stop
    h.program(0x100, {0x0604A0, movemEa(Store, ea(PostPlus, 0), Y0), stop});
    h.both([](Bench& b) {
        b.dsp.regs.y = makeReg48(0, 0x200040);  // add x0,a
        b.dsp.regs.x = makeReg48(0, 0x010000);
        b.dsp.regs.r[0] = g_target;
    });
    h.setPC(g_target);
    ASSERT_TRUE(h.runTo(g_target + 4, 8));
    h.setPC(0x100);
    ASSERT_TRUE(h.runTo(0x102, 8));
    h.setPC(g_target);
    ASSERT_TRUE(h.runTo(g_target + 4, 8));
    // Four ADDs of $010000 give $040000. Every block whose old NOP survived would leave the sum
    // $010000 short.
    EXPECT_EQ(h.recompiled().dsp.regs.a, makeAcc(0, 0x040000, 0));
}

TEST(JitPWrites, GeneratedCodeRecordsEveryChangedWordOfARun) {
    HandBuiltBlock t;
    // The third write below repeats this word, so it must count as unchanged.
    t.bench.mem.set(MemArea_P, 0x182, 0x333333);
    {
        JitBlockRuntimeData data;
        JitOps ops(t.block, data);
        const std::pair<TWord, TWord> writes[] = {{0x180, 0x111111}, {0x181, 0x222222}, {0x182, 0x333333}};
        for (const auto& [address, word] : writes) {
            DspValue a(t.block, static_cast<int32_t>(address), DspValue::Immediate24);
            DspValue v(t.block, static_cast<int32_t>(word), DspValue::Immediate24);
            ops.writePMem(a, v);
        }
        // The flag is raised while the code is being built, before any of it has run, so it says
        // that the block contains P writes and not that a word changed.
        EXPECT_TRUE(ops.resultFlags() & resultFlag::PWritten);
    }
    t.run();
    EXPECT_EQ(t.bench.mem.get(MemArea_P, 0x180), 0x111111u);
    EXPECT_EQ(t.bench.mem.get(MemArea_P, 0x181), 0x222222u);
    // the last changed word in the record, the one before it in the list; the unchanged one in
    // neither
    EXPECT_EQ(t.jit.pendingPWriteRecord()[0], 0x181u);
    // The record has room for one address and its word. $181 takes the place of $180, which has to
    // be kept in the list or its compiled code would go unnoticed; $182 compares equal and
    // disturbs neither.
    EXPECT_EQ(t.jit.pendingPWriteRecord()[1], 0x222222u);
    EXPECT_EQ(t.jit.earlierPWrites(), std::vector<uint32_t>{0x180});
}

}  // namespace jit_moves
