// Linked blocks and mode changes: a block that may change the mode (a modifier register, a mode
// bit of SR) goes on in the code of the new mode, never straight into a block compiled for the
// old one. The programs run with block links on (the recompiler's default) and are compared with
// the interpreter after every dispatch. (Words from the a56 assembler.)

#include <gtest/gtest.h>

#include <vector>

#include "tests/dsp56k/jit/jit_cases.h"

using namespace dsp56k;
using namespace dsp56k::test;

// The block after the mode change was compiled first for the old mode (reached by a branch
// around the change); the block with the change falls through into it.
TEST(JitLinkedModes, ABlockThatChangesTheModeGoesOnInTheNewMode) {
    const std::vector<JitCase> cases = {
        // loop: MOVE #$1F,R0 / TST B / JEQ skip / MOVEC #$F,M0 / skip: MOVE (R0)+ /
        // MOVE R0,X:(R5)+ / MOVE #>1,B / JCLR #1,R5,loop (B is 0 the first time)
        {"MOVEC #$F,M0 between a JEQ and its target",
         {0x301F00, 0x20000B, 0x0AF0AA, 0x000105, 0x050FA0, 0x205800, 0x605D00, 0x57F400, 0x000001, 0x0AD501, 0x000100},
         [](Bench& b) {
             b.dsp.regs.b = 0;
             b.dsp.regs.r[5] = 0;
         },
         [](Bench& b) {
             EXPECT_EQ(b.mem.get(MemArea_X, 0), 0x20u);
             EXPECT_EQ(b.mem.get(MemArea_X, 1), 0x10u);
         }},
        // the same with BSET #17,SR (SA) in place of the MOVEC and ADD X0,A in place of the move:
        // loop: CLR A / TST B / JEQ skip / BSET #17,SR / skip: ADD X0,A / MOVE A,X:(R5)+ /
        // MOVE #>1,B / JCLR #1,R5,loop
        {"BSET #17,SR between a JEQ and its target",
         {0x200013, 0x20000B, 0x0AF0AA, 0x000105, 0x0AF971, 0x200040, 0x565D00, 0x57F400, 0x000001, 0x0AD501, 0x000100},
         [](Bench& b) {
             b.dsp.regs.b = 0;
             b.dsp.regs.r[5] = 0;
             b.dsp.regs.x = 0x000000345678ull;
         },
         {}},
    };
    for (const JitCase& c : cases) runJitCases({c});
}
