// Seeded random data-ALU programs through the interpreter and the recompiler: at least a
// million instructions on every run (fewer in unoptimised and sanitizer builds), in every
// variant of alu_fuzz.h.
//   VQ4K_ALUFUZZ=<n>       runs n times as many instructions (a longer run by hand)
//   VQ4K_ALUFUZZSEED=<s>   runs only the program of seed s, with the host listing on a mismatch
//   VQ4K_ALUFUZZBASE=<s>   the first seed (default 1)

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/dsp56k/jit/alu_fuzz.h"
#include "tests/dsp56k/jit/jit_harness.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace {
uint64_t envNumber(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 0) : fallback;
}

#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
constexpr uint64_t g_defaultInstructions = 150000;
#else
constexpr uint64_t g_defaultInstructions = 1000000;
#endif
constexpr size_t g_programLength = 64;
}  // namespace

TEST(JitAluFuzz, RandomProgramsMatchTheInterpreterInEveryMode) {
    QuietLog quiet;
    const auto& variants = aluFuzzVariants();
    AluFuzzRig rig;
    const uint64_t only = envNumber("VQ4K_ALUFUZZSEED", 0);
    if (only) {
        const AluFuzzVariant& v = variants[only % variants.size()];
        const std::string failure = rig.run(makeAluProgram(only, g_programLength, v), v, true);
        EXPECT_TRUE(failure.empty()) << failure;
        return;
    }
    const uint64_t target = g_defaultInstructions * envNumber("VQ4K_ALUFUZZ", 1);
    uint64_t failures = 0;
    for (uint64_t seed = envNumber("VQ4K_ALUFUZZBASE", 1); rig.instructionsRun() < target; ++seed) {
        const AluFuzzVariant& v = variants[seed % variants.size()];
        const std::string failure = rig.run(makeAluProgram(seed, g_programLength, v), v);
        if (failure.empty()) continue;
        ADD_FAILURE() << failure << "(reproduce with VQ4K_ALUFUZZSEED=" << seed << ")";
        if (++failures == 5) break;
    }
    std::printf("[ALUFUZZ] %llu instructions\n", static_cast<unsigned long long>(rig.instructionsRun()));
}
