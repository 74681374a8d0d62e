// MCU instructions per second, and the speed against the real MCU, on the compiled C
// workload of the engine tests (CRC32, sorting, recursion, 32-bit helpers, struct copies,
// switch tables, function pointers) and on routines spread over the whole flash, with the
// runner configuration's quiet-boot flag set.
//
// The execution path is chosen by switches read at program start, so the program measures
// the path its environment selects and then runs itself once more with VQ4K_SLOWEXEC=1 to
// measure the slow path (unless VQ4K_SLOWEXEC was already set).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cstdlib>
#include <map>
#include <string>
#include <memory>
#include <vector>

#include "core/h8s/diag/cpu_diagnostic_switches.h"
#include "support/h8s_fixture.h"
#include "support/program_runner.h"

using namespace mcu;

namespace {

constexpr uint32_t kStepsPerSlice = 20000;  // the runner's steps per millisecond

// The machine of a fixture program, booted once per process.
H8S2350Emulator* bootedMachine(const char* fixture) {
    static std::map<std::string, std::unique_ptr<H8S2350Emulator>> machines;
    auto& m = machines[fixture];
    if (!m) {
        std::fflush(stdout);
        m = vq4k_test::bootProgram(vq4k_test::h8sFixturePath(fixture, ".bin"));
        if (!m) std::fprintf(stderr, "cannot load the %s fixture\n", fixture);
    }
    return m.get();
}

// CPU time of this thread (what the benchmark's rates are measured against).
double threadSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Instructions per second of each program's last measurement, for the closing comparison.
std::map<std::string, double>& measuredRates() {
    static std::map<std::string, double> rates;
    return rates;
}

// Runs the program in slices of the runner's size and reports instructions per second,
// states per instruction and the speed against the real MCU (10,000,000 states a second).
void runProgram(benchmark::State& state, const char* fixture) {
    H8S2350Emulator* m = bootedMachine(fixture);
    if (!m) {
        state.SkipWithError("fixture missing");
        return;
    }
    const uint64_t startInsns = m->totalInstructions;
    const uint64_t startCycles = m->m_cycles;
    const double startTime = threadSeconds();
    for (auto _ : state) {
        m->execute(kStepsPerSlice);
        if (m->halted) {
            state.SkipWithError("the CPU halted");
            break;
        }
    }
    const double insns = static_cast<double>(m->totalInstructions - startInsns);
    const double seconds = threadSeconds() - startTime;
    if (seconds > 0) measuredRates()[fixture] = insns / seconds;
    const double states = static_cast<double>(m->m_cycles - startCycles);
    state.SetItemsProcessed(static_cast<int64_t>(insns));
    state.counters["MIPS"] = benchmark::Counter(insns / 1e6, benchmark::Counter::kIsRate);
    state.counters["states/insn"] = insns ? states / insns : 0.0;
    state.counters["x_realtime"] =
        benchmark::Counter(states / H8S2350Emulator::kMcuClockHz, benchmark::Counter::kIsRate);
    state.SetLabel(cpu_switches::settings().fastPathEnabled ? "fast path" : "slow path (VQ4K_SLOWEXEC=1)");
}

// The compiled C workload: small code, a few KB of flash.
void BM_CompiledWorkload(benchmark::State& state) { runProgram(state, "engine_bench"); }
BENCHMARK(BM_CompiledWorkload)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Routines spread over the whole flash, called in turn: the decode cache on full-size code.
void BM_CodeAcrossTheFlash(benchmark::State& state) { runProgram(state, "bench_spread"); }
BENCHMARK(BM_CodeAcrossTheFlash)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// --steps=N [program]: runs each program (or the one named) for N steps in the runner's slices and prints the
// instructions executed, nothing timed (for counting host instructions under a profiler).
int runFixedSteps(uint64_t steps, const char* only) {
    for (const char* fixture : {"engine_bench", "bench_spread"}) {
        if (only && std::strcmp(only, fixture) != 0) continue;
        H8S2350Emulator* m = bootedMachine(fixture);
        if (!m) return 1;
        const uint64_t startInsns = m->totalInstructions;
        for (uint64_t done = 0; done < steps && !m->halted; done += kStepsPerSlice)
            m->execute(static_cast<uint32_t>(std::min<uint64_t>(kStepsPerSlice, steps - done)));
        std::printf("%s: %llu instructions\n", fixture,
                    static_cast<unsigned long long>(m->totalInstructions - startInsns));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 2 || argc == 3) && std::strncmp(argv[1], "--steps=", 8) == 0)
        return runFixedSteps(std::strtoull(argv[1] + 8, nullptr, 10), argc == 3 ? argv[2] : nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto& rates = measuredRates();
    const auto small = rates.find("engine_bench"), spread = rates.find("bench_spread");
    if (small != rates.end() && spread != rates.end() && spread->second > 0)
        std::printf(
            "%s: small code %.1f M instructions/s, code across the flash %.1f M instructions/s (%.2fx slower)\n",
            cpu_switches::settings().fastPathEnabled ? "fast path" : "slow path", small->second / 1e6,
            spread->second / 1e6, small->second / spread->second);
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
