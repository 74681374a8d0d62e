// Compiled C programs run to their end loop in the emulator and leave in RAM the words that
// the native build of the same source computes; and the equivalent execution settings
// (decode cache off, fused execution off, the slow path) end with identical registers,
// memory and cycle counts. Each setting is read once per process, so every mode runs in
// its own child process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/h8s_fixture.h"
#include "tests/support/child_process.h"

namespace native {
#include "../../fixtures/h8s/engine/programs.c"

using namespace mcu;
}  // namespace native

namespace {

constexpr uint64_t kMaxSteps = 20000000;

std::string taggedDigestLine(const std::string& out) {
    const size_t at = out.find("[DIGEST] ");
    if (at == std::string::npos) return "(no digest)";
    return out.substr(at, out.find('\n', at) - at);
}

vq4k_test::ProgramRun runPrograms() {
    vq4k_test::ProgramRun run;
    testing::internal::CaptureStdout();
    run.machine = vq4k_test::bootProgram(vq4k_test::h8sFixturePath("engine_programs", ".bin"));
    const auto end = vq4k_test::symbolFromListing("engine_programs", "_vq4k_end");
    if (run.machine && end) vq4k_test::runToEnd(run, *end, kMaxSteps);
    testing::internal::GetCapturedStdout();
    return run;
}

}  // namespace

TEST(EnginePrograms, ResultsMatchTheNativeBuild) {
    native::u32 expected[VQ4K_RESULT_WORDS];
    native::vq4k_programs(expected, 1);
    ASSERT_EQ(expected[1], 0xCBF43926u) << "CRC-32 check value of the native build";

    vq4k_test::ProgramRun run = runPrograms();
    ASSERT_TRUE(run.machine);
    ASSERT_TRUE(run.reachedEnd) << "PC=0x" << std::hex << run.machine->pc << " halted=" << run.machine->halted;
    H8S2350Emulator& m = *run.machine;
    const uint32_t results = m.er[0];
    ASSERT_GE(results, 0x100000u);
    ASSERT_LT(results, 0x180000u);
    static const char* const names[VQ4K_RESULT_WORDS] = {"crc32 buffer",     "crc32 check",       "insertion sort",
                                                         "quicksort sum",    "quicksort min",     "quicksort max",
                                                         "fib(17)",          "ackermann",         "gcd",
                                                         "product",          "quotients",         "remainders",
                                                         "signed quotients", "signed remainders", "constants",
                                                         "struct copies",    "struct spare",      "switch table",
                                                         "function pointers"};
    for (uint32_t i = 0; i < VQ4K_RESULT_WORDS; ++i)
        EXPECT_EQ(vq4k_test::busLong(m, results + 4 * i), expected[i])
            << "word " << i << " (" << (i < 19 && names[i] ? names[i] : "unused") << ")";
    EXPECT_GT(m.m_cycles, 2 * run.steps) << "every instruction costs at least its two states";
}

// The child of the mode comparison: runs the programs under whatever switches its
// environment holds and prints the end state.
TEST(EngineProgramsChild, RunAndPrintDigest) {
    if (!std::getenv("VQ4K_ENGINE_CHILD")) GTEST_SKIP() << "started by EnginePrograms.EquivalentModesAgree";
    vq4k_test::ProgramRun run = runPrograms();
    ASSERT_TRUE(run.reachedEnd);
    std::printf("[DIGEST] %s steps=%llu\n", vq4k_test::machineDigest(*run.machine).c_str(),
                static_cast<unsigned long long>(run.steps));
}

TEST(EnginePrograms, EquivalentModesAgree) {
    // Slow path: VQ4K_SLOWEXEC sends every instruction through the checked path. The first
    // child, with no switch, is the reference.
    const std::vector<std::string> envs = {"",          "VQ4K_DCACHE=off", "VQ4K_FUSED=off", "VQ4K_SLOWEXEC=1",
                                           "VQ4K_DCACHE=0x", "VQ4K_PERIPHBATCH=off"};
    std::vector<vq4k_test::ChildRun> children;
    for (const std::string& env : envs)
        children.push_back({"VQ4K_ENGINE_CHILD=1 " + env, "EngineProgramsChild.RunAndPrintDigest"});
    const std::vector<std::string> outputs = vq4k_test::runChildren(children);
    const std::string reference = taggedDigestLine(outputs[0]);
    ASSERT_NE(reference, "(no digest)");
    for (size_t i = 1; i < envs.size(); ++i) EXPECT_EQ(taggedDigestLine(outputs[i]), reference) << envs[i];
}
