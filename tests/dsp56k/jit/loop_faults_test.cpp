// DO loops whose body is one block, run by the recompiler against the interpreter: bodies of
// several instructions with parallel moves (the host registers at the loop's back edge must be
// those of its head), mode changes inside a body (a modifier register or a mode bit of SR
// written in one pass holds for the next), ENDDO in an inner loop, a modifier written in
// sixteen-bit address mode, and linked blocks around a mode change. Each program runs with long
// blocks and with one instruction per block, and both DSPs are compared after every dispatch.
// (Words from the a56 assembler.)

#include <gtest/gtest.h>

#include <vector>

#include "tests/dsp56k/jit/jit_cases.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace {
// each case on its own, so that every failing case is reported
void runEach(const std::vector<JitCase>& cases) {
    for (const JitCase& c : cases) runJitCases({c});
}

constexpr TWord g_srSc = 1u << 13;
constexpr TWord g_srSa = 1u << 17;

// every register and the memory below $200 zero
void allZero(Bench& b) {
    b.dsp.regs.x = b.dsp.regs.y = 0;
    b.dsp.regs.a = b.dsp.regs.b = 0;
    for (int i = 0; i < 8; ++i) {
        b.dsp.regs.r[i] = 0;
        b.dsp.regs.n[i] = 0;
    }
    for (TWord a = 0; a < 0x200; ++a) {
        b.mem.set(MemArea_X, a, 0);
        b.mem.set(MemArea_Y, a, 0);
    }
}

// the body of the smallest case: NEG A X:(R4)+N4,X0 Y:(R2)+,Y0 / SUB X1,A A,X1 Y1,Y:(R4)-N4 /
// ADC X,B A,X:(R6)+N6
constexpr TWord g_neg = 0xF0CC36, g_sub = 0x154464, g_adc = 0x564E29;

void patterned(Bench& b) {
    b.dsp.regs.a = acc(0xFF, 0x801234, 0x000001);
    b.dsp.regs.b = acc(0x00, 0x7FFFFF, 0xFFFFFF);
    b.dsp.regs.r[2] = 0x10;
    b.dsp.regs.r[4] = 0x20;
    b.dsp.regs.r[6] = 0x30;
    b.dsp.regs.n[4] = 3;
    b.dsp.regs.n[6] = 5;
    b.dsp.regs.x = 0x123456ABCDEFull;
    b.dsp.regs.y = 0x800000000001ull;
}
}  // namespace

// From the second pass on, a body of several instructions sees the registers where its first
// pass left them.
TEST(JitLoopFaults, ABodyOfSeveralInstructionsRunsEachPassAsInterpreted) {
    const std::vector<JitCase> cases = {
        {"DO #2 over NEG/SUB/ADC with XY moves, all state zero",
         {0x060280, 0x000104, g_neg, g_sub, g_adc},
         allZero,
         [](Bench& b) {
             EXPECT_EQ(b.dsp.regs.r[2], 2u);
             EXPECT_EQ(b.dsp.regs.b, 0);
             EXPECT_EQ(b.dsp.regs.x, 0u);
         }},
        {"the same over patterned registers and memory", {0x060380, 0x000104, g_neg, g_sub, g_adc}, patterned, {}},
        // DO #3 / MPYR Y1,Y0,A R2,X:$34 / ADC X,A IFEQ / REP #3 / ASL B / ADC Y,A Y,L:$11
        {"a REP in the body", {0x060380, 0x000106, 0x6234B1, 0x202A21, 0x0603A0, 0x20003A, 0x431131}, patterned, {}},
        // DO #3 / RND A X:(R2)+,X1 / EOR X0,A B,X:(R2)+ A,Y0 / ADD Y0,B IFEQ /
        // SBC Y,B A,X:(R7) Y:(R2)+N2,A
        {"an IFcc in the body", {0x060380, 0x000105, 0x45DA11, 0x1C1A43, 0x202A58, 0xDA473D}, patterned, {}},
        // DO #3 / RND B X:(R2+N2),N3 / SBC X,B B,X:(R4)+ Y:(R1)+N1,Y1 / SBC Y,A B1,Y:(R4)-
        {"modulo updates in the body",
         {0x060380, 0x000104, 0x73EA19, 0xDD3C2D, 0x5D5435},
         [](Bench& b) {
             patterned(b);
             b.dsp.regs.r[1] = 0x44;
             b.dsp.regs.n[1] = 5;
             b.dsp.set_m(1, 12);
             b.dsp.set_m(2, 3);
             b.dsp.set_m(4, 7);
         },
         {}},
        // DO #5 / MAC X0,Y0,A X:(R0)+,X0 Y:(R4)+,Y0 / ADD X1,B X:(R1)+,X1 / MOVE A,Y:(R5)+
        {"modulo updates in a MAC body",
         {0x060580, 0x000105, 0xF098D2, 0x45D968, 0x5E5D00},
         [](Bench& b) {
             b.dsp.set_m(0, 3);
             b.dsp.set_m(1, 6);
             b.dsp.set_m(4, 4);
             b.dsp.set_m(5, 2);
             b.dsp.regs.r[0] = 0x102;
             b.dsp.regs.r[1] = 0x40;
             b.dsp.regs.r[4] = 0x83;
             b.dsp.regs.r[5] = 0x60;
         },
         {}},
        {"sixteen-bit arithmetic in the body",
         {0x060280, 0x000104, g_neg, g_sub, g_adc},
         [](Bench& b) {
             b.dsp.regs.a = acc(0x00, 0x123400, 0);
             b.dsp.regs.x = 0x004500001200ull;
         },
         {},
         0x000300 | g_srSa},
    };
    runEach(cases);
}

