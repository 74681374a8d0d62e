// Interpreter speed in DSP instructions per second (the counter "dsp_ips") on two loops:
//   fir:    a MAC FIR inner loop, a DO loop of MACs with XY parallel moves
//   branch: a branch-heavy loop of INC, TST, Bcc, JSR, RTS and JMP
// Run: bench/dsp_interpreter_bench [--benchmark_min_time=2]

#include <benchmark/benchmark.h>

#include <initializer_list>

#include "dsp56k/core/dsp.h"
#include "dsp56k/core/memory.h"
#include "dsp56k/core/memory_validator.h"
#include "dsp56k/interpreter/handler_table.h"
#include "dsp56k/core/peripheral_interface.h"

using namespace dsp56k;

namespace {
struct Machine {
    DefaultMemoryValidator validator;
    Memory memory{validator, 0x10000};
    PeripheralsNop px, py;
    DSP dsp{memory, &px, &py};

    explicit Machine(std::initializer_list<TWord> program) {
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
    const uint64_t before = m.dsp.getInstructionCounter();
    for (auto _ : state)
        for (int i = 0; i < 1000; ++i) m.dsp.exec();
    const uint64_t executed = m.dsp.getInstructionCounter() - before;
    state.counters["dsp_ips"] = benchmark::Counter(static_cast<double>(executed), benchmark::Counter::kIsRate);
    state.counters["dsp_per_step"] = benchmark::Counter(static_cast<double>(executed) / (state.iterations() * 1000.0));
}

// $100 move #0,r0 / move #0,r4 / clr a x:(r0)+,x0 y:(r4)+,y0 / do #32,$106 /
// mac x0,y0,a x:(r0)+,x0 y:(r4)+,y0 (twice, the loop body) / macr x0,y0,a / jmp $100
void BM_FirMacDoLoop(benchmark::State& state) {
    Machine m({0x300000, 0x340000, 0xF09813, 0x062080, 0x000106, 0xF098D2, 0xF098D2, 0x2000D3, 0x0C0100});
    run(state, m);
}

// $100 inc a / tst a / bne $104 / nop / jsr $108 / jmp $100 / - / - / rts
void BM_BranchLoop(benchmark::State& state) {
    Machine m({0x000008, 0x200003, 0x052402, 0x000000, 0x0D0108, 0x0C0100, 0x000000, 0x000000, 0x00000C});
    run(state, m);
}
}  // namespace

BENCHMARK(BM_FirMacDoLoop);
BENCHMARK(BM_BranchLoop);
BENCHMARK_MAIN();
