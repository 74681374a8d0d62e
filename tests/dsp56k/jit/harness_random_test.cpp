// Random straight-line programs through the differential harness: every dispatch of the
// recompiled DSP is compared with the interpreter.

#include <gtest/gtest.h>

#include <cstdlib>

#include "dsp56k/core/logging.h"
#include "tests/dsp56k/jit/jit_programs.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace {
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
    uint32_t sr;  // the mode bits the program starts with
    bool memoryWriteCalls = false;
};

constexpr uint32_t g_srS0 = 0x400, g_srS1 = 0x800, g_srSA = 0x20000, g_srSM = 0x100000, g_srRM = 0x200000;

const Variant g_variants[] = {
    {"any, long blocks", ProgramMix::Any, 0, false, 0},
    {"translated, long blocks", ProgramMix::Translated, 0, false, 0},
    {"translated, one instruction per block", ProgramMix::Translated, 1, false, 0},
    {"translated, without BMI", ProgramMix::Translated, 0, true, 0},
    {"translated, scaling down", ProgramMix::Translated, 0, false, g_srS0},
    {"translated, scaling up", ProgramMix::Translated, 0, false, g_srS1},
    {"translated, saturation", ProgramMix::Translated, 0, false, g_srSM},
    {"translated, saturation, scaling up, rounding", ProgramMix::Translated, 0, false, g_srSM | g_srS1 | g_srRM},
    {"translated, sixteen-bit arithmetic", ProgramMix::Translated, 0, false, g_srSA},
    {"any, saturation", ProgramMix::Any, 0, false, g_srSM},
    {"translated, memory writes through calls", ProgramMix::Translated, 0, false, 0, true},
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
            JitHarness h([&](JitSettings& s) {
                s.maxInstructionsPerBlock = v.maxInstructions;
                s.jitmemOption = v.memoryWriteCalls;
            });
            setUpProgram(h, p, seed & 1);
            h.both([&](Bench& b) { b.dsp.setSR(0x000300 | v.sr); });
            h.modeChanged();
            if (!runProgram(h, p)) break;
            EXPECT_FALSE(h.jit().failed()) << h.jit().lastFailure();
        }
        JitHostFeatures::hideBmi(false);
    }
}

// By hand: VQ4K_JITDEBUG="<variant index> <seed> <block limit>" runs one program of a variant.
TEST(JitRandomPrograms, DISABLED_OneProgram) {
    const char* v = std::getenv("VQ4K_JITDEBUG");
    if (!v) GTEST_SKIP();
    unsigned index = 0, limit = 0;
    unsigned long long seed = 1;
    std::sscanf(v, "%u %llu %u", &index, &seed, &limit);
    const Variant& variant = g_variants[index];
    const RandomProgram p = makeJitProgram(seed, 200, variant.mix);
    JitHarness h([&](JitSettings& s) { s.maxInstructionsPerBlock = limit; });
    setUpProgram(h, p, seed & 1);
    h.both([&](Bench& b) { b.dsp.setSR(0x000300 | variant.sr); });
    h.modeChanged();
    EXPECT_TRUE(runProgram(h, p));
}
