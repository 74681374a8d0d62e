// Random programs through the differential harness: straight-line programs, every dispatch of
// the recompiled DSP compared with the interpreter, and loop programs like the instrument's DSP
// code, run by dispatch and to cycle targets.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "dsp56k/core/logging.h"
#include "support/build_kind.h"
#include "tests/dsp56k/jit/env_numbers.h"
#include "tests/dsp56k/jit/host_features.h"
#include "tests/dsp56k/jit/jit_programs.h"
#include "tests/dsp56k/jit/loop_rig.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace jit_harness_random {
enum class Interrupts { None, Fast, Long };

struct Variant {
    const char* name;
    ProgramMix mix;
    uint32_t maxInstructions;
    bool hideBmi;
    uint32_t sr;  // the mode bits the program starts with
    bool memoryWriteCalls = false;
    // interrupts queued at seeded instruction counts while the program runs
    Interrupts interrupts = Interrupts::None;
};

const Variant g_variants[] = {
    {"any, long blocks", ProgramMix::Any, 0, false, 0},
    {"translated, long blocks", ProgramMix::Translated, 0, false, 0},
    {"translated, one instruction per block", ProgramMix::Translated, 1, false, 0},
    {"translated, without BMI", ProgramMix::Translated, 0, true, 0},
    {"translated, scaling down", ProgramMix::Translated, 0, false, SR_S0},
    {"translated, scaling up", ProgramMix::Translated, 0, false, SR_S1},
    {"translated, saturation", ProgramMix::Translated, 0, false, SR_SM},
    {"translated, saturation, scaling up, rounding", ProgramMix::Translated, 0, false, SR_SM | SR_S1 | SR_RM},
    {"translated, sixteen-bit arithmetic", ProgramMix::Translated, 0, false, SR_SA},
    {"any, saturation", ProgramMix::Any, 0, false, SR_SM},
    {"translated, memory writes through calls", ProgramMix::Translated, 0, false, 0, true},
    {"translated, fast interrupts inside blocks", ProgramMix::Translated, 0, false, 0, false, Interrupts::Fast},
    {"translated, long interrupts inside blocks", ProgramMix::Translated, 0, false, 0, false, Interrupts::Long},
    {"any, long interrupts inside blocks", ProgramMix::Any, 0, false, 0, false, Interrupts::Long},
};

// The vector of the scheduled interrupts and its service routine.
constexpr TWord g_vector = 0x20, g_routine = 0xF00;

// The X peripheral sets of a variant's harness: of the scheduling kind where it has interrupts.
uint32_t peripheralKind(const Variant& v) {
    return v.interrupts == Interrupts::None ? IPeripherals::KindNop : RecordingPeripherals::KindScheduling;
}

// The DSPs of a variant with interrupts queue one at seeded instruction counts: the fast vector
// changes the flags of the interrupted code (two TST), the long one jumps to a routine that
// changes them and returns (its RTI gives the SR it pushed back).
void setUpInterrupts(JitHarness& h, const Variant& v, uint64_t seed) {
    if (v.interrupts == Interrupts::None) return;
    if (v.interrupts == Interrupts::Fast)
        h.program(g_vector, {0x20000B, 0x200003});  // tst b, tst a
    else
        h.program(g_vector, {0x0BF080, g_routine});  // jsr routine
    h.program(g_routine, {0x20000B, 0x000004});      // tst b, rti
    const uint32_t gaps[] = {2, 5, 17, 60};
    h.scheduleInterrupts(seed, g_vector, gaps[seed % 4]);
}

// The SR a variant's program starts with: its mode bits, and the interrupt mask closed unless
// the variant has interrupts.
uint32_t startSr(const Variant& v) { return (v.interrupts == Interrupts::None ? 0x000300 : 0) | v.sr; }

// The random runs in full only in an optimised build without the sanitizers.
constexpr bool g_fullRuns = vq4k_test::kOptimisedBuild && !vq4k_test::kSanitizedBuild;

// One test case a variant, so that CTest spreads them over the cores and none runs long.
class JitRandomPrograms : public ::testing::TestWithParam<size_t> {};