// A modifier or a mode bit of SR written in one pass holds in the next.
TEST(JitLoopFaults, AModeChangedInsideALoopHoldsForTheLaterPasses) {
    const std::vector<JitCase> cases = {
        // MOVE #$3A97,R0 / DO #2 / MOVE X:(R0)+,X0 / MOVEC #8,M0
        {"MOVEC #8,M0 in the body",
         {0x60F400, 0x003A97, 0x060280, 0x000105, 0x44D800, 0x0508A0},
         {},
         [](Bench& b) { EXPECT_EQ(b.dsp.regs.r[0], 0x3A90u); }},
        // MOVE #$3A97,R0 / MOVE #>8,X1 / DO #2 / MOVE X:(R0)+,X0 / MOVEC X1,M0
        {"MOVEC X1,M0 in the body",
         {0x60F400, 0x003A97, 0x45F400, 0x000008, 0x060280, 0x000107, 0x44D800, 0x04C5A0},
         {},
         {}},
        // MOVE #$3A97,R0 / DO #2 / MOVE X:(R0)+,X0 / MOVEC X:$10,M0 (X:$10 = 8)
        {"MOVEC X:$10,M0 in the body",
         {0x60F400, 0x003A97, 0x060280, 0x000105, 0x44D800, 0x059020},
         [](Bench& b) { b.mem.set(MemArea_X, 0x10, 8); },
         {}},
        // DO #2 / ASL A / BSET #20,SR (SM)
        {"BSET of SM in the body",
         {0x060280, 0x000103, 0x200032, 0x0AF974},
         [](Bench& b) { b.dsp.regs.a = acc(0, 0x200000, 0); },
         [](Bench& b) { EXPECT_EQ(b.dsp.regs.a, acc(0x00, 0x7FFFFF, 0xFFFFFF)); }},
        // DO #3 / ADD X0,A (R0)+ / BSET #17,SR (SA)
        {"BSET of SA in the body",
         {0x060380, 0x000103, 0x205840, 0x0AF971},
         [](Bench& b) {
             b.dsp.regs.a = acc(0, 0x123456, 0x789ABC);
             b.dsp.regs.x = 0x000000345678ull;
         },
         {}},
        // DO #3 / ADD X0,A (R0)+ / BCLR #17,SR (SA, set before the loop)
        {"BCLR of SA in the body",
         {0x060380, 0x000103, 0x205840, 0x0AF951},
         [](Bench& b) {
             b.dsp.regs.a = acc(0, 0x123456, 0x789ABC);
             b.dsp.regs.x = 0x000000345678ull;
         },
         {},
         0x000300 | g_srSa},
    };
    runEach(cases);
}

