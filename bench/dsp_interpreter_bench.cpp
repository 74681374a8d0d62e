// Interpreter speed on two loops, in one run: DSP instructions per second ("dsp_ips") and the
// ratio to real time ("x_realtime": emulated DSP cycles per second over the board's
// 101.376 MHz).
//   fir:    an 8-tap FIR, per output CLR with the first XY load, a DO loop of seven MACs with
//           XY parallel moves, MACR and a jump back
//   fir64:  the same with 64 taps, a DO loop of 32 passes over two MACs
//   branch: a branch-heavy loop of INC, TST, Bcc, JSR, RTS and JMP
// The DSP runs the way the machine drives it: execUntil to a cycle target, slice by slice.
// Run: bench/dsp_interpreter_bench [--benchmark_min_time=2] (pin it: taskset -c N ...)
// Fixed work for instruction counts: bench/dsp_interpreter_bench --fixed-slices=N
// [--fixed-loop=fir|fir64|branch] runs N slices of each loop (or of the one named) outside the
// benchmark library and prints the DSP instructions each ran; under valgrind --tool=callgrind
// --toggle-collect='*runFixedSlices*' the host instructions per DSP instruction are the
// collected count over the printed one.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dsp56k/core/dsp.h"
#include "dsp56k/core/memory.h"
#include "dsp56k/core/memory_validator.h"
#include "dsp56k/core/peripheral_interface.h"
#include "dsp56k/interpreter/handler_table.h"

using namespace dsp56k;

namespace {
constexpr double g_dspClock = 101.376e6;
constexpr uint64_t g_sliceCycles = 10000;

struct Machine {
    DefaultMemoryValidator validator;
    Memory memory{validator, 0x10000};
    PeripheralsNop px, py;
    DSP dsp{memory, &px, &py};

    explicit Machine(const std::vector<TWord>& program) {
        installInterpreter(dsp);
        TWord a = 0x100;
        for (TWord w : program) dsp.writePMemory(a++, w);
        for (TWord i = 0; i < 0x100; ++i) {
            memory.set(MemArea_X, i, (i * 0x9E3779u) & 0x3FFFFF);
            memory.set(MemArea_Y, i, (i * 0x7F4A7Cu) & 0x3FFFFF);
        }
        dsp.setPC(0x100);
    }
};

void run(benchmark::State& state, Machine& m) {
    const uint64_t instructionsBefore = m.dsp.getInstructionCounter();
    const uint64_t cyclesBefore = m.dsp.getCycles();
    for (auto _ : state)
        for (int i = 0; i < 100; ++i) m.dsp.execUntil(m.dsp.getCycles() + g_sliceCycles);
    const double instructions = static_cast<double>(m.dsp.getInstructionCounter() - instructionsBefore);
    const double cycles = static_cast<double>(m.dsp.getCycles() - cyclesBefore);
    state.counters["dsp_ips"] = benchmark::Counter(instructions, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(cycles / g_dspClock, benchmark::Counter::kIsRate);
    state.counters["cycles_per_instr"] = benchmark::Counter(cycles / instructions);
}

// $100 move #0,r0 / move #0,r4 / clr a x:(r0)+,x0 y:(r4)+,y0 / do #7,$105 /
// $105 mac x0,y0,a x:(r0)+,x0 y:(r4)+,y0 (the loop body) / macr x0,y0,a / jmp $100
const std::vector<TWord> g_fir{0x300000, 0x340000, 0xF09813, 0x060780, 0x000105, 0xF098D2, 0x2000D3, 0x0C0100};
void BM_FirMacDoLoop(benchmark::State& state) {
    Machine m(g_fir);
    run(state, m);
}

// The same filter with 64 taps, two MACs per pass of a DO loop of 32 passes:
// $100 move #0,r0 / move #0,r4 / clr a x:(r0)+,x0 y:(r4)+,y0 / do #32,$106 /
// $105 mac x0,y0,a x:(r0)+,x0 y:(r4)+,y0 (twice, the loop body) / macr x0,y0,a / jmp $100
const std::vector<TWord> g_fir64{0x300000, 0x340000, 0xF09813, 0x062080, 0x000106, 0xF098D2, 0xF098D2, 0x2000D3, 0x0C0100};
void BM_Fir64MacDoLoop(benchmark::State& state) {
    Machine m(g_fir64);
    run(state, m);
}

// $100 inc a / tst a / bne $104 / nop / jsr $108 / jmp $100 / - / - / rts
const std::vector<TWord> g_branch{0x000008, 0x200003, 0x052402, 0x000000, 0x0D0108, 0x0C0100, 0x000000, 0x000000, 0x00000C};
void BM_BranchLoop(benchmark::State& state) {
    Machine m(g_branch);
    run(state, m);
}
}  // namespace

BENCHMARK(BM_FirMacDoLoop);
BENCHMARK(BM_Fir64MacDoLoop);
BENCHMARK(BM_BranchLoop);

namespace {
[[gnu::noinline]] uint64_t runFixedSlices(Machine& m, uint64_t slices) {
    const uint64_t before = m.dsp.getInstructionCounter();
    for (uint64_t i = 0; i < slices; ++i) m.dsp.execUntil(m.dsp.getCycles() + g_sliceCycles);
    return m.dsp.getInstructionCounter() - before;
}

int runFixed(uint64_t slices, const char* only) {
    const struct {
        const char* name;
        const std::vector<TWord>& program;
    } loops[] = {{"fir", g_fir}, {"fir64", g_fir64}, {"branch", g_branch}};
    for (const auto& loop : loops) {
        if (only && std::strcmp(only, loop.name) != 0) continue;
        Machine m(loop.program);
        std::printf("%s %llu\n", loop.name, static_cast<unsigned long long>(runFixedSlices(m, slices)));
    }
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    uint64_t fixedSlices = 0;
    const char* fixedLoop = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--fixed-slices=", 15) == 0) fixedSlices = std::strtoull(argv[i] + 15, nullptr, 10);
        if (std::strncmp(argv[i], "--fixed-loop=", 13) == 0) fixedLoop = argv[i] + 13;
    }
    if (fixedSlices) return runFixed(fixedSlices, fixedLoop);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
