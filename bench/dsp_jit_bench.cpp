// The DSP recompiler against the interpreter, and the recompiler's compile time.
//   BM_LoopInterpreted / BM_LoopRecompiled: the same DO loop of ADD/SUB/TFR with XY parallel
//     moves, DSP instructions per second ("dsp_ips")
//   BM_LoopRatio: both engines in turn on that loop, "speedup" = recompiled rate / interpreted rate
//   BM_MovesInterpreted / BM_MovesRecompiled / BM_MovesRatio: the same for a DO loop of data moves
//     (X:, Y:, L:, XY, class I, a displacement load and a BCHG on memory)
//   BM_CompileMovesBlock: the move loop's blocks rebuilt after a P write, "ns_per_block"
//   BM_MacLoopInterpreted / BM_MacLoopRecompiled / BM_MacLoopRatio: a DO loop of 200 MACs with XY
//     parallel moves (the loop body one block, run as a host loop), "dsp_ips" and "speedup"
//   BM_FirInterpreted / BM_FirRecompiled / BM_FirRatio: an 8-tap FIR (CLR with the first XY
//     load, a DO loop of seven MACs with XY parallel moves, MACR, a jump back), run as the machine
//     runs the DSP (execUntil to a cycle target, slice by slice): "dsp_ips" and "speedup"
//   BM_RepStoreRatio: REP #64 of a store of the accumulator (limited) through (R1)+, both engines
//     in turn, "speedup" as above
//   BM_CompileBlock: the loop's blocks rebuilt after a P write, "ns_per_block" and "blocks_per_iteration"
//   BM_CompileLongBlock: a 64-instruction block rebuilt after a P write, "ns_per_instruction"
// Run: bench/dsp_jit_bench [--benchmark_min_time=2]

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "dsp56k/core/dsp.h"
#include "dsp56k/core/logging.h"
#include "dsp56k/core/memory.h"
#include "dsp56k/core/memory_validator.h"
#include "dsp56k/interpreter/handler_table.h"
#include "dsp56k/jit/jit.h"
#include "dsp56k/peripherals/peripherals.h"

using namespace dsp56k;

namespace {
// $100 move #0,r0 / move #0,r4 / clr a / do #32,$109 /
// add x0,a x:(r0)+,x0 y:(r4)+,y0 / add y0,a / sub x0,a / tfr a,b (the loop body) / jmp $100
const std::initializer_list<TWord> g_loop = {0x300000, 0x340000, 0x200013, 0x062080, 0x000108, 0xF09840,
                                             0x200050, 0x200044, 0x200009, 0x0AF080, 0x000100};

// $100 move #0,r0 / r4 / r1 / r5 / r2 / r3 / do #32,$110 /
// move x:(r0)+,x0 / move x0,y:(r4)+ / move l:(r1)+,a / move a,l:(r5)+ / bchg #3,x:(r2) /
// move x:(r2+5),x1 / move x:(r0)+,x0 y:(r4)+,y0 / move a,x:(r3)+ a,y0 (the loop body) / jmp $100
const std::initializer_list<TWord> g_moveLoop = {0x300000, 0x340000, 0x310000, 0x350000, 0x320000, 0x330000,
                                                 0x062080, 0x00010F, 0x44D800, 0x4C5C00, 0x48D900, 0x485D00,
                                                 0x0B6203, 0x0212D5, 0xF09800, 0x181B00, 0x0AF080, 0x000100};
// $100 move #0,r0 / move #0,r4 / clr a x:(r0)+,x0 y:(r4)+,y0 / do #7,$105 /
// $105 mac x0,y0,a x:(r0)+,x0 y:(r4)+,y0 (the loop body) / macr x0,y0,a / jmp $100
const std::initializer_list<TWord> g_fir = {0x300000, 0x340000, 0xF09813, 0x060780,
                                            0x000105, 0xF098D2, 0x2000D3, 0x0C0100};
// A long MAC loop: $100 move #0,r0 / move #0,r4 / clr a x:(r0)+,x0 y:(r4)+,y0 / do #200,$105 /
// $105 mac x0,y0,a x:(r0)+,x0 y:(r4)+,y0 (the loop body) / macr x0,y0,a / jmp $100
const std::initializer_list<TWord> g_macLoop = {0x300000, 0x340000, 0xF09813, 0x06C880,
                                                0x000105, 0xF098D2, 0x2000D3, 0x0C0100};
// $100 move #0,r1 / rep #64 / move a,x:(r1)+ / jmp $100
const std::initializer_list<TWord> g_repStore = {0x310000, 0x0640A0, 0x565900, 0x0AF080, 0x000100};

struct Machine {
    DefaultMemoryValidator validator;
    Memory memory{validator, 0x10000};
    PeripheralsNop px, py;
    DSP dsp{memory, &px, &py};
    Jit jit{dsp};

