// DO-loop bodies compiled as host loops (the block of the body jumps back to its own head with
// the registers still in host registers, or brings them back there first): programs with DO
// loops, nested loops, loops whose bodies use more registers than the host has for the cache,
// run block by block against the interpreter, with and without an iteration limit per block
// run and with and without the peephole passes. The harness compares the instruction and cycle
// counters too: a host loop counts its passes in a host register unless its body needs the
// counters on the way. A MAC loop over a modulo delay line runs at the end of X memory.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <asmjit/x86.h>

#include "tests/dsp56k/jit/jit_harness.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace {
struct Settings {
    const char* name;
    uint32_t maxDoIterations;
    uint8_t peephole;
};

const Settings g_settings[] = {
    {"plain", 0, 1},
    {"at most 4 iterations per run of the block", 4, 1},
    {"without the peephole passes", 0, 0},
};

// Steps until the recompiled DSP reaches a STOP word or the dispatches are used up.
void runToStop(JitHarness& h, uint32_t dispatches) {
    for (uint32_t i = 0; i < dispatches; ++i) {
        if (h.recompiled().dsp.memory.get(MemArea_P, h.recompiled().dsp.regs.pc) == 0x000087) return;
        if (!h.step()) return;
    }
}

void setUpLowData(Bench& b) {
    for (TWord i = 0; i < 0x100; ++i) {
        b.mem.set(MemArea_X, i, (i * 0x9E3779u) & 0x3FFFFF);
        b.mem.set(MemArea_Y, i, (i * 0x7F4A7Cu) & 0x3FFFFF);
    }
}
}  // namespace

TEST(JitHostLoops, FixtureProgramsMatchTheInterpreter) {
    QuietLog quiet;
    for (const char* fixture : {"interp_loops", "interp_fir", "interp_loop_ends", "jit_runtime"}) {
        for (const Settings& s : g_settings) {
            SCOPED_TRACE(std::string(fixture) + ", " + s.name);
            JitHarness h([&](JitSettings& js) {
                js.maxDoIterations = s.maxDoIterations;
                js.peepholePasses = s.peephole;
            });
            ASSERT_TRUE(h.loadLod(dspFixturePath(fixture)));
            h.setPC(0x100);
            runToStop(h, 20000);
            EXPECT_EQ(h.recompiled().dsp.memory.get(MemArea_P, h.recompiled().dsp.regs.pc), 0x000087u)
                << "STOP not reached";
            EXPECT_FALSE(h.jit().failed()) << h.jit().lastFailure();
        }
    }
}

TEST(JitHostLoops, LoopBodiesMatchTheInterpreter) {
    QuietLog quiet;
    const std::vector<std::vector<TWord>> programs = {
        // move #0,r0 / move #0,r4 / clr a x:(r0)+,x0 y:(r4)+,y0 / do #7,$105 /
        // mac x0,y0,a x:(r0)+,x0 y:(r4)+,y0 / macr x0,y0,a / jmp $100
        {0x300000, 0x340000, 0xF09813, 0x060780, 0x000105, 0xF098D2, 0x2000D3, 0x0C0100},
        // move #0,r0 / move #0,r4 / clr a / do #32,$109 / add x0,a x:(r0)+,x0 y:(r4)+,y0 / add y0,a /
        // sub x0,a / tfr a,b / jmp $100
        {0x300000, 0x340000, 0x200013, 0x062080, 0x000108, 0xF09840, 0x200050, 0x200044, 0x200009, 0x0AF080, 0x000100},
        // r0-r5 as pointers, a DO loop of X:, Y:, L: moves, a BCHG on memory, a displacement load
        // and XY moves (more registers than the host keeps in its cache registers)
        {0x300000, 0x340000, 0x310000, 0x350000, 0x320000, 0x330000, 0x062080, 0x00010F, 0x44D800, 0x4C5C00, 0x48D900,
         0x485D00, 0x0B6203, 0x0212D5, 0xF09800, 0x181B00, 0x0AF080, 0x000100},
        // one pass (do #1), then two passes (do #2) of a MAC body, then a JMP back
        {0x300000, 0x340000, 0x060180, 0x000104, 0xF098D2, 0x060280, 0x000107, 0xF098D2, 0x0AF080, 0x000100},
        // a body that reads a peripheral (the counters are brought up to date inside the body
        // instead of once after the loop): do #6 / mac x0,y0,a x:(r0)+,x0 y:(r4)+,y0 /
        // movep x:$ffffc0,x1 / jmp $100
        {0x300000, 0x340000, 0x060680, 0x000105, 0xF098D2, 0x084500, 0x0AF080, 0x000100},
        // the block after a finished loop reads SR before it writes a condition code (the loop
        // computes them before it jumps there; program 0's MACR writes them first):
        // do #5 / mac x0,y0,a x:(r0)+,x0 y:(r4)+,y0 / movec sr,x1 / jmp $100
        {0x300000, 0x340000, 0x060580, 0x000104, 0xF098D2, 0x0445B9, 0x0AF080, 0x000100},
        // the loop body entered again after its loop has finished, with LF clear (no loop end
        // there any more): do #3,$104 / mac x0,y0,a x:(r0)+,x0 y:(r4)+,y0 / jmp $104
        {0x300000, 0x340000, 0x060380, 0x000104, 0xF098D2, 0x0C0104},
        // the same with a two-instruction body whose first instruction clears a condition code
        // and a two-word instruction in it: do #4,$106 / andi #$fe,ccr / move x:$10,x1 /
        // mac x0,y0,a x:(r0)+,x0 y:(r4)+,y0 / jmp $104
        {0x300000, 0x340000, 0x060480, 0x000106, 0x00FEB9, 0x45F000, 0x000010, 0xF098D2, 0x0C0104},
        // two loops that end at one address, the inner body one MAC (its passes counted from
        // LC, the outer loop's end checked when it finishes): do #3,$106 / do #4,$106 /
        // mac x0,y0,a x:(r0)+,x0 y:(r4)+,y0 / jmp $100
        {0x300000, 0x340000, 0x060380, 0x000106, 0x060480, 0x000106, 0xF098D2, 0x0C0100},
    };
    for (size_t p = 0; p < programs.size(); ++p) {
        for (const Settings& s : g_settings) {
            SCOPED_TRACE("program " + std::to_string(p) + ", " + s.name);
            JitHarness h([&](JitSettings& js) {
                js.maxDoIterations = s.maxDoIterations;
                js.peepholePasses = s.peephole;
            });
            h.program(0x100, programs[p]);
            h.both(setUpLowData);
            h.setPC(0x100);
            bool ok = true;
            for (uint32_t i = 0; i < 300 && ok; ++i) ok = h.step();
            EXPECT_FALSE(h.jit().failed()) << h.jit().lastFailure();
        }
    }
}

