// A program of the kind the instrument runs, on the 56362's ESAI with the board's clocking, by
// the interpreter and by the recompiler in the same slices of cycles (execUntil, as the machine
// drives the DSP): most of its time in MAC loops with parallel XY moves over modulo delay lines,
// a loop body of three instructions, a reverse-carry walk in nested loops that an ENDDO leaves,
// and a wait for the transmit interrupt, whose routine sends the results and makes the next
// input sample. With one instruction per block (a one-instruction loop body is still a host
// loop) both engines take every interrupt and peripheral event at the same instruction, and so
// stop at the same state after every slice; with whole blocks, the frames sent are the same.
// (Words from the a56 assembler.)

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp56k/core/dsp.h"
#include "dsp56k/core/memory.h"
#include "dsp56k/core/memory_validator.h"
#include "dsp56k/interpreter/handler_table.h"
#include "dsp56k/jit/jit.h"
#include "dsp56k/peripherals/peripherals_56362.h"
#include "tests/dsp56k/jit/esai_dsp.h"
#include "tests/dsp56k/jit/jit_harness.h"

using namespace dsp56k;

namespace {
struct Run {
    TWord at;
    std::vector<TWord> words;
};

// line A: X:$1000, 256 words (M0 = 255), FIR taps at Y:$0; line B: X:$1200, 96 words (M1 = 95),
// taps at Y:$200; the reverse-carry table: X:$1400 (M2 = 0, N2 = 8); X:$30 the input sample,
// X:$31 bit 0 a new sample, X:$32 and X:$33 the results sent, X:$34 the interrupts taken,
// X:$35 the walk's result, X:$40 a word the host writes between two slices (added to the
// second result sent, as the machine's link hands the DSP words from outside)
const std::vector<Run> g_program = {{0x0000,
                                     {
                                         0x0AF080,  // jmp start
                                         0x000100,
                                     }},
                                    {0x0038,
                                     {
                                         0x0BF080,  // jsr txint
                                         0x000163,
                                     }},
                                    {0x0100,
                                     {
                                         0x08F4BD,  // movep #$000020,x:$fffd
                                         0x000020,
                                         0x63F400,  // move #$ffffb4,r3
                                         0xFFFFB4,
                                         0x65F400,  // move #$ffffb6,r5
                                         0xFFFFB6,
                                         0x66F400,  // move #$ffffbf,r6
                                         0xFFFFBF,
                                         0x67F400,  // move #$ffffbe,r7
                                         0xFFFFBE,
                                         0x200013,  // clr a
                                         0x546300,  // move a1,x:(r3)
                                         0x44F400,  // move #$000200,x0
                                         0x000200,
                                         0x446500,  // move x0,x:(r5)
                                         0x44F400,  // move #$000fff,x0
                                         0x000FFF,
                                         0x446600,  // move x0,x:(r6)
                                         0x446700,  // move x0,x:(r7)
                                         0x567000,  // move a,x:$31
                                         0x000031,
                                         0x567000,  // move a,x:$34
                                         0x000034,
                                         0x567000,  // move a,x:$30
                                         0x000030,
                                         0x60F400,  // move #$1000,r0
                                         0x001000,
                                         0x607000,  // move r0,x:$20
                                         0x000020,
                                         0x61F400,  // move #$1200,r1
                                         0x001200,
                                         0x617000,  // move r1,x:$21
                                         0x000021,
                                         0x05FFA0,  // movec #255,m0
                                         0x055FA1,  // movec #95,m1
                                         0x0500A2,  // movec #0,m2
                                         0x62F400,  // move #$1400,r2
                                         0x001400,
                                         0x3A0800,  // move #8,n2
                                         0x76F400,  // move #$003217,n6
                                         0x003217,
                                         0x00FCB8,  // andi #$fc,mr
                                         0x64F400,  // move #$ffffb5,r4
                                         0xFFFFB5,
                                         0x44F400,  // move #$400003,x0
                                         0x400003,
                                         0x446400,  // move x0,x:(r4)
                                         0x0A3180,  // jclr #0,x:$31,main
                                         0x00012F,
                                         0x0A7000,  // bclr #0,x:$31
                                         0x000031,
                                         0x60F000,  // move x:$20,r0
                                         0x000020,
                                         0x44F000,  // move x:$30,x0
                                         0x000030,
                                         0x445800,  // move x0,x:(r0)+
                                         0x340000,  // move #0,r4
                                         0xF09813,  // clr a x:(r0)+,x0 y:(r4)+,y0
                                         0x06FF80,  // do #255,s1end
                                         0x00013C,
                                         0xF098D2,  // mac x0,y0,a x:(r0)+,x0 y:(r4)+,y0
                                         0x2050D3,  // macr x0,y0,a (r0)-
                                         0x607000,  // move r0,x:$20
                                         0x000020,
                                         0x567000,  // move a,x:$32
                                         0x000032,
                                         0x61F000,  // move x:$21,r1
                                         0x000021,
                                         0x565900,  // move a,x:(r1)+
                                         0x65F400,  // move #$200,r5
                                         0x000200,
                                         0x20001B,  // clr b
                                         0x066080,  // do #96,s2end
                                         0x00014C,
                                         0xF5B900,  // move x:(r1)+,x1 y:(r5)+,y1
                                         0x2000FA,  // mac x1,y1,b
                                         0x200001,  // tfr b,a
                                         0x577000,  // move b,x:$33
                                         0x000033,
                                         0x617000,  // move r1,x:$21
                                         0x000021,
                                         0x20001B,  // clr b
                                         0x060480,  // do #4,s3out
                                         0x00015E,
                                         0x061080,  // do #16,s3in
                                         0x00015D,
                                         0x44CA00,  // move x:(r2)+n2,x0
                                         0x200048,  // add x0,b
                                         0x0AF0A3,  // jpl s3keep
                                         0x00015D,
                                         0x00008C,  // enddo
                                         0x0AF080,  // jmp s3in
                                         0x00015E,
                                         0x000000,  // s3keep nop
                                         0x20002A,  // s3in asr b
                                         0x577000,  // move b,x:$35
                                         0x000035,
                                         0x0AF080,  // jmp main
                                         0x00012F,
                                         0x66F000,  // move x:$32,r6
                                         0x000032,
                                         0x667000,  // move r6,x:$ffffa0
                                         0xFFFFA0,
                                         0x67F000,  // move x:$33,r7
                                         0x000033,
                                         0x77F000,  // move x:$40,n7
                                         0x000040,
                                         0x044F17,  // lua (r7)+n7,r7
                                         0x677000,  // move r7,x:$ffffa1
                                         0xFFFFA1,
                                         0x66F000,  // move x:$30,r6
                                         0x000030,
                                         0x044E16,  // lua (r6)+n6,r6
                                         0x667000,  // move r6,x:$30
                                         0x000030,
                                         0x0A7020,  // heavy.asm: line 87: warning: r7 just loaded (tok=EOL)
                                         0x000031,
                                         0x67F000,  // move x:$34,r7
                                         0x000034,
                                         0x205F00,  // move (r7)+
                                         0x677000,  // move r7,x:$34
                                         0x000034,
                                         0x000004,  // rti
                                     }}};

struct LoopProgramDsp : test::EsaiDsp {
    LoopProgramDsp(bool recompiled, uint32_t instructionsPerBlock, uint8_t linkBlocks)
        : test::EsaiDsp(recompiled, [&](Jit& j) {
              // as the machine's DSP link has them
              j.applyEnvironmentSwitches();
              j.settings().dynamicPeripheralAccess = 1;
              j.settings().maxInstructionsPerBlock = instructionsPerBlock;
              j.settings().linkBlocks = linkBlocks;
          }) {
        for (const Run& r : g_program)
            for (size_t i = 0; i < r.words.size(); ++i) dsp.writePMemory(r.at + static_cast<TWord>(i), r.words[i]);
        for (TWord i = 0; i < 0x200; ++i) memory.set(MemArea_Y, i, ((i * 0x2F1A3u) & 0x0FFFFF) ^ 0x040000);
        for (TWord i = 0; i < 0x60; ++i) memory.set(MemArea_Y, 0x200 + i, ((i * 0x51B7u + 0x300) & 0x1FFFFF));
        for (TWord i = 0; i < 16; ++i)
            memory.set(MemArea_X, 0x1400 + i, ((i * 0x5A5A5Bu) & g_mask24) | (i & 4 ? 0x800000 : 0));
        dsp.setPC(0);
    }
};

// Slice s of a run: the word the program reads at X:$40 set, and both engines run to the next
// target, 150 to 549 cycles on.
void runSlice(LoopProgramDsp& ref, LoopProgramDsp& rec, uint32_t s, uint64_t& target) {
    target += 150 + (s * 7919) % 400;
    ref.memory.set(MemArea_X, 0x40, s);
    rec.memory.set(MemArea_X, 0x40, s);
    ref.dsp.execUntil(target);
    rec.dsp.execUntil(target);
}

void compareState(LoopProgramDsp& ref, LoopProgramDsp& rec) {
    EXPECT_EQ(test::JitHarness::invariantViolations(rec.dsp), "");
    ref.dsp.flushLazyCcr();
    rec.dsp.flushLazyCcr();
    const DspRegs& a = ref.dsp.regs;
    const DspRegs& b = rec.dsp.regs;
    EXPECT_EQ(ref.dsp.instructions, rec.dsp.instructions);
    EXPECT_EQ(ref.dsp.cycles, rec.dsp.cycles);
    EXPECT_EQ(a.pc, b.pc);
    EXPECT_EQ(a.sr, b.sr);
    EXPECT_EQ(a.a, b.a);
    EXPECT_EQ(a.b, b.b);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.lc, b.lc);
    EXPECT_EQ(a.la, b.la);
    EXPECT_EQ(a.sp, b.sp);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(a.r[i], b.r[i]) << "R" << i;
        EXPECT_EQ(a.n[i], b.n[i]) << "N" << i;
        EXPECT_EQ(a.m[i], b.m[i]) << "M" << i;
    }
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a.ss[i], b.ss[i]) << "SS" << i;
    for (EMemArea area : {MemArea_X, MemArea_Y}) {
        uint32_t shown = 0;
        for (TWord i = 0; i < 0x2000 && shown < 4; ++i)
            if (ref.memory.get(area, i) != rec.memory.get(area, i)) {
                ADD_FAILURE() << "XY"[area - 1] << ":" << std::hex << i << " differs";
                ++shown;
            }
    }
}
}  // namespace

