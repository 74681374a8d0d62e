// The bit-operation and bit-field translators case by case against the interpreter, with the
// results the DSP defines checked as well: BCHG, BCLR, BSET and BTST on memory, peripherals and
// registers (SR, A, address and modifier registers, the stack), and EXTRACT, EXTRACTU, INSERT
// and MERGE with constant and register controls, at the edges of the accumulator and in the
// sixteen-bit arithmetic mode.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp56k/core/logging.h"
#include "dsp56k/jit/jit_ops.h"
#include "tests/dsp56k/jit/jit_cases.h"
#include "tests/dsp56k/jit/move_encodings.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace jit_bits {
using namespace dsp56k::test::enc;

using Access = RecordingPeripherals::Access;

// Drives the JIT with small tables of cases: a name, the instruction words, a function that
// prepares the machine and a function that checks it. An empty check leaves only the comparison
// with the interpreter, and a trailing value, where given, is the SR the case starts from. Most
// checks read C through this helper, which takes the low byte of SR, so the order of instructions
// matters: the last bit operation decides C. One test goes around the tables and hands
// instructions straight to the translator, because the decoder would refuse their opcodes.
TWord ccrOf(const Bench& b) { return b.dsp.regs.sr & 0xFF; }
// The cases that use this load X0 with 0x400000 and put 0x400000 in A1. The sum is 0x800000 with
// A2 zero, so the extension is in use: E becomes 1 and N stays 0.
constexpr TWord g_add = 0x200040;  // add x0,a

