#pragma once

// Table cases for the differential harness: the words of a short program (a STOP is appended),
// the set-up both DSPs get and the checks of the recompiled DSP's results, each case run with
// long blocks and with one instruction per block.

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "tests/dsp56k/jit/jit_harness.h"

namespace dsp56k::test {
struct JitCase {
    const char* name;
    std::vector<TWord> words;
    std::function<void(Bench&)> setUp;
    std::function<void(Bench&)> check;  // on the recompiled DSP
    TWord sr = 0x000300;
};

// The data-register words of a bench.
inline TWord x0(const Bench& b) { return loword(b.dsp.regs.x); }
inline TWord x1(const Bench& b) { return hiword(b.dsp.regs.x); }
inline TWord y0(const Bench& b) { return loword(b.dsp.regs.y); }
inline TWord y1(const Bench& b) { return hiword(b.dsp.regs.y); }

// X and Y memory of both DSPs below $200 hold a pattern; the program starts at $100.
inline void runJitCases(const std::vector<JitCase>& cases) {
    QuietLog quiet;
    for (const JitCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t limit : {0u, 1u}) {
            JitHarness h([&](JitSettings& s) { s.maxInstructionsPerBlock = limit; });
            std::vector<TWord> w = c.words;
            w.push_back(0x000087);
            h.program(0x100, w);
            h.both([&](Bench& b) {
                b.dsp.setSR(c.sr);
                for (TWord a = 0; a < 0x200; ++a) {
                    b.mem.set(MemArea_X, a, (a * 0x010203u + 0x111) & g_mask24);
                    b.mem.set(MemArea_Y, a, (a * 0x030201u + 0x222) & g_mask24);
                }
                if (c.setUp) c.setUp(b);
            });
            h.modeChanged();
            h.setPC(0x100);
            ASSERT_TRUE(h.runTo(static_cast<TWord>(0x100 + w.size() - 1), 40)) << "block limit " << limit;
            EXPECT_FALSE(h.jit().failed()) << h.jit().lastFailure();
            if (c.check) c.check(h.recompiled());
        }
    }
}
}  // namespace dsp56k::test
