// Stack errors under the recompiler: a pop of SSH at SP 0 or a push at SP 15, by a move, MOVEC,
// MOVEP, MOVEM or the two pushes of a DO, queues the stack-error interrupt as in the interpreter; it is taken at the
// same instruction boundary, so both engines agree on every register, the stack and the
// counters afterwards (the vector words here are NOPs, a fast interrupt).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dsp56k/jit/jit_harness.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace jit_stack_errors {
struct StackCase {
    const char* name;
    std::vector<TWord> program;  // at P:$100, ending with STOP
    uint32_t sp;                 // SP at the start
};

constexpr TWord g_nop = 0x000000, g_stop = 0x000087;
constexpr TWord g_movecSshToX0 = 0x0444BC;  // MOVEC SSH,X0
constexpr TWord g_movecX0ToSsh = 0x04C4BC;  // MOVEC X0,SSH
constexpr TWord g_moveSshToM1 = 0x0461BC;   // MOVEC SSH,M1
constexpr TWord g_movepSshToPp = 0x09FC19;  // MOVEP SSH,Y:<<$FFFFD9
constexpr TWord g_movepPpToSsh = 0x097C19;  // MOVEP Y:<<$FFFFD9,SSH
constexpr TWord g_movemSshToP = 0x0770BC;   // MOVEM SSH,P:$xxxx (extension word $000010)
constexpr TWord g_movemPToSsh = 0x07F0BC;   // MOVEM P:$xxxx,SSH
constexpr TWord g_incA = 0x000008;
constexpr TWord g_do2 = 0x060280;  // DO #2,xxxx

const StackCase g_stackCases[] = {
    {"MOVEC SSH,X0 at SP 0 (underflow)", {g_movecSshToX0, g_incA, g_nop, g_incA, g_stop}, 0},
    {"MOVEC SSH,M1 at SP 0 (underflow, a mode register)", {g_moveSshToM1, g_incA, g_incA, g_stop}, 0},
    {"MOVEC X0,SSH at SP 15 (overflow)", {g_movecX0ToSsh, g_incA, g_incA, g_stop}, 15},
    {"MOVEC SSH,X0 then MOVEC X0,SSH at SP 1 (no error)", {g_movecSshToX0, g_movecX0ToSsh, g_incA, g_stop}, 1},
    {"MOVEP SSH,Y:pp at SP 0 (underflow)", {g_movepSshToPp, g_incA, g_incA, g_stop}, 0},
    {"MOVEP Y:pp,SSH at SP 15 (overflow)", {g_movepPpToSsh, g_incA, g_incA, g_stop}, 15},
    {"MOVEM SSH,P:aa at SP 0 (underflow)", {g_movemSshToP, 0x000010, g_incA, g_incA, g_stop}, 0},
    {"MOVEM P:aa,SSH at SP 15 (overflow)", {g_movemPToSsh, 0x000010, g_incA, g_incA, g_stop}, 15},
    // DO #2 with a body of one INC A: two pushes, then two pops when the loop ends
    {"DO at SP 13 (no error)", {g_do2, 0x000102, g_incA, g_incA, g_stop}, 13},
    {"DO at SP 14 (its second push overflows)", {g_do2, 0x000102, g_incA, g_incA, g_stop}, 14},
    {"DO at SP 15 (its first push overflows)", {g_do2, 0x000102, g_incA, g_incA, g_stop}, 15},
    {"DO at SP 0 (no error)", {g_do2, 0x000102, g_incA, g_incA, g_stop}, 0},
};

TEST(JitStackErrors, BothEnginesTakeTheStackErrorAtTheSameBoundary) {
    QuietLog quiet;
    for (const StackCase& c : g_stackCases) {
        SCOPED_TRACE(c.name);
        for (uint32_t perBlock : {0u, 1u}) {
            JitHarness h([&](JitSettings& s) { s.maxInstructionsPerBlock = perBlock; });
            h.program(0x100, c.program);
            h.both([&](Bench& b) {
                b.dsp.regs.sp = c.sp;
                b.dsp.regs.sc = static_cast<uint8_t>(c.sp);
                for (uint32_t i = 0; i < 16; ++i) b.dsp.regs.ss[i] = makeReg48(0x100 + i, 0x200 + i);
                b.dsp.regs.x = makeReg48(0, 0x000123);
            });
            h.setPC(0x100);
            h.modeChanged();
            const TWord stop = static_cast<TWord>(0x100 + c.program.size() - 1);
            EXPECT_TRUE(h.runTo(stop, 64));
            EXPECT_FALSE(h.jit().failed()) << h.jit().lastFailure();
        }
    }
}

}  // namespace jit_stack_errors