    explicit Machine(bool recompiled, const std::initializer_list<TWord>& program = g_loop) {
        installInterpreter(dsp);
        TWord a = 0x100;
        for (TWord w : program) dsp.writePMemory(a++, w);
        for (TWord i = 0; i < 0x100; ++i) {
            memory.set(MemArea_X, i, (i * 0x9E3779u) & 0x3FFFFF);
            memory.set(MemArea_Y, i, (i * 0x7F4A7Cu) & 0x3FFFFF);
        }
        dsp.setEngine(recompiled ? DSP::Engine::Recompiler : DSP::Engine::Interpreter);
        dsp.setPC(0x100);
    }

    // Runs until at least n more DSP instructions have executed; returns the count.
    uint64_t runInstructions(uint64_t n) {
        const uint64_t before = dsp.getInstructionCounter();
        while (dsp.getInstructionCounter() - before < n) dsp.exec();
        return dsp.getInstructionCounter() - before;
    }
};

// The recompiler logs its trampolines and chains when it starts; a benchmark keeps them quiet.
struct QuietLog {
    QuietLog() {
        setLogSink([](const std::string&) {});
    }
    ~QuietLog() { setLogSink(nullptr); }
};

// VQ4K_BENCHLISTING=1 prints the host code of the blocks a benchmark compiled.
void printListings(Machine& m) {
    if (!std::getenv("VQ4K_BENCHLISTING")) return;
    m.jit.forEachBlock([](JitDspMode, const JitBlockRuntimeData& b) {
        std::printf("---- block $%06x, %u words, %llu bytes\n%s", b.info.pc, b.info.words,
                    static_cast<unsigned long long>(b.codeSize), b.hostListing.c_str());
    });
}

constexpr uint64_t g_chunk = 100000;

void runLoop(benchmark::State& state, bool recompiled, const std::initializer_list<TWord>& program = g_loop) {
    QuietLog quiet;
    Machine m(recompiled, program);
    m.jit.setCaptureListings(std::getenv("VQ4K_BENCHLISTING") != nullptr);
    m.runInstructions(g_chunk);  // compiles the blocks before timing
    printListings(m);
    uint64_t executed = 0;
    for (auto _ : state) executed += m.runInstructions(g_chunk);
    state.counters["dsp_ips"] = benchmark::Counter(static_cast<double>(executed), benchmark::Counter::kIsRate);
}

void BM_LoopInterpreted(benchmark::State& state) { runLoop(state, false); }
void BM_LoopRecompiled(benchmark::State& state) { runLoop(state, true); }

void runRatio(benchmark::State& state, const std::initializer_list<TWord>& program) {
    QuietLog quiet;
    Machine interpreted(false, program), recompiled(true, program);
    recompiled.runInstructions(g_chunk);
    interpreted.runInstructions(g_chunk);
    double interpretedSeconds = 0, recompiledSeconds = 0;
    uint64_t interpretedCount = 0, recompiledCount = 0;
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto t0 = clock::now();
        interpretedCount += interpreted.runInstructions(g_chunk);
        auto t1 = clock::now();
        recompiledCount += recompiled.runInstructions(g_chunk);
        auto t2 = clock::now();
        interpretedSeconds += std::chrono::duration<double>(t1 - t0).count();
        recompiledSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double ri = static_cast<double>(interpretedCount) / interpretedSeconds;
    const double rr = static_cast<double>(recompiledCount) / recompiledSeconds;
    state.counters["interpreted_ips"] = ri;
    state.counters["recompiled_ips"] = rr;
    state.counters["speedup"] = rr / ri;
}

// The FIR as the machine runs the DSP: execUntil to a cycle target, 100 slices of 10,000
// cycles per iteration.
constexpr uint64_t g_sliceCycles = 10000;

uint64_t runSlices(Machine& m) {
    const uint64_t before = m.dsp.getInstructionCounter();
    for (int i = 0; i < 100; ++i) m.dsp.execUntil(m.dsp.getCycles() + g_sliceCycles);
    return m.dsp.getInstructionCounter() - before;
}

void runFir(benchmark::State& state, bool recompiled) {
    QuietLog quiet;
    Machine m(recompiled, g_fir);
    m.jit.setCaptureListings(std::getenv("VQ4K_BENCHLISTING") != nullptr);
    runSlices(m);
    printListings(m);
    uint64_t executed = 0;
    for (auto _ : state) executed += runSlices(m);
    state.counters["dsp_ips"] = benchmark::Counter(static_cast<double>(executed), benchmark::Counter::kIsRate);
}

void BM_FirInterpreted(benchmark::State& state) { runFir(state, false); }
void BM_FirRecompiled(benchmark::State& state) { runFir(state, true); }

void BM_FirRatio(benchmark::State& state) {
    QuietLog quiet;
    Machine interpreted(false, g_fir), recompiled(true, g_fir);
    runSlices(interpreted);
    runSlices(recompiled);
    double interpretedSeconds = 0, recompiledSeconds = 0;
    uint64_t interpretedCount = 0, recompiledCount = 0;
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto t0 = clock::now();
        interpretedCount += runSlices(interpreted);
        auto t1 = clock::now();
        recompiledCount += runSlices(recompiled);
        auto t2 = clock::now();
        interpretedSeconds += std::chrono::duration<double>(t1 - t0).count();
        recompiledSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double ri = static_cast<double>(interpretedCount) / interpretedSeconds;
    const double rr = static_cast<double>(recompiledCount) / recompiledSeconds;
    state.counters["interpreted_ips"] = ri;
    state.counters["recompiled_ips"] = rr;
    state.counters["speedup"] = rr / ri;
}

void BM_LoopRatio(benchmark::State& state) { runRatio(state, g_loop); }
void BM_MacLoopInterpreted(benchmark::State& state) { runLoop(state, false, g_macLoop); }
void BM_MacLoopRecompiled(benchmark::State& state) { runLoop(state, true, g_macLoop); }
void BM_MacLoopRatio(benchmark::State& state) { runRatio(state, g_macLoop); }
void BM_MovesInterpreted(benchmark::State& state) { runLoop(state, false, g_moveLoop); }
void BM_MovesRecompiled(benchmark::State& state) { runLoop(state, true, g_moveLoop); }
void BM_MovesRatio(benchmark::State& state) { runRatio(state, g_moveLoop); }
void BM_RepStoreRatio(benchmark::State& state) { runRatio(state, g_repStore); }

// A word of a loop body rewritten and put back every iteration: the blocks that cover it are
// compiled again.
void compileAfterPWrite(benchmark::State& state, const std::initializer_list<TWord>& program, TWord address) {
    QuietLog quiet;
    Machine m(true, program);
    m.runInstructions(g_chunk);
    const uint64_t blocksBefore = m.jit.compiledBlocks();
    const uint64_t nsBefore = m.jit.compileNanoseconds();
    const TWord word = program.begin()[address - 0x100];
    for (auto _ : state) {
        m.dsp.writePMemory(address, 0x000000);
        m.dsp.writePMemory(address, word);
        m.runInstructions(200);
    }
    const uint64_t blocks = m.jit.compiledBlocks() - blocksBefore;
    if (blocks) {
        state.counters["ns_per_block"] = static_cast<double>(m.jit.compileNanoseconds() - nsBefore) / blocks;
        state.counters["blocks_per_iteration"] = static_cast<double>(blocks) / state.iterations();
    }
}

void BM_CompileBlock(benchmark::State& state) { compileAfterPWrite(state, g_loop, 0x105); }
void BM_CompileMovesBlock(benchmark::State& state) { compileAfterPWrite(state, g_moveLoop, 0x108); }

// One straight block of 64 instructions (ADD with an XY move, TFR, alternating), rebuilt every
// iteration: the compile time per block and per instruction of a long block.
void BM_CompileLongBlock(benchmark::State& state) {
    QuietLog quiet;
    Machine m(true);
    for (TWord i = 0; i < 64; ++i) m.dsp.writePMemory(0x200 + i, (i & 1) ? 0x200009 : 0xF09840);
    m.dsp.writePMemory(0x240, 0x0AF080);  // jmp $200
    m.dsp.writePMemory(0x241, 0x000200);
    m.dsp.setPC(0x200);
    m.runInstructions(1000);
    const uint64_t blocksBefore = m.jit.compiledBlocks();
    const uint64_t nsBefore = m.jit.compileNanoseconds();
    for (auto _ : state) {
        m.dsp.writePMemory(0x200, 0x000000);
        m.dsp.writePMemory(0x200, 0xF09840);
        m.runInstructions(65);
    }
    const uint64_t blocks = m.jit.compiledBlocks() - blocksBefore;
    if (blocks) {
        const double ns = static_cast<double>(m.jit.compileNanoseconds() - nsBefore);
        state.counters["ns_per_block"] = ns / blocks;
        state.counters["ns_per_instruction"] = ns / blocks / 64;
        state.counters["blocks_per_iteration"] = static_cast<double>(blocks) / state.iterations();
    }
}
}  // namespace

BENCHMARK(BM_LoopInterpreted);
BENCHMARK(BM_LoopRecompiled);
BENCHMARK(BM_LoopRatio);
BENCHMARK(BM_MovesInterpreted);
BENCHMARK(BM_MovesRecompiled);
BENCHMARK(BM_MovesRatio);
BENCHMARK(BM_RepStoreRatio);
BENCHMARK(BM_MacLoopInterpreted);
BENCHMARK(BM_MacLoopRecompiled);
BENCHMARK(BM_MacLoopRatio);
BENCHMARK(BM_FirInterpreted);
BENCHMARK(BM_FirRecompiled);
BENCHMARK(BM_FirRatio);
BENCHMARK(BM_CompileBlock);
BENCHMARK(BM_CompileMovesBlock);
BENCHMARK(BM_CompileLongBlock);
BENCHMARK_MAIN();