// The MAC loop of a FIR section over a modulo delay line: the loop's X loads need no test
// where the buffer lies inside X memory, and where it does not (or R0 starts outside its
// buffer, or M0 has bits above its low 16), the loop runs the tested way; the delay line wraps
// inside the loop or on its first pass.
TEST(JitHostLoops, ModuloMacLoopsMatchTheInterpreterNearTheEndOfXMemory) {
    QuietLog quiet;
    struct Case {
        const char* name;
        int32_t r0;  // from the end of X memory when negative
        TWord m0;
        uint32_t passes;
    };
    const Case cases[] = {
        {"the buffer in the middle, wrapping inside the loop", 0x464, 451, 451},
        {"the buffer's top the last word of X memory", -10, 0x3FF, 1000},
        {"the buffer in the last block, its top below the end", -212, 451, 700},
        {"R0 outside its buffer, above the top", 0x400 + 480, 451, 600},
        {"R0 past the end of X memory", 5, 451, 300},
        {"the buffer's block past the end of X memory", -100, 0x1FFF, 300},
        {"M0 with bits above its low 16", 0x464, 0x0101C3, 500},
    };
    for (const Case& c : cases) {
        for (const Settings& s : g_settings) {
            SCOPED_TRACE(std::string(c.name) + ", " + s.name);
            JitHarness h([&](JitSettings& js) {
                js.maxDoIterations = s.maxDoIterations;
                js.peepholePasses = s.peephole;
            });
            const TWord size = h.recompiled().dsp.memory.size(MemArea_X);
            const TWord r0 = (c.r0 < 0 ? size + c.r0 : static_cast<TWord>(c.r0)) & 0xFFFFFF;
            // move #>m0,x0 / movec x0,m0 / nop / move #r0,r0 / move #$40,r4 / nop /
            // clr b x:(r0)+,x1 y:(r4)+,y0 / do #passes,$10c / mac x1,y0,b x:(r0)+,x1 y:(r4)+,y0 /
            // macr x1,y0,b (r0)- / stop
            const TWord doWord = 0x060080 | ((c.passes & 0xFF) << 8) | ((c.passes >> 8) & 0xF);
            h.program(0x100, {0x44F400, c.m0, 0x04C4A0, 0x000000, 0x60F400, r0, 0x64F400, 0x000040, 0x000000,
                              0xF4981B, doWord, 0x00010C, 0xF498EA, 0x2050EB, 0x000087});
            h.both([&](Bench& b) {
                for (TWord i = 0; i < size; ++i) b.mem.set(MemArea_X, i, (i * 0x9E3779u >> 4) & 0xFFFFFF);
                for (TWord i = 0; i < 0x800; ++i) b.mem.set(MemArea_Y, i, (i * 0x7F4A7Cu >> 4) & 0xFFFFFF);
            });
            h.setPC(0x100);
            runToStop(h, 100000);
            EXPECT_EQ(h.recompiled().dsp.regs.pc, 0x10Eu);
            EXPECT_FALSE(h.jit().failed()) << h.jit().lastFailure();
        }
    }
}