TEST(JitBitOps, MemoryPeripheralsAndRegisters) {
    runJitCases({
        {"BSET #3,X:pp and BCLR #0,Y:qq pass their instruction to the reads",
         {bitPp(Bset, X, 4, 3), bitQq(Bclr, Y, 5, 0)},
         [](Bench& b) {
             // Short peripheral addresses count up from a base: pp 4 is 0xFFFFC4 and qq 5 is
             // 0xFFFF85.
             b.px.values[0xFFFFC4] = 0x000001;
             b.py.values[0xFFFF85] = 0x000003;
         },
         [](Bench& b) {
             // A read is logged with the instruction that caused it, a write with -1. BSET #3
             // turns 1 into 9, and the log order shows that the read comes first.
             const std::vector<Access> xlog{{'R', 0xFFFFC4, 0x000001, Bset_pp}, {'W', 0xFFFFC4, 0x000009, -1}};
             const std::vector<Access> ylog{{'R', 0xFFFF85, 0x000003, Bclr_qq}, {'W', 0xFFFF85, 0x000002, -1}};
             EXPECT_EQ(b.px.log, xlog);
             EXPECT_EQ(b.py.log, ylog);
             // C belongs to the BCLR, which found bit 0 of 3 set; the BSET before it had found bit
             // 3 clear.
             EXPECT_EQ(ccrOf(b) & SR_C, SR_C);
         }},
        {"BCHG #23,X:(R0)+ writes to the address of the read and updates R0 once",
         {bitEa(Bchg, X, ea(PostPlus, 0), 23), bitEa(Btst, X, ea(PostPlus, 0), 23)},
         [](Bench& b) {
             b.dsp.regs.r[0] = 0x20;
             // Bit 23 is set here and clear in the next word. If BCHG wrote to the already
             // incremented address, 0x20 would keep 0x800001 and BTST would find a set bit at
             // 0x21.
             b.mem.set(MemArea_X, 0x20, 0x800001);
             b.mem.set(MemArea_X, 0x21, 0x000000);
         },
         [](Bench& b) {
             EXPECT_EQ(b.mem.get(MemArea_X, 0x20), 0x000001u);
             // One increment from BCHG and one from BTST. A second update for the write half of
             // BCHG would give 0x23.
             EXPECT_EQ(b.dsp.regs.r[0], 0x22u);
             EXPECT_EQ(ccrOf(b) & SR_C, 0u);
         }},
        {"BCLR #5 through the absolute ea and through aa",
         {bitEa(Bclr, X, eaAbsolute, 5), 0x000010, bitAa(Bclr, Y, 0x10, 5), bitEa(Bset, X, eaAbsolute, 1), 0xFFFFF0},
         [](Bench& b) {
             b.mem.set(MemArea_X, 0x10, 0xFFFFFF);
             b.mem.set(MemArea_Y, 0x10, 0xFFFFFF);
         },
         [](Bench& b) {
             EXPECT_EQ(b.mem.get(MemArea_X, 0x10), 0xFFFFDFu);
             EXPECT_EQ(b.mem.get(MemArea_Y, 0x10), 0xFFFFDFu);
             // The two entries are the read and the write of BSET at 0xFFFFF0, an absolute address
             // that lands in the peripherals instead of memory.
             EXPECT_EQ(b.px.log.size(), 2u);
         }},
        {"bit operations at run-time peripheral addresses",
         {bitEa(Bset, X, ea(Indirect, 1), 1), bitEa(Btst, Y, ea(PreMinus, 1), 2)},
         [](Bench& b) {
             // The address is known only from R1 when the block runs. BTST decrements first, so it
             // reads Y:0xFFFF8F, where bit 2 of 4 is set.
             b.dsp.regs.r[1] = 0xFFFF90;
             b.py.values[0xFFFF8F] = 0x000004;
         },
         [](Bench& b) {
             EXPECT_EQ(b.px.log.size(), 2u);
             // BTST does not write back, so its peripheral sees a single access.
             EXPECT_EQ(b.py.log.size(), 1u);
             EXPECT_EQ(ccrOf(b) & SR_C, SR_C);
         }},
        {"BCLR #0,SR, BSET #0,SR, BCHG #0,SR and BSET #3,SR",
         {bitReg(Bclr, SR, 0), bitReg(Bset, SR, 0), bitReg(Bchg, SR, 0), bitReg(Bset, SR, 3)},
         {},
         [](Bench& b) { EXPECT_EQ(ccrOf(b), SR_N); }},
        {"BTST #5,SR sees the pending E of an ADD",
         {moveImm8(X0, 0x40), g_add, bitReg(Btst, SR, 5)},
         [](Bench& b) { b.dsp.regs.a = makeAcc(0, 0x400000, 0); },
         [](Bench& b) { EXPECT_EQ(ccrOf(b) & SR_C, SR_C); }},
        {"BSET #3,A with A2 not a sign extension limits A and sets L",
         {bitReg(Bset, A, 3), bitReg(Btst, B, 23)},
         [](Bench& b) {
             // A2 is 1 while A1 is positive, so reading A as a 24-bit word gives the limit
             // 0x7FFFFF. Bit 3 is already set in it, and writing it back replaces A2 and clears
             // A0.
             b.dsp.regs.a = makeAcc(0x01, 0x000000, 0x123456);
             // A2's counterpart here is a true sign extension, so BTST sees 0x800000 unlimited and
             // bit 23 sets C.
             b.dsp.regs.b = makeAcc(0xFF, 0x800000, 0);
         },
         [](Bench& b) {
             EXPECT_EQ(b.dsp.regs.a, makeAcc(0, 0x7FFFFF, 0));
             EXPECT_TRUE(b.dsp.regs.sr & SR_L);
             EXPECT_EQ(ccrOf(b) & SR_C, SR_C);
         }},
        {"address, offset, data and modifier registers",
         {bitReg(Bset, R(1), 4), bitReg(Bclr, N(2), 0), bitReg(Bchg, X0, 23), bitReg(Bset, M(3), 15),
          moveEa(X, Load, ea(PostPlus, 3), Y0), bitReg(Btst, R(1), 4)},
         [](Bench& b) {
             b.dsp.regs.r[1] = 0x000100;
             b.dsp.regs.n[2] = 0x000003;
             b.dsp.regs.x = makeReg48(0, 0x000001);
             // M3 of 7 means modulo 8, and setting bit 15 gives 0x8007, still a buffer of eight
             // words. The following move must use the new modifier: R3 steps from 0x27 to 0x20,
             // not to 0x28.
             b.dsp.regFile.set_m(3, 0x0007);
             b.dsp.regs.r[3] = 0x27;
         },
         [](Bench& b) {
             EXPECT_EQ(b.dsp.regs.r[1], 0x000110u);
             EXPECT_EQ(b.dsp.regs.n[2], 0x000002u);
             EXPECT_EQ(x0(b), 0x800001u);
             EXPECT_EQ(b.dsp.regs.m[3], 0x8007u);
             EXPECT_EQ(b.dsp.regs.r[3], 0x20u);
             EXPECT_EQ(ccrOf(b) & SR_C, SR_C);
         }},
        {"the stack: BTST pops, BSET pops and pushes",
         {bitReg(Btst, SSH, 0), bitReg(Bset, SSH, 1), bitReg(Bclr, SSL, 0), bitReg(Bchg, LC, 2)},
         [](Bench& b) {
             // BTST pops entry 3. BSET then pops entry 2, turns 0x10 into 0x12 and pushes it back,
             // so SP ends at 2. BCLR on SSL changes 0x21 to 0x20 without moving SP.
             b.dsp.regs.sp = 3;
             b.dsp.regs.sc = 3;
             b.dsp.regs.ss[3] = makeReg48(0x000001, 0x000005);
             b.dsp.regs.ss[2] = makeReg48(0x000010, 0x000021);
             b.dsp.regs.lc = 0x10;
         },
         [](Bench& b) {
             EXPECT_EQ(b.dsp.regs.sp, 2u);
             EXPECT_EQ(b.dsp.regs.ss[2], makeReg48(0x000012, 0x000020));
             EXPECT_EQ(b.dsp.regs.lc, 0x14u);
         }},
        {"sixteen-bit arithmetic: data registers as sixteen-bit words",
         {bitReg(Bset, X0, 0), bitReg(Bchg, A, 15), bitReg(Btst, Y1, 15)},
         [](Bench& b) {
             // In this mode the word sits in bits 8 to 23 of the register, so bit 0 of the
             // instruction is bit 8 here: 0x123400 becomes 0x123500.
             b.dsp.regs.x = makeReg48(0, 0x123400);
             b.dsp.regs.y = makeReg48(0x800000, 0);
             b.dsp.regs.a = makeAcc(0, 0x00FF00, 0);
         },
         [](Bench& b) { EXPECT_EQ(x0(b), 0x123500u); },
         0x000300 | SR_SA},
    });
}

