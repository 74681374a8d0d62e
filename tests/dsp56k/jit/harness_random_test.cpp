// Random straight-line programs through the differential harness: every dispatch of the
// recompiled DSP is compared with the interpreter.

#include <gtest/gtest.h>

#include <cstdlib>

#include "dsp56k/core/logging.h"
#include "tests/dsp56k/jit/jit_programs.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace {
void quietLog(const std::string&) {}

struct QuietLog {
    LogSink previous = setLogSink(&quietLog);
    ~QuietLog() { setLogSink(previous); }
};

// VQ4K_JITSEEDS raises the number of seeds of every random test (a longer run by hand).
uint64_t seedCount(uint64_t defaultCount) {
    const char* v = std::getenv("VQ4K_JITSEEDS");
    return v && *v ? std::strtoull(v, nullptr, 0) : defaultCount;
}

struct Variant {
    const char* name;
    ProgramMix mix;
    uint32_t maxInstructions;
    bool hideBmi;
};

const Variant g_variants[] = {
    {"any, long blocks", ProgramMix::Any, 0, false},
    {"translated, long blocks", ProgramMix::Translated, 0, false},
    {"translated, one instruction per block", ProgramMix::Translated, 1, false},
    {"translated, without BMI", ProgramMix::Translated, 0, true},
};
}  // namespace

TEST(JitRandomPrograms, MatchTheInterpreterAfterEveryBlock) {
    QuietLog quiet;
    const uint64_t seeds = seedCount(12);
    for (const Variant& v : g_variants) {
        JitHostFeatures::hideBmi(v.hideBmi);
        for (uint64_t seed = 1; seed <= seeds; ++seed) {
            SCOPED_TRACE(std::string(v.name) + ", seed " + std::to_string(seed));
            const RandomProgram p = makeJitProgram(seed, 200, v.mix);
            JitHarness h([&](JitSettings& s) { s.maxInstructionsPerBlock = v.maxInstructions; });
            setUpProgram(h, p, seed & 1);
            if (!runProgram(h, p)) break;
            EXPECT_FALSE(h.jit().failed()) << h.jit().lastFailure();
        }
        JitHostFeatures::hideBmi(false);
    }
}
