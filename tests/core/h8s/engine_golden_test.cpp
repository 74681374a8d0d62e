// Pinned end states of long compiled workloads: registers, memory hashes, instruction count
// and the cycle counter after a fixed number of steps. The speed work on the execution
// engine (decode cache, step loop, bus paths, handlers) must leave every one of these
// unchanged; a changed cycle count means a cost moved. The digests were taken from the
// engine before that work and agree across the equivalent execution settings, which each
// run in their own child process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/h8s_fixture.h"
#include "support/program_runner.h"
#include "tests/support/child_process.h"

using namespace mcu;

namespace {

constexpr uint64_t kSteps = 3000000;

struct Workload {
    const char* fixture;
    const char* digest;
};

// The benchmark workload (the engine programs in a loop), stopped mid-run.
constexpr Workload kWorkloads[] = {
    {"engine_bench",
     "pc=0004A6 ccr=00 flags=14 exr=7F er=0000000E,00000005,00000000,00000000,00000000,00000000,0017FF4C,0017FF3C "
     "cycles=29551928 insns=3000000 ram=15AEC61C111E483D onchip=2A10490D6448FE83 ext=50F07B4F109D0383"},
    // Routines spread over the whole flash (the decode cache on full-size code).
    {"bench_spread",
     "pc=0B9010 ccr=00 flags=18 exr=7F er=00000000,A7A7A7A2,00000004,0000A7D0,00000000,00000000,00000000,0017FFFC "
     "cycles=39493151 insns=3000000 ram=8352FC427313423D onchip=2A10490D6448FE83 ext=50F07B4F109D0383"},
};

std::string digestLine(const std::string& out) {
    const size_t at = out.find("[DIGEST] ");
    if (at == std::string::npos) return "(no digest)";
    const size_t start = at + 9;
    return out.substr(start, out.find('\n', start) - start);
}

}  // namespace

TEST(EngineGoldenChild, RunAndPrintDigest) {
    if (!std::getenv("VQ4K_GOLDEN_CHILD")) GTEST_SKIP() << "started by EngineGolden.PinnedEndState";
    testing::internal::CaptureStdout();
    auto m = vq4k_test::bootProgram(vq4k_test::h8sFixturePath(std::getenv("VQ4K_GOLDEN_CHILD"), ".bin"));
    if (m) m->execute(kSteps);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(m);
    ASSERT_FALSE(m->halted);
    std::printf("[DIGEST] %s\n", vq4k_test::machineDigest(*m).c_str());
}

TEST(EngineGolden, PinnedEndState) {
    struct Run {
        const Workload* workload;
        const char* env;
    };
    std::vector<Run> runs;
    std::vector<vq4k_test::ChildRun> children;
    for (const Workload& w : kWorkloads)
        for (const char* env : {"", "VQ4K_SLOWEXEC=1", "VQ4K_PERIPHBATCH=off", "VQ4K_FUSED=off"}) {
            runs.push_back({&w, env});
            children.push_back({std::string("VQ4K_GOLDEN_CHILD=") + w.fixture + " " + env,
                                "EngineGoldenChild.RunAndPrintDigest"});
        }
    const std::vector<std::string> outputs = vq4k_test::runChildren(children);
    for (size_t i = 0; i < runs.size(); ++i)
        EXPECT_EQ(digestLine(outputs[i]), runs[i].workload->digest)
            << runs[i].workload->fixture << " with " << (*runs[i].env ? runs[i].env : "default settings");
}