// One instruction per block, without block links (as the machine has it): the same state after
// every slice, the same frames at the same cycles. (A linked jump goes on into the next block
// without the dispatch loop's tests, by design.)
TEST(JitLoopProgram, EveryInterruptAndSliceEndAtTheSameInstructionWithOneInstructionBlocks) {
    test::QuietLog quiet;
    LoopProgramDsp ref(false, 0, 0), rec(true, 1, 0);
    uint64_t target = 0;
    for (uint32_t s = 0; s < 1500; ++s) {
        runSlice(ref, rec, s, target);
        if (ref.dsp.instructions != rec.dsp.instructions || ref.dsp.regs.pc != rec.dsp.regs.pc) {
            ADD_FAILURE() << "slice " << s << ": the interpreter stopped at P:" << std::hex << ref.dsp.regs.pc
                          << std::dec << " after " << ref.dsp.instructions
                          << " instructions, the recompiler at P:" << std::hex << rec.dsp.regs.pc << std::dec
                          << " after " << rec.dsp.instructions;
            break;
        }
    }
    compareState(ref, rec);
    ASSERT_FALSE(rec.jit->failed()) << rec.jit->lastFailure();
    EXPECT_GT(ref.memory.get(MemArea_X, 0x34), 200u) << "interrupts taken";
    EXPECT_GT(ref.frames.size(), 100u);
    EXPECT_EQ(ref.frames, rec.frames);
}