// Bit numbers 24-31 fit the field but lie above the word: the decoder takes no such opcode, the
// translators still keep the 24-bit and accumulator forms (the bit tests as 0, nothing changes).
TEST(JitBitOps, BitsAboveTheWordChangeNothing) {
    // The instruction is named beside its opcode because the decoder cannot supply it for these
    // bit numbers.
    struct Form {
        const char* name;
        Instruction inst;
        TWord op;
    };
    const Form forms[] = {
        {"BSET #24,X0", Bset_D, bitReg(Bset, X0, 24)},         {"BCHG #31,R2", Bchg_D, bitReg(Bchg, R(2), 31)},
        {"BSET #24,A", Bset_D, bitReg(Bset, A, 24)},           {"BCLR #25,M1", Bclr_D, bitReg(Bclr, M(1), 25)},
        {"BSET #26,X:$10", Bset_aa, bitAa(Bset, X, 0x10, 26)}, {"BTST #24,Y0", Btst_D, bitReg(Btst, Y0, 24)},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        HandBuiltBlock t;
        DspRegs& r = t.bench.dsp.regs;
        // X1 is zero so that a bit 24 spilling out of X0 would show up in it.
        r.x = makeReg48(0, 0xFFFFFF);
        r.y = makeReg48(0, 0xFFFFFF);
        r.r[2] = 0x123456;
        // A2 matches the sign of A1, so reading A does not limit it and the value can come back
        // unchanged.
        r.a = makeAcc(0xFF, 0xFFFFFF, 0);
        t.bench.dsp.regFile.set_m(1, 0x00FFFF);
        t.bench.mem.set(MemArea_X, 0x10, 0xFFFFFF);
        // C starts at 1, so finding it 0 afterwards proves that the translated code cleared it.
        r.sr = 0x000301;
        {
            // This scope ends before the run, so anything the destructors still do to the block is
            // done by then.
            JitBlockRuntimeData data;
            JitOps ops(t.block, data);
            ops.translateSingle(f.inst, f.op);
        }
        t.run();
        EXPECT_EQ(r.x, makeReg48(0, 0xFFFFFF));
        EXPECT_EQ(r.r[2], 0x123456u);
        EXPECT_EQ(r.a, makeAcc(0xFF, 0xFFFFFF, 0));
        EXPECT_EQ(r.m[1], 0x00FFFFu);
        EXPECT_EQ(t.bench.mem.get(MemArea_X, 0x10), 0xFFFFFFu);
        EXPECT_EQ(r.sr & SR_C, 0u);
        EXPECT_EQ(JitHarness::invariantViolations(t.bench.dsp), "");
    }
}

