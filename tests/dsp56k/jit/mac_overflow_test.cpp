// V and L of MAC in a host loop: V is the overflow of the last accumulation only, L keeps every
// overflow, whether the overflow happens in the first pass, the last one or none.

#include <gtest/gtest.h>

#include "tests/dsp56k/jit/jit_harness.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace {
struct OverflowCase {
    const char* name;
    int64_t a;  // accumulator, register form (the 56-bit value shifted left by 8)
    TWord x0, y0;
    bool v, l;  // V and L expected after four passes
};

// 0.5 x 0.5 added four times
const OverflowCase g_overflowCases[] = {
    // the first pass overflows (to a negative sum), the next three do not
    {"overflowFirst", static_cast<int64_t>(0x7FFFFFFF00000000ull), 0x400000, 0x400000, false, true},
    // only the last pass crosses the positive limit
    {"overflowLast", static_cast<int64_t>(0x7F90000000000000ull), 0x400000, 0x400000, true, true},
    // never
    {"noOverflow", 0, 0x400000, 0x400000, false, false},
    // -0.5 x 0.5 from just above the negative limit: the first pass overflows
    {"overflowNegative", static_cast<int64_t>(0x8000000100000000ull), 0xC00000, 0x400000, false, true},
};
}  // namespace

TEST(JitMacOverflow, VIsTheLastPassAndLEveryPassOfAHostLoop) {
    QuietLog quiet;
    for (const OverflowCase& c : g_overflowCases) {
        for (bool readInLoop : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (readInLoop ? ", SR read in the body" : ""));
            JitHarness h;
            // do #4,$102 / mac x0,y0,a [/ movec sr,x1] / stop
            if (readInLoop)
                h.program(0x100, {0x060480, 0x000103, 0x2000D2, 0x0445B9, 0x000087});
            else
                h.program(0x100, {0x060480, 0x000102, 0x2000D2, 0x000087});
            h.both([&](Bench& b) {
                b.dsp.regs.a = c.a;
                b.dsp.regs.x = makeReg48(0, c.x0);
                b.dsp.regs.y = makeReg48(0, c.y0);
                b.dsp.setSR(b.dsp.regs.sr & ~(SR_V | SR_L));
            });
            h.setPC(0x100);
            ASSERT_TRUE(h.runTo(readInLoop ? 0x104 : 0x103, 50));
            const TWord sr = h.reference().dsp.getSR();
            EXPECT_EQ((sr & SR_V) != 0, c.v) << std::hex << sr;
            EXPECT_EQ((sr & SR_L) != 0, c.l) << std::hex << sr;
        }
    }
}