// ENDDO leaves the innermost loop only; the enclosing loop goes on. The loop end after a body's
// last word applies to the loop that is active then: an ENDDO or a move into LC there comes
// before it.
TEST(JitLoopFaults, EnddoInAnInnerLoopEndsOnlyThatLoop) {
    const std::vector<JitCase> cases = {
        // DO #4 / DO #5 / ENDDO / ADD X0,B / ADD X0,A
        {"DO #4 over (DO #5 over ENDDO / ADD X0,B) / ADD X0,A",
         {0x060480, 0x000106, 0x060580, 0x000105, 0x00008C, 0x200048, 0x200040},
         [](Bench& b) {
             allZero(b);
             b.dsp.regs.x = 1;
         },
         [](Bench& b) {
             EXPECT_EQ(b.dsp.regs.a, acc(0, 4, 0));
             EXPECT_EQ(b.dsp.regs.b, acc(0, 4, 0));
         }},
        // DO #3 / DO #2 / ADD X0,B / ENDDO / ADD X0,A (the ENDDO right after the inner loop)
        {"ENDDO after an inner loop ends the enclosing one",
         {0x060380, 0x000106, 0x060280, 0x000104, 0x200048, 0x00008C, 0x200040},
         [](Bench& b) { b.dsp.regs.x = 0x000001000001ull; },
         {}},
        // DO #3 / DO #2 / ADD X0,B / ENDDO / ADD X0,A (both loops end at the ENDDO: after it the
        // enclosing loop's end follows)
        {"ENDDO as the last word of two loops",
         {0x060380, 0x000105, 0x060280, 0x000105, 0x200048, 0x00008C, 0x200040},
         [](Bench& b) { b.dsp.regs.x = 0x000001000001ull; },
         {}},
        // DO #3 / ADD X0,B / MOVE X1,LC (X1 = 1: the loop end after the move leaves the loop)
        {"a move into LC as the last word of a loop",
         {0x060380, 0x000103, 0x200048, 0x04C5BF},
         [](Bench& b) { b.dsp.regs.x = 0x000001000001ull; },
         {}},
    };
    runEach(cases);
}

// In sixteen-bit address mode a modifier keeps all 24 bits that were written.
TEST(JitLoopFaults, AModifierWrittenInSixteenBitAddressModeKeepsItsWord) {
    const std::vector<JitCase> cases = {
        // MOVEC #>$FFFFFF,M1
        {"MOVEC #>$FFFFFF,M1",
         {0x05F421, 0xFFFFFF},
         {},
         [](Bench& b) { EXPECT_EQ(b.dsp.regs.m[1], 0xFFFFFFu); },
         0x000300 | g_srSc},
        // MOVEC #>$123456,M2 / MOVE X:(R2)+,X0
        {"MOVEC #>$123456,M2, then a move through R2", {0x05F422, 0x123456, 0x44DA00}, {}, {}, 0x000300 | g_srSc},
        // MOVE #>$FFFFFF,X0 / MOVEC X0,M3
        {"MOVEC X0,M3", {0x44F400, 0xFFFFFF, 0x04C4A3}, {}, {}, 0x000300 | g_srSc},
    };
    runEach(cases);
}

// An instruction that ends its block before a loop end (a jump, a conditional branch, a return,
// a word that does not decode) as the last word of a loop body is followed by the loop
// end all the same: the loop starts over while LC counts, and goes on where the instruction left
// PC when it finishes.
TEST(JitLoopFaults, AnInstructionThatEndsItsBlockStillEndsTheLoop) {
    const std::vector<JitCase> cases = {
        // DO #3 / ADD X0,B / JMP $104 (the loop's last word; $104 is the STOP)
        {"JMP as the last word of a loop",
         {0x060380, 0x000103, 0x200048, 0x0C0104},
         [](Bench& b) { b.dsp.regs.x = 1; },
         [](Bench& b) { EXPECT_EQ(b.dsp.regs.b, acc(0, 3, 0)); }},
        // DO #3 / ADD X0,B / JEQ $104 (taken only in the last pass: X0 is -B there)
        {"JEQ as the last word of a loop",
         {0x060380, 0x000104, 0x200048, 0x0AF0AA, 0x000105},
         [](Bench& b) {
             b.dsp.regs.x = 0xFFFFFF;
             b.dsp.regs.b = acc(0, 3, 0);
         },
         {}},
        // DO #3 / ADD X0,B / JSR $105 / JMP $106 / RTS (the loop's last word, reached by the JSR)
        {"RTS as the last word of a loop",
         {0x060380, 0x000105, 0x200048, 0x0D0105, 0x0C0106, 0x00000C},
         [](Bench& b) { b.dsp.regs.x = 1; },
         {}},
        // DO #3 / ADD X0,B / a word that does not decode
        {"a word that does not decode as the last word of a loop",
         {0x060380, 0x000103, 0x200048, 0x17B337},
         [](Bench& b) { b.dsp.regs.x = 1; },
         [](Bench& b) { EXPECT_EQ(b.dsp.regs.b, acc(0, 3, 0)); }},
    };
    runEach(cases);
}