// A control word holds the width in bits 12 to 17 and the offset in bits 0 to 5: 0x006004 is width
// 6, offset 4.
TEST(JitBitFields, ExtractInsertAndMerge) {
    // Bits 4 to 9 are ones. The six-bit field is therefore -1 when sign-extended and 0x3F when
    // not, which tells EXTRACT from EXTRACTU.
    const int64_t field = makeAcc(0, 0x000000, 0x0003F0);
    runJitCases({
        {"EXTRACT and EXTRACTU #$006004 (width 6, offset 4)",
         {extractImm(false, 0, 1), 0x006004, moveReg(B0, X0), extractImm(true, 0, 1), 0x006004},
         [&](Bench& b) { b.dsp.regs.a = field; },
         [](Bench& b) {
             EXPECT_EQ(x0(b), 0xFFFFFFu);
             EXPECT_EQ(b.dsp.regs.b, makeAcc(0, 0, 0x00003F));
             EXPECT_EQ(ccrOf(b) & (SR_C | SR_V), 0u);
         }},
        {"width 0: EXTRACT and EXTRACTU give 0, INSERT changes nothing",
         {extractImm(false, 0, 1), 0x000004, insertImm(4, 0), 0x000010},
         [&](Bench& b) {
             b.dsp.regs.a = field;
             // B starts nonzero, so the 0 expected in it must come from the extraction.
             b.dsp.regs.b = field;
         },
         [&](Bench& b) {
             EXPECT_EQ(b.dsp.regs.b, 0);
             EXPECT_EQ(b.dsp.regs.a, field);
         }},
        {"EXTRACT into its own source",
         {extractImm(false, 1, 1), 0x018008},
         [](Bench& b) { b.dsp.regs.b = makeAcc(0, 0, 0x00FF00); },
         [](Bench& b) { EXPECT_EQ(b.dsp.regs.b, makeAcc(0, 0, 0x0000FF)); }},
        {"EXTRACT fields at and beyond the top of the accumulator",
         {extractImm(false, 0, 1), 0x008038, moveReg(B0, X0), extractImm(true, 0, 1), 0x00C032, moveReg(B0, X1),
          extractImm(false, 1, 0), 0x004030, extractImm(true, 1, 1), 0x00403C},
         [](Bench& b) { b.dsp.regs.a = makeAcc(0x80, 0x000000, 0x000001); },
         {}},
        {"INSERT #$008010,X0,A",
         {insertImm(4, 0), 0x008010},
         [](Bench& b) {
             b.dsp.regs.x = makeReg48(0, 0x0000AB);
             b.dsp.regs.a = 0;
         },
         [](Bench& b) { EXPECT_EQ(b.dsp.regs.a, makeAcc(0, 0x000000, 0xAB0000)); }},
        {"INSERT width 8 at offset 50 keeps six bits",
         {insertImm(4, 0), 0x008032},
         [](Bench& b) {
             // The field would cover bits 50 to 57, but the accumulator ends at bit 55. Six ones
             // remain, in bits 2 to 7 of A2, which is 0xFC.
             b.dsp.regs.x = makeReg48(0, 0x0000FF);
             b.dsp.regs.a = 0;
         },
         [](Bench& b) { EXPECT_EQ(b.dsp.regs.a, makeAcc(0xFC, 0, 0)); }},
        {"INSERT at offsets 56-63 leaves D (constant and register controls)",
         {insertImm(4, 0), 0x018038, insertImm(5, 1), 0x00803F, insertReg(4, 7, 0)},
         [](Bench& b) {
             // The sources are all ones, so any bit that wrapped around into A or B would be
             // visible. Y1 serves as the register control, with width 24 and offset 58.
             b.dsp.regs.x = makeReg48(0, 0xFFFFFF);
             b.dsp.regs.y = makeReg48(0x01803A, 0xFFFFFF);
             b.dsp.regs.a = makeAcc(0x12, 0x345678, 0x9ABCDE);
             b.dsp.regs.b = makeAcc(0xFE, 0xDCBA98, 0x765432);
         },
         [](Bench& b) {
             EXPECT_EQ(b.dsp.regs.a, makeAcc(0x12, 0x345678, 0x9ABCDE));
             EXPECT_EQ(b.dsp.regs.b, makeAcc(0xFE, 0xDCBA98, 0x765432));
         }},
        {"register controls and sources",
         {extractReg(false, 4, 0, 1), extractReg(true, 3, 1, 0), insertReg(2, 6, 1), insertReg(7, 5, 0)},
         [](Bench& b) {
             // As controls, X1 is width 12 at offset 8 and X0 is width 16 at offset 4; Y0 below is
             // width 10 at offset 16. Later instructions use accumulators the earlier ones
             // changed.
             b.dsp.regs.x = makeReg48(0x00C008, 0x010004);
             b.dsp.regs.y = makeReg48(0x000ABC, 0x00A010);
             b.dsp.regs.a = makeAcc(0x81, 0x234567, 0x89ABCD);
             b.dsp.regs.b = makeAcc(0x7E, 0xDCBA98, 0x765432);
         },
         {}},
        {"MERGE X0,A",
         {merge(4, 0)},
         [](Bench& b) {
             b.dsp.regs.x = makeReg48(0, 0x000ABC);
             b.dsp.regs.a = makeAcc(0x12, 0x123456, 0x789ABC);
             // C and V both start set: MERGE must clear V and leave C alone.
             b.dsp.setSR(0x000303);
         },
         [](Bench& b) {
             // The low twelve bits of X0 replace the upper half of A1, whose lower half 0x456
             // stays. Bit 23 of the result is set, hence N.
             EXPECT_EQ(b.dsp.regs.a, makeAcc(0x12, 0xABC456, 0x789ABC));
             EXPECT_EQ(ccrOf(b) & (SR_C | SR_V | SR_Z | SR_N), SR_C | SR_N);
         }},
        {"MERGE replaces the pending Z and N of an ADD",
         {moveImm8(X0, 0x40), g_add, merge(3, 0), merge(6, 1)},
         [](Bench& b) {
             b.dsp.regs.a = makeAcc(0, 0x400000, 0);
             // B1 is zero, so the first MERGE turns the 0x800000 left in A1 by the ADD into 0, and
             // Z changes from 0 to 1.
             b.dsp.regs.b = makeAcc(0, 0x000000, 0);
         },
         {}},
        {"sixteen-bit arithmetic: the core's routines and MERGE's own form",
         {extractImm(false, 0, 1), 0x000804, extractReg(true, 4, 0, 0), insertImm(5, 1), 0x000810, insertReg(4, 6, 0),
          merge(4, 1)},
         [](Bench& b) {
             b.dsp.regs.x = makeReg48(0x081000, 0x800400);
             b.dsp.regs.y = makeReg48(0, 0x12AB00);
             // The low bytes of A1 and A0 lie outside the sixteen-bit words. They are ones in A
             // and zeros in B, so both contents are compared.
             b.dsp.regs.a = makeAcc(0xFF, 0x8765FF, 0x4321FF);
             b.dsp.regs.b = makeAcc(0, 0x123400, 0x567800);
         },
         {},
         0x000300 | SR_SA},
    });
}

}  // namespace jit_bits
