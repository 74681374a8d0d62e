// Runs to a cycle target, and the exec hook's turns (peripheral events, pending interrupts), at
// the instruction at which the interpreter's run loop has them: in DO loops whose body is one
// compiled block (a host loop), with bodies of one and of several instructions, and in straight
// code in long blocks.
// Both DSPs run the same slices (execUntil, as the machine drives the DSP) and must stop at the
// same instruction; should the recompiler run ahead, the interpreter is stepped up to its
// instruction count before the comparison of the whole state. (Words from the a56 assembler.)

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/dsp56k/jit/jit_harness.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace {
constexpr TWord g_srLF = 0x8000;

void setUpData(Bench& b) {
    for (TWord i = 0; i < Bench::Words; ++i) {
        b.mem.set(MemArea_X, i, (i * 0x9E3779u) & 0x3FFFFF);
        b.mem.set(MemArea_Y, i, (i * 0x7F4A7Cu) & 0x3FFFFF);
    }
}

// Where the interpreter stopped: inside the loop body [first, last] with its loop running.
bool inBody(const Bench& b, TWord first, TWord last) {
    const DspRegs& r = b.dsp.regs;
    return (r.sr & g_srLF) && r.la == last && r.pc >= first && r.pc <= last;
}

struct SliceResult {
    uint32_t inBody = 0;      // slices at whose end the interpreter was in the loop body
    uint64_t maxAhead = 0;    // the most instructions the recompiler ran past the interpreter
    uint64_t maxOverrun = 0;  // the most cycles the recompiler ran past a target
};

// Runs both DSPs slice by slice to the same targets; compares after every slice.
// With samePeripheralRuns, the peripherals must have run at the same instructions (a body of
// one instruction: the loop leaves at the instruction at which the interpreter runs them).
SliceResult runSlices(JitHarness& h, uint32_t slices, TWord bodyFirst, TWord bodyLast,
                      const std::function<uint64_t(uint32_t)>& length, bool samePeripheralRuns,
                      const std::function<void(Bench&)>& beforeSlice = {}) {
    SliceResult result;
    Bench& ref = h.reference();
    Bench& rec = h.recompiled();
    for (uint32_t s = 0; s < slices; ++s) {
        SCOPED_TRACE(::testing::Message() << "slice " << s);
        if (beforeSlice) h.both(beforeSlice);
        const uint64_t target = ref.dsp.cycles + length(s);
        ref.dsp.execUntil(target);
        rec.dsp.execUntil(target);
        if (rec.dsp.instructions < ref.dsp.instructions) {
            ADD_FAILURE() << "the recompiler stopped before the interpreter";
            break;
        }
        if (rec.dsp.cycles > target) result.maxOverrun = std::max(result.maxOverrun, rec.dsp.cycles - target);
        if (inBody(ref, bodyFirst, bodyLast)) ++result.inBody;
        result.maxAhead = std::max(result.maxAhead, rec.dsp.instructions - ref.dsp.instructions);
        uint32_t guard = 0;
        while (ref.dsp.instructions < rec.dsp.instructions && guard++ < 100000) ref.dsp.interpretOne();
        if (samePeripheralRuns && ref.px.nextExec != rec.px.nextExec) {
            ADD_FAILURE() << "the peripheral runs came at other instructions: next at " << ref.px.nextExec
                          << " on the interpreter, " << rec.px.nextExec << " on the recompiler";
            break;
        }
        if (!h.compare(ref.dsp.regs.pc)) break;
    }
    EXPECT_FALSE(h.jit().failed()) << h.jit().lastFailure();
    return result;
}
}  // namespace

