// Address-register updates in every address class against the interpreter: the post-update
// modes of MOVE X:ea and the XY move with modifier values around the class boundaries and
// address registers inside and outside their buffers.

#include <gtest/gtest.h>

#include <random>

#include "dsp56k/core/logging.h"
#include "tests/dsp56k/jit/jit_harness.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace {
// MOVE X:ea,X0 with the mode MMM on Rn
TWord moveXeaToX0(uint32_t mmm, uint32_t r) { return 0x44C000 | (mmm << 11) | (r << 8); }
}  // namespace

TEST(JitAgu, UpdatesMatchTheInterpreterInEveryAddressClass) {
    QuietLog quiet;
    const TWord modifiers[] = {0xFFFFFF, 0x00FFFF, 0x000000, 0x000001, 0x000007, 0x000009, 0x0000FF, 0x007FFF,
                               0x008000, 0x008001, 0x008007, 0x00800F, 0x00C000, 0x0000A5, 0x123456};
    std::mt19937_64 rng(7);
    for (const bool reverse : {false, true}) {
        JitHarness h([&](JitSettings& s) { s.bitReverseAgu = reverse; });
        // (R1)-N1, (R1)+N1, (R1)-, (R1)+, (R1+N1), -(R1) and the XY move X:(R1)+N1 Y:(R5)-
        std::vector<TWord> p;
        for (uint32_t mmm : {0u, 1u, 2u, 3u, 5u, 7u}) p.push_back(moveXeaToX0(mmm, 1));
        p.push_back(0xE0A900);  // move x:(r1)+n1,x0 y:(r5)-,y0
        p.push_back(0x000087);
        h.program(0x100, p);
        for (TWord m : modifiers) {
            for (int i = 0; i < 12; ++i) {
                const TWord r = (i < 6) ? static_cast<TWord>(rng() & 0x3F) : static_cast<TWord>(rng() & 0xFFFFFF);
                const TWord n = (i & 1) ? static_cast<TWord>(rng() & 0x1F) : static_cast<TWord>(rng() & 0xFFFFFF);
                h.both([&](Bench& b) {
                    b.dsp.regFile.set_m(1, m);
                    b.dsp.regFile.set_m(5, m);
                    b.dsp.regs.r[1] = r;
                    b.dsp.regs.n[1] = n;
                    b.dsp.regs.r[5] = r ^ 0x15;
                });
                h.modeChanged();
                h.setPC(0x100);
                ASSERT_TRUE(h.runTo(static_cast<TWord>(0x100 + p.size() - 1), 20))
                    << std::hex << "M " << m << " R " << r << " N " << n << (reverse ? " reverse" : "");
            }
        }
    }
}
