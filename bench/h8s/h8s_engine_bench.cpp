// MCU instructions per second on the compiled C workload of the engine tests (CRC32,
// sorting, recursion, 32-bit helpers, struct copies, switch tables, function pointers),
// with the runner configuration's quiet-boot flag set.
//
// The execution path is chosen by switches read at program start, so the program measures
// the path its environment selects and then runs itself once more with VQ4K_SLOWEXEC=1 to
// measure the slow path (unless VQ4K_SLOWEXEC was already set).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/h8s/diag/cpu_diagnostic_switches.h"
#include "support/h8s_fixture.h"
#include "support/program_runner.h"

using namespace mcu;

namespace {

constexpr uint32_t kStepsPerSlice = 20000;  // the runner's steps per millisecond

H8S2350Emulator* workloadMachine() {
    static std::unique_ptr<H8S2350Emulator> m = [] {
        std::fflush(stdout);
        auto machine = vq4k_test::bootProgram(vq4k_test::h8sFixturePath("engine_bench", ".bin"));
        if (!machine) std::fprintf(stderr, "cannot load the engine_bench fixture\n");
        return machine;
    }();
    return m.get();
}

void BM_CompiledWorkload(benchmark::State& state) {
    H8S2350Emulator* m = workloadMachine();
    if (!m) {
        state.SkipWithError("fixture missing");
        return;
    }
    const uint64_t startInsns = m->totalInstructions;
    const uint64_t startCycles = m->m_cycles;
    for (auto _ : state) {
        m->execute(kStepsPerSlice);
        if (m->halted) {
            state.SkipWithError("the CPU halted");
            break;
        }
    }
    const double insns = static_cast<double>(m->totalInstructions - startInsns);
    state.SetItemsProcessed(static_cast<int64_t>(insns));
    state.counters["MIPS"] = benchmark::Counter(insns / 1e6, benchmark::Counter::kIsRate);
    state.counters["states/insn"] = insns ? static_cast<double>(m->m_cycles - startCycles) / insns : 0.0;
    state.SetLabel(cpu_switches::settings().fastPathEnabled ? "fast path" : "slow path (VQ4K_SLOWEXEC=1)");
}
BENCHMARK(BM_CompiledWorkload)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (std::getenv("VQ4K_SLOWEXEC")) return 0;
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("VQ4K_SLOWEXEC", "1", 1);
        ::execv("/proc/self/exe", argv);
        std::_Exit(127);
    }
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    return 0;
}