// Whole blocks, with and without links, and one instruction per block with links: every frame
// carries the same samples.
TEST(JitLoopProgram, TheFramesCarryTheSameSamples) {
    test::QuietLog quiet;
    struct Variant {
        uint32_t instructionsPerBlock;
        uint8_t linkBlocks;
    };
    for (const Variant v : {Variant{0, 0}, Variant{0, 1}, Variant{1, 1}}) {
        SCOPED_TRACE(::testing::Message()
                     << "block limit " << v.instructionsPerBlock << ", links " << int(v.linkBlocks));
        LoopProgramDsp ref(false, 0, 0), rec(true, v.instructionsPerBlock, v.linkBlocks);
        uint64_t target = 0;
        for (uint32_t s = 0; s < 1500; ++s) {
            runSlice(ref, rec, s, target);
        }
        ASSERT_FALSE(rec.jit->failed()) << rec.jit->lastFailure();
        ASSERT_GT(ref.frames.size(), 100u);
        ASSERT_GE(rec.frames.size() + 1, ref.frames.size());
        const size_t n = std::min(ref.frames.size(), rec.frames.size());
        size_t same = 0;
        for (size_t i = 0; i < n; ++i)
            if (ref.frames[i].left == rec.frames[i].left && ref.frames[i].right == rec.frames[i].right) ++same;
        EXPECT_EQ(same, n);
    }
}