// A DO of 2,000 MACs, run in slices of 100 cycles: each run ends where the interpreter's ends.
TEST(JitCycleTargets, ARunInsideALoopOfOneInstructionEndsAtItsTarget) {
    QuietLog quiet;
    for (uint8_t link : {0, 1}) {
        SCOPED_TRACE(link ? "blocks linked" : "blocks not linked");
        JitHarness h([&](JitSettings& js) { js.linkBlocks = link; });
        // $100 MOVE #0,R0 / MOVE #0,R4 / CLR A X:(R0)+,X0 Y:(R4)+,Y0 / DO #2000 /
        // $105 MAC X0,Y0,A X:(R0)+,X0 Y:(R4)+,Y0 / MACR X0,Y0,A / JMP $100
        h.program(0x100, {0x300000, 0x340000, 0xF09813, 0x06D087, 0x000105, 0xF098D2, 0x2000D3, 0x0AF080, 0x000100});
        h.both(setUpData);
        h.setPC(0x100);
        h.modeChanged();
        const SliceResult r = runSlices(
            h, 400, 0x105, 0x105, [](uint32_t) { return 100; }, true);
        EXPECT_GT(r.inBody, 380u);
        EXPECT_EQ(r.maxAhead, 0u);
        EXPECT_LE(r.maxOverrun, 4u);
    }
}

// A body of three instructions: a run ends at the instruction at which the interpreter's ends,
// also inside a pass (the rest of that pass, and of the run that goes on from there, runs as the
// interpreter's steps).
TEST(JitCycleTargets, ARunInsideALoopOfSeveralInstructionsEndsAtTheInterpretersInstruction) {
    QuietLog quiet;
    for (TWord m : {0xFFFFFFu, 0x0007FFu}) {
        for (uint8_t link : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "M0 and M4 " << std::hex << m << (link ? ", linked" : ""));
            JitHarness h([&](JitSettings& js) { js.linkBlocks = link; });
            // $100 DO R6 / MAC X0,Y0,A X:(R0)+,X0 Y:(R4)+,Y0 / ADD X1,B X:(R1)+,X1 / MOVE A,Y:(R5)+ /
            // JMP $100
            h.program(0x100, {0x06D600, 0x000104, 0xF098D2, 0x45D968, 0x5E5D00, 0x0AF080, 0x000100});
            h.both([&](Bench& b) {
                setUpData(b);
                b.dsp.regs.r[6] = 700;
                b.dsp.regs.r[5] = 0x8000;
                b.dsp.set_m(0, m);
                b.dsp.set_m(4, m);
            });
            h.setPC(0x100);
            h.modeChanged();
            const SliceResult r = runSlices(
                h, 400, 0x102, 0x104, [](uint32_t s) { return 37 + (s * 7919) % 90; }, true);
            EXPECT_GT(r.inBody, 350u);
            EXPECT_EQ(r.maxAhead, 0u);
            EXPECT_LE(r.maxOverrun, 4u);
        }
    }
}

// An interrupt queued before every slice (a fast interrupt that records R0 and LC) is taken
// where the last run stopped: inside a loop of one MAC, at the same pass on both engines. The
// peripherals' runs (every 16,384 instructions) come at the same instructions too.
TEST(JitCycleTargets, AnInterruptPendingAtEverySliceIsTakenAtTheSamePass) {
    QuietLog quiet;
    for (uint8_t link : {0, 1}) {
        SCOPED_TRACE(link ? "blocks linked" : "blocks not linked");
        JitHarness h([&](JitSettings& js) { js.linkBlocks = link; });
        // $100 DO R6 / MAC X0,Y0,A X:(R0)+,X0 Y:(R4)+,Y0 / JMP $100;
        // the vector at $2: MOVE R0,X:(R7)+ / MOVEC LC,X:(R7)+
        h.program(0x100, {0x06D600, 0x000102, 0xF098D2, 0x0AF080, 0x000100});
        h.program(0x2, {0x605F00, 0x055F3F});
        h.both([](Bench& b) {
            setUpData(b);
            b.dsp.regs.vba = 0;
            b.dsp.regs.r[6] = 0x0FFFFF;
            b.dsp.regs.r[7] = 0xC000;
        });
        h.setPC(0x100);
        h.modeChanged();
        const SliceResult r = runSlices(
            h, 600, 0x102, 0x102, [](uint32_t s) { return 40 + (s * 104729) % 300; }, true,
            [](Bench& b) { b.dsp.queueInterrupt(DSP::VectorStackError); });
        EXPECT_GT(r.inBody, 590u);
        EXPECT_EQ(r.maxAhead, 0u);
        // the records of the interrupts, on both engines
        EXPECT_NE(h.recompiled().mem.get(MemArea_X, 0xC000 + 2 * 300), 0u);
    }
}

