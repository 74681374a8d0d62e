// Runaway programs under the recompiler end their run at its cycle target with one clear line
// each, as they do on the interpreter: a DO loop entered again from its own body, a jump past
// the end of P memory and a DO FOREVER body that runs past the end of P.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dsp56k/core/log_capture.h"
#include "tests/dsp56k/jit/jit_harness.h"
#include "tests/dsp56k/runaway_cases.h"

using namespace dsp56k;
using namespace dsp56k::test;

TEST(JitRunaway, ProgramsEndTheirRunWithAReport) {
    for (const RunawayCase& c : g_runawayCases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        JitHarness h;
        ASSERT_TRUE(h.loadLod(dspFixturePath("interp_runaway")));
        h.setPC(c.entry);
        DSP& dsp = h.recompiled().dsp;
        dsp.execUntil(2000000);
        EXPECT_GE(dsp.getCycles(), 2000000u);
        EXPECT_LT(dsp.getCycles(), 2000000u + 20000);
        size_t lines = 0;
        for (const std::string& l : LogCapture::take()) lines += l.find(c.line) != std::string::npos;
        EXPECT_EQ(lines, 1u);
        EXPECT_FALSE(h.jit().failed()) << h.jit().lastFailure();
    }
}
