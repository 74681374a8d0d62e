/*
 * Checks the cycle counts of the instruction timing table. Most cases start from an opcode word,
 * let the decoder find its instruction types and then ask for the cost, so a decoding change can
 * fail these tests too. The remaining checks pass instruction types directly to the timing
 * functions.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "dsp56k/core/decoder.h"
#include "dsp56k/core/timing.h"
#include "opcode_test_util.h"

using namespace dsp56k;

namespace {
// One opcode word can hold two instructions, an ALU operation and a parallel move. The matcher
// fills in both, and the cost is worked out from the pair.
uint32_t cycles(uint32_t op) {
    Instruction a, b;
    g_matcher.getInstructionTypes(op, a, b);
    return opcodeCycles(a, b, op);
}
}  // namespace

TEST(Timing, EveryInstructionHasItsRow) {
    // The lookup goes by enum value, so row i must describe instruction i; a row added out of
    // order fails here.
    for (int32_t i = 0; i < InstructionCount; ++i)
        EXPECT_EQ(getInstructionTiming(static_cast<Instruction>(i)).instruction, i);
    EXPECT_EQ(instructionCycles(InstructionNone, 0), 0u);
    EXPECT_EQ(opcodeCycles(InstructionNone, InstructionNone, 0), 0u);
}

TEST(Timing, Cycles) {
    // The variable must be unset, since the value "legacy" raises the (r0)+n0 case below from 6 to
    // 7 cycles.
    ASSERT_EQ(std::getenv("VQ4K_PRUPOST"), nullptr);
    struct Case {
        const char* what;
        uint32_t op;
        uint32_t cycles;
    };
    const Case cases[] = {
        {"nop", 0, 1},
        {"abs a", 0x200026, 1},
        {"stop", 0x000087, 10},
        {"wait", 0x000086, 10},
        {"trap", 0x000006, 9},
        {"trapcc", 0x000010, 9},
        {"reset", 0x000084, 7},
        {"rts", 0x00000C, 3},
        {"movem a,p:$1234", bin("0000 0111 0111 0000 1000 1110"), 7},
        {"movem a,p:(r0)+n0", bin("0000 0111 0100 1000 1000 1110"), 6},
        {"movem a,p:(r0+n0)", bin("0000 0111 0110 1000 1000 1110"), 7},
        {"movem a,p:-(r0)", bin("0000 0111 0111 1000 1000 1110"), 7},
        {"movem a,p:(r0)+", bin("0000 0111 0101 1000 1000 1110"), 6},
        {"move #$123456,a", 0x56F400, 2},
        {"move x:$1234,a", 0x56F000, 2},
        {"move x:(r0)+,x0", 0x44D800, 1},
        {"move x:<$10,a", 0x569000, 1},
        {"move a,x:<$10", 0x561000, 2},
        {"move y:<$10,a", 0x5E9000, 1},
        {"move a,y:<$10", 0x5E1000, 2},
        {"mac with X:Y move", 0xF098D2, 1},
        {"add #xxxx,a", bin("0000 0001 0100 0000 1100 0000"), 2},
        {"l: (r0+n0)", bin("0100 1000 1110 1000 0000 0000"), 2},
        {"movep x:$ffe0,x:(r0)+", 0x0858A0, 2},
        {"movep x:$ffe0,x:$1234", bin("0000 1000 0111 0000 1010 0000"), 3},
        {"jclr #4,y:(r5)+", 0x0A5DC4, 4},
        {"jclr #4,y:(r5+n5)", bin("0000 1010 0110 1101 1100 0100"), 5},
        {"jmp $123 (ea)", 0x0AF080, 4},
        {"jmp <$123", 0x0C0123, 3},
        {"do #$abc", 0x06BC8A, 5},
        {"rep #$12", 0x0612A0, 5},
    };
    for (const Case& k : cases) EXPECT_EQ(cycles(k.op), k.cycles) << k.what;
    // a parallel instruction costs the larger of its two parts
    EXPECT_EQ(opcodeCycles(Abs, Movex_ea, 0x56F426), 2u);
    // The order of the two parts must not matter: Abs costs 1 and the move with an immediate 2,
    // giving 2 either way.
    EXPECT_EQ(opcodeCycles(Movex_ea, Abs, 0x56F426), 2u);
    EXPECT_FALSE(isLegacyPostUpdateTiming());
}
