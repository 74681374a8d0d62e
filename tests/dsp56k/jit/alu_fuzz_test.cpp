// Seeded random data-ALU programs through the interpreter and the recompiler: at least a
// million instructions on every run (fewer in unoptimised builds, fewer still under the
// sanitizers), in every variant of alu_fuzz.h.
//   VQ4K_ALUFUZZ=<n>       runs n times as many instructions (a longer run by hand)
//   VQ4K_ALUFUZZSEED=<s>   runs only the program of seed s, with the host listing on a mismatch
//   VQ4K_ALUFUZZBASE=<s>   the first seed (default 1)

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "support/build_kind.h"
#include "tests/dsp56k/jit/alu_fuzz.h"
#include "tests/dsp56k/jit/env_numbers.h"
#include "tests/dsp56k/jit/jit_harness.h"
#include "tests/dsp56k/jit/move_encodings.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace {
// (under the sanitizers every instruction still runs hundreds of times)
constexpr uint64_t g_defaultInstructions = vq4k_test::kSanitizedBuild   ? 40000
                                           : vq4k_test::kOptimisedBuild ? 1000000
                                                                        : 150000;
constexpr size_t g_programLength = 64;

// The data-ALU instruction of every word of a program (the ALU part of a parallel word), and
// the REP #n DIV units.
uint64_t countInstructions(const OpcodeMatcher& matcher, const AluProgram& p, std::vector<uint64_t>& seen,
                           uint64_t& repDivs) {
    uint64_t units = 0;
    for (size_t i = 0; i + 1 < p.words.size(); ++units) {
        const TWord op = p.words[i];
        Instruction first = InstructionNone, second = InstructionNone;
        if (!decodeForResolver(matcher, op, first, second)) {
            ++i;
            continue;
        }
        if (first == Rep_xxx) {
            ++repDivs;
            i += 2;
            continue;
        }
        const Instruction alu = second != InstructionNone ? second : first;
        if (alu >= 0 && alu < InstructionCount) ++seen[alu];
        i += std::max<uint32_t>(1, matcher.getOpWordCount(op));
    }
    return units;
}
}  // namespace

// The run in shards, each a test case of its own, so that CTest spreads them over the cores and
// none runs long: shard k takes the seeds k, k + shards, ... from the first seed on, until its
// part of the instructions has run, and every data-ALU instruction, and REP #n DIV as a unit,
// runs in every shard.
constexpr uint64_t g_shards = 4;
class JitAluFuzzRun : public ::testing::TestWithParam<uint64_t> {};

TEST_P(JitAluFuzzRun, RandomProgramsMatchTheInterpreterInEveryMode) {
    QuietLog quiet;
    const auto& variants = aluFuzzVariants();
    AluFuzzRig rig;
    const uint64_t only = envNumber("VQ4K_ALUFUZZSEED", 0);
    if (only) {
        if (GetParam() != 0) GTEST_SKIP() << "VQ4K_ALUFUZZSEED runs in the first shard";
        const AluFuzzVariant& v = variants[only % variants.size()];
        const std::string failure = rig.run(makeAluProgram(only, g_programLength, v), v, true);
        EXPECT_TRUE(failure.empty()) << failure;
        return;
    }
    const uint64_t target = g_defaultInstructions * envNumber("VQ4K_ALUFUZZ", 1) / g_shards;
    uint64_t failures = 0;
    std::vector<uint64_t> seen(InstructionCount, 0);
    uint64_t repDivs = 0;
    const OpcodeMatcher matcher;
    uint64_t units = 0;  // instructions of the programs (a REP with its DIV counts once)
    for (uint64_t seed = envNumber("VQ4K_ALUFUZZBASE", 1) + GetParam(); units < target; seed += g_shards) {
        const AluFuzzVariant& v = variants[seed % variants.size()];
        const AluProgram p = makeAluProgram(seed, g_programLength, v);
        units += countInstructions(matcher, p, seen, repDivs);
        const std::string failure = rig.run(p, v);
        if (failure.empty()) continue;
        ADD_FAILURE() << failure << "(reproduce with VQ4K_ALUFUZZSEED=" << seed << ")";
        if (++failures == 5) break;
    }
    std::printf("[ALUFUZZ] shard %llu of %llu: %llu program instructions, %llu executed (with the repeats of REP)\n",
                static_cast<unsigned long long>(GetParam() + 1), static_cast<unsigned long long>(g_shards),
                static_cast<unsigned long long>(units), static_cast<unsigned long long>(rig.instructionsRun()));
    // every data-ALU instruction ran, and REP #n DIV as a unit (in all shards together, at
    // least four times as often)
    for (Instruction i : aluInstructions()) EXPECT_GE(seen[i], 25u) << getInstructionName(i);
    EXPECT_GE(repDivs, 25u);
}

INSTANTIATE_TEST_SUITE_P(Shards, JitAluFuzzRun, ::testing::Range<uint64_t>(0, g_shards));

// A modifier whose low word is 0x8000 or 0xC000 has an empty block mask and addresses with
// reverse carry. Blocks without a mode word choose the class at run time, from Mn loaded by
// the block itself: every post-update form, with and without BMI, one block or one per word.
TEST(JitAluFuzz, RuntimeClassOfEmptyMultipleWrapAroundMaskIsReverseCarry) {
    QuietLog quiet;
    using namespace enc;
    AluFuzzRig rig;
    const AluFuzzVariant variants[] = {
        {"without a mode word", 0, 0, false, true},
        {"without a mode word, without BMI", 0, 0, true, true},
        {"without a mode word, one instruction per block", 0, 1, false, true},
    };
    for (const AluFuzzVariant& v : variants)
        for (TWord m : {0x008000u, 0x00C000u, 0xFF8000u, 0x000000u, 0x008003u})
            for (uint32_t mode : {PostMinusN, PostPlusN, PostMinus, PostPlus}) {
                AluProgram p;
                p.words = {movecReg(Load, X0, movecM(2)), moveEa(X, Load, ea(mode, 2), X1),
                           moveEa(X, Load, ea(mode, 2), Y1), 0x000087};
                p.x = makeReg48(0x000000, m);
                for (int i = 0; i < 8; ++i) {
                    p.r[i] = 0x0A5;
                    p.n[i] = 0x014;
                }
                const std::string failure = rig.run(p, v);
                EXPECT_TRUE(failure.empty()) << "M2=" << std::hex << m << " mode " << mode << "\n" << failure;
            }
}