// Straight code in long blocks (no loop): a run ends at the instruction at which the
// interpreter's ends, inside a block too, and the next run goes on from there; an interrupt
// queued before every slice records where the last run stopped.
TEST(JitCycleTargets, ARunEndsInsideABlockWhereTheInterpretersEnds) {
    QuietLog quiet;
    for (uint8_t link : {0, 1}) {
        SCOPED_TRACE(link ? "blocks linked" : "blocks not linked");
        JitHarness h([&](JitSettings& js) { js.linkBlocks = link; });
        // $100 twelve of ADD X0,A X:(R0)+,X0 Y:(R4)+,Y0 / TFR A,B / ASL A / ADD Y0,B; JMP $100;
        // the vector at $2: MOVE R0,X:(R7)+ / MOVE B1,X:(R7)+
        std::vector<TWord> code;
        for (int i = 0; i < 12; ++i) {
            const TWord body[] = {0xF09840, 0x200009, 0x200032, 0x200058};
            code.push_back(body[i & 3]);
        }
        code.push_back(0x0AF080);
        code.push_back(0x000100);
        h.program(0x100, code);
        h.program(0x2, {0x605F00, 0x555F00});
        h.both([](Bench& b) {
            setUpData(b);
            b.dsp.regs.vba = 0;
            b.dsp.regs.r[7] = 0xC000;
        });
        h.setPC(0x100);
        h.modeChanged();
        const SliceResult r = runSlices(
            h, 600, 0x100, 0x10B, [](uint32_t s) { return 13 + (s * 104729) % 70; }, true,
            [](Bench& b) {
                if (b.dsp.cycles & 1) b.dsp.queueInterrupt(DSP::VectorStackError);
            });
        EXPECT_EQ(r.maxAhead, 0u);
        EXPECT_LE(r.maxOverrun, 4u);
    }
}

// A run that ends inside a block goes on in the next run as the interpreter's steps; when those
// steps change the mode (a mode bit of SR, at the block's end), the blocks after them must run
// in the new mode, as they do when the block runs whole. Slices of a few cycles end the runs
// inside the blocks.
TEST(JitCycleTargets, ARunThatEndsInsideABlockAfterAModeChangeGoesOnInTheNewMode) {
    QuietLog quiet;
    struct Case {
        const char* name;
        std::vector<TWord> code;
        std::function<void(Bench&)> setUp;
    };
    const Case cases[] = {
        // $100 NOP / NOP / BSET #17,SR / ADD X0,B / NOP / NOP / BCLR #17,SR / ADD X0,B /
        // JMP $100: sixteen-bit arithmetic, then 24-bit
        {"sixteen-bit arithmetic",
         {0x000000, 0x000000, 0x0AF971, 0x200048, 0x000000, 0x000000, 0x0AF951, 0x200048, 0x0AF080, 0x000100},
         [](Bench& b) {
             b.dsp.regs.b = 0x0012345678000000ll;  // $00:123456:780000
             b.dsp.regs.x = 0x00000000C0FFEEll;    // X0 = $C0FFEE
         }},
        // $100 NOP / NOP / ORI #$08,MR / MOVE B,X0 / NOP / NOP / ANDI #$F7,MR / MOVE B,X0 /
        // JMP $100: B moves to X0 scaled up, then as it is (the mode changes at the blocks' ends)
        {"scaling",
         {0x000000, 0x000000, 0x0008F8, 0x21E400, 0x000000, 0x000000, 0x00F7B8, 0x21E400, 0x0AF080, 0x000100},
         [](Bench& b) { b.dsp.regs.b = 0x0012345600000000ll; }},  // $00:123456:000000
    };
    for (const Case& c : cases) {
        for (uint8_t link : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << c.name << (link ? ", linked" : ""));
            JitHarness h([&](JitSettings& js) { js.linkBlocks = link; });
            h.program(0x100, c.code);
            h.both([&](Bench& b) {
                setUpData(b);
                c.setUp(b);
            });
            h.setPC(0x100);
            h.modeChanged();
            const TWord last = 0x100 + static_cast<TWord>(c.code.size()) - 1;
            runSlices(
                h, 300, 0x100, last, [](uint32_t s) { return 1 + (s * 7919) % 5; }, false);
        }
    }
}