namespace {
// Calls the execUntilCycles trampoline the way a Windows x64 caller would, with xmm6 and xmm7
// holding the values of values[0..3]; stores what they hold after the call back into values.
// Arguments (System V): rdi the trampoline, rsi the DSP, rdx the cycle target, rcx values.
using CallerFunc = void (*)(const void* trampoline, DSP* dsp, uint64_t target, uint64_t* values);

CallerFunc makeCaller(asmjit::JitRuntime& rt) {
    namespace x86 = asmjit::x86;
    asmjit::CodeHolder code;
    code.init(rt.environment());
    x86::Assembler a(&code);
    a.push(x86::rbx);
    a.sub(x86::rsp, 32);  // shadow space; rsp is 16-byte aligned at the call
    a.mov(x86::rbx, x86::rcx);
    a.movdqu(x86::xmm6, x86::xmmword_ptr(x86::rbx));
    a.movdqu(x86::xmm7, x86::xmmword_ptr(x86::rbx, 16));
    a.mov(x86::rax, x86::rdi);
    a.mov(x86::rcx, x86::rsi);
    a.call(x86::rax);
    a.movdqu(x86::xmmword_ptr(x86::rbx), x86::xmm6);
    a.movdqu(x86::xmmword_ptr(x86::rbx, 16), x86::xmm7);
    a.add(x86::rsp, 32);
    a.pop(x86::rbx);
    a.ret();
    CallerFunc f = nullptr;
    if (rt.add(&f, &code) != asmjit::kErrorOk) return nullptr;
    return f;
}
}  // namespace

TEST(JitHostLoops, TheTrampolineGivesXmm6AndXmm7BackToItsCaller) {
    QuietLog quiet;
    JitHarness h;
    // the MAC loop of the first program above: its loop block counts passes in xmm6
    h.program(0x100, {0x300000, 0x340000, 0xF09813, 0x060780, 0x000105, 0xF098D2, 0x2000D3, 0x0C0100});
    h.both(setUpLowData);
    h.setPC(0x100);
    asmjit::JitRuntime rt;
    const CallerFunc call = makeCaller(rt);
    ASSERT_NE(call, nullptr);
    DSP& dsp = h.recompiled().dsp;
    const void* trampoline = reinterpret_cast<const void*>(h.jit().trampolines().execUntilCyclesFunc());
    ASSERT_NE(trampoline, nullptr);
    const uint64_t expected[4] = {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull, 0x1111222233334444ull,
                                  0x5555666677778888ull};
    for (int run = 0; run < 3; ++run) {
        uint64_t values[4] = {expected[0], expected[1], expected[2], expected[3]};
        const uint64_t before = dsp.getInstructionCounter();
        call(trampoline, &dsp, dsp.getCycles() + 2000, values);
        EXPECT_GT(dsp.getInstructionCounter(), before);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(values[i], expected[i]) << "run " << run << ", word " << i;
    }
    EXPECT_FALSE(h.jit().failed()) << h.jit().lastFailure();
}

// Single X: and Y: moves through linear registers, the loop's entry testing that every address
// of the run lies in memory: with the registers inside, walking below 0, walking past the end
// of memory, an (Rn+Nn) that reads past it, a body compiled while a register is outside, and
// one that writes the offset register it steps by.
TEST(JitHostLoops, AddressesTestedAtTheEntryMatchTheInterpreter) {
    QuietLog quiet;
    for (const Settings& s : g_settings) {
        SCOPED_TRACE(s.name);
        JitHarness h([&](JitSettings& js) {
            js.maxDoIterations = s.maxDoIterations;
            js.peepholePasses = s.peephole;
        });
        ASSERT_TRUE(h.loadLod(dspFixturePath("jit_loop_addresses")));
        for (Bench* b : {&h.reference(), &h.recompiled()}) {
            setUpLowData(*b);
            for (TWord i = 0; i < 0x100; ++i) {
                b->mem.set(MemArea_X, Bench::Words - 0x100 + i, (i * 0x3C6EF3u) & 0xFFFFFF);
                b->mem.set(MemArea_Y, Bench::Words - 0x100 + i, (i * 0x1B873Bu) & 0xFFFFFF);
            }
        }
        h.setPC(0x100);
        runToStop(h, 20000);
        EXPECT_EQ(h.recompiled().dsp.memory.get(MemArea_P, h.recompiled().dsp.regs.pc), 0x000087u) << "STOP not reached";
        EXPECT_FALSE(h.jit().failed()) << h.jit().lastFailure();
    }
}