TEST_P(JitRandomPrograms, MatchTheInterpreterAfterEveryBlock) {
    QuietLog quiet;
    // programs a variant: fewer in the unoptimised and the sanitizer builds
    const uint64_t seeds = seedCount(g_fullRuns ? 12 : 4);
    const Variant& v = g_variants[GetParam()];
    const HostFeaturesScope features(v.hideBmi);
    for (uint64_t seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE(std::string(v.name) + ", seed " + std::to_string(seed));
        const RandomProgram p = makeJitProgram(seed, 200, v.mix);
        JitHarness h(
            [&](JitSettings& s) {
                s.maxInstructionsPerBlock = v.maxInstructions;
                s.jitmemOption = v.memoryWriteCalls;
            },
            peripheralKind(v));
        setUpProgram(h, p, seed & 1);
        setUpInterrupts(h, v, seed);
        h.both([&](Bench& b) { b.dsp.setSR(startSr(v)); });
        h.modeChanged();
        if (!runProgram(h, p)) break;
        EXPECT_FALSE(h.jit().failed()) << h.jit().lastFailure();
        if (v.interrupts != Interrupts::None) {
            EXPECT_GT(h.interruptsTaken().taken().size(), 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, JitRandomPrograms, ::testing::Range<size_t>(0, std::size(g_variants)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name;
                             for (const char* c = g_variants[info.param].name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                                 else if (*c == ' ' && !name.empty() && name.back() != '_') name += '_';
                             return std::to_string(info.param) + "_" + name;
                         });

// By hand: VQ4K_JITDEBUG="<variant index> <seed> <block limit>" runs one program of a variant.
TEST(JitRandomProgram, DISABLED_OneProgram) {
    const char* v = std::getenv("VQ4K_JITDEBUG");
    if (!v) GTEST_SKIP();
    unsigned index = 0, limit = 0;
    unsigned long long seed = 1;
    std::sscanf(v, "%u %llu %u", &index, &seed, &limit);
    const Variant& variant = g_variants[index];
    const RandomProgram p = makeJitProgram(seed, 200, variant.mix);
    JitHarness h([&](JitSettings& s) { s.maxInstructionsPerBlock = limit; }, peripheralKind(variant));
    setUpProgram(h, p, seed & 1);
    setUpInterrupts(h, variant, seed);
    h.both([&](Bench& b) { b.dsp.setSR(startSr(variant)); });
    h.modeChanged();
    EXPECT_TRUE(runProgram(h, p));
}

// Programs of a run of the loop test: fewer in the unoptimised and the sanitizer builds.
constexpr uint64_t g_loopSeeds = g_fullRuns ? 500 : 100;

// in the order of the LoopProgramFeature bits
const char* const g_featureNames[] = {
    "loops",
    "nested loops",
    "shared ends",
    "ENDDO",
    "BRKcc",
    "REP",
    "IFcc",
    "mode changes in loops",
    "branches around mode changes",
    "SC",
    "subroutine calls",
    "long loops",
    "long interrupts",
    "modulo",
    "reverse carry",
    "tap loops",
    "tap chains",
    "long REPs",
    "straight loops",
};

// Loop programs shaped like the instrument's DSP code (loop_programs.h), each run by dispatch
// and sliced by cycle targets, with linked blocks and without, with interrupts between the runs,
// at scheduled instructions and from the chip's timer, ESAI and SHI, the recompiler destroyed
// after every run, the runs in child processes (loop_rig.h). VQ4K_JIT_DIFF_SEEDS sets the number of programs (a longer run by
// hand), VQ4K_JIT_DIFF_FIRST the first seed; every run that differs is listed in a few lines,
// the first three and the first crash in full.
TEST(JitLoopPrograms, MatchTheInterpreterRunByRunAndAfterTheTeardown) {
    QuietLog quiet;
    const uint64_t first = envNumber("VQ4K_JIT_DIFF_FIRST", 1);
    const uint64_t seeds = envNumber("VQ4K_JIT_DIFF_SEEDS", g_loopSeeds);
    uint64_t instructions = 0, interrupts = 0, differing = 0, crashes = 0;
    uint64_t features[std::size(g_featureNames)] = {};
    std::string list;
    std::vector<LoopProgram> programs;
    for (uint64_t seed = first; seed < first + seeds; ++seed) {
        programs.push_back(makeLoopProgram(seed));
        for (size_t f = 0; f < std::size(g_featureNames); ++f)
            if (programs.back().features & (1u << f)) ++features[f];
    }
    std::vector<LoopRunJob> jobs;
    for (const LoopProgram& p : programs)
        for (const LoopRunConfig& c : g_loopRunConfigs) jobs.push_back({&p, &c});
    // the runs in child processes on every core this test may use, a program's runs to a child
    const std::vector<LoopRunOutcome> outcomes =
        runLoopJobs(jobs, availableCores(), static_cast<uint32_t>(std::size(g_loopRunConfigs)));
    for (const LoopRunOutcome& o : outcomes) {
        instructions += o.instructions;
        interrupts += o.interrupts;
        if (o.report.empty()) continue;
        // the first three in full, and the first crash
        const bool firstCrash = o.crashed && ++crashes == 1;
        if (++differing <= 3 || firstCrash) ADD_FAILURE() << o.report;
        if (differing <= 200) list += o.summary + "\n";
    }
    std::string tally;
    for (size_t f = 0; f < std::size(g_featureNames); ++f)
        tally += std::string(f ? ", " : "") + g_featureNames[f] + " " + std::to_string(features[f]);
    std::printf("[loop programs] %llu programs from seed %llu (%s), %llu runs, %llu instructions, %llu interrupts "
                "taken, %llu runs differ\n",
                static_cast<unsigned long long>(seeds), static_cast<unsigned long long>(first), tally.c_str(),
                static_cast<unsigned long long>(jobs.size()), static_cast<unsigned long long>(instructions),
                static_cast<unsigned long long>(interrupts), static_cast<unsigned long long>(differing));
    EXPECT_EQ(differing, 0u) << list << (differing > 200 ? "(the first 200 listed)\n" : "");
}

}  // namespace jit_harness_random
