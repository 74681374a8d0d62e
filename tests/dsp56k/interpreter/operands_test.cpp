// Operand routines: register codes, immediate-short placement, sixteen-bit arithmetic mode,
// the peripheral window, the extension word and the accumulator move value.

#include <gtest/gtest.h>

#include "dsp56k/interpreter/operands.h"
#include "tests/dsp56k/interpreter/interp_harness.h"

namespace dsp56k::test {
namespace {
TEST(Operands, ImmediateShortPlacementByDestination) {
    Bench b;
    DspRegs& r = b.dsp.regs;
    r.a = acc(0x12, 0x345678, 0x9ABCDE);
    EXPECT_TRUE(writeDDDDDImm8(b.dsp, 14, 0x80));  // A
    EXPECT_EQ(r.a, acc(0xFF, 0x800000, 0));
    r.a = acc(0x12, 0x345678, 0x9ABCDE);
    EXPECT_TRUE(writeDDDDDImm8(b.dsp, 12, 0x80));  // A1
    EXPECT_EQ(r.a, acc(0x12, 0x000080, 0x9ABCDE));
    EXPECT_TRUE(writeDDDDDImm8(b.dsp, 10, 0x80));  // A2
    EXPECT_EQ(r.a, acc(0x80, 0x000080, 0x9ABCDE));
    r.x = makeReg48(0x111111, 0x222222);
    EXPECT_TRUE(writeDDDDDImm8(b.dsp, 4, 0x80));  // X0
    EXPECT_EQ(r.x, makeReg48(0x111111, 0x800000));
    EXPECT_TRUE(writeDDDDDImm8(b.dsp, 17, 0xFE));  // R1
    EXPECT_EQ(r.r[1], 0xFEu);
    EXPECT_FALSE(writeDDDDDImm8(b.dsp, 2, 0xFE));
    r.sr |= SR_SA;
    EXPECT_TRUE(writeDDDDDImm8(b.dsp, 9, 0x12));  // B0 with SA: bits 15-8
    EXPECT_EQ(acc0(r.b), 0x1200u);
}

TEST(Operands, InvalidCodesAndA2) {
    Bench b;
    DspRegs& r = b.dsp.regs;
    EXPECT_EQ(readDDDDD(b.dsp, 0), 0xBADBADu);
    const DspRegs before = r;
    EXPECT_FALSE(writeDDDDD(b.dsp, 2, 0x123456));
    EXPECT_EQ(std::memcmp(&before, &r, sizeof(r)), 0);
    r.a = acc(0x80, 0, 0);
    EXPECT_EQ(readDDDDD(b.dsp, 10), 0xFFFF80u);
    EXPECT_EQ(readDDDDDD(b.dsp, 1), hiword(r.x));  // 6-bit codes 0-3 read X0..Y1
    EXPECT_FALSE(writeDDDDDD(b.dsp, 44, 1));
}

TEST(Operands, SixteenBitArithmeticPlacement) {
    Bench b;
    DspRegs& r = b.dsp.regs;
    r.sr |= SR_SA;
    EXPECT_TRUE(writeDDDDD(b.dsp, 4, 0x123456));
    EXPECT_EQ(loword(r.x), 0x345600u);
    EXPECT_EQ(readDDDDD(b.dsp, 4), 0x003456u);
    EXPECT_TRUE(writeDDDDD(b.dsp, 14, 0x008000));
    EXPECT_EQ(r.a, acc(0xFF, 0x800000, 0));
    r.a = acc(0xFF, 0xFFF000, 0);
    EXPECT_EQ(readDDDDD(b.dsp, 14), 0xFFFFF0u);
}

TEST(Operands, PeripheralWindowFollowsSixteenBitCompatibility) {
    Bench b;
    b.mem.set(MemArea_X, 0xFF90, 0x424242);
    b.px.values[0xFFFF90] = 0x515151;
    EXPECT_EQ(readMemOrPeriph<Movex_ea>(b.dsp, MemArea_X, 0xFF90), 0x424242u);
    EXPECT_TRUE(b.px.log.empty());
    b.dsp.regs.sr |= SR_SC;
    EXPECT_EQ(readMemOrPeriph<Movex_ea>(b.dsp, MemArea_X, 0xFF90), 0x515151u);
    EXPECT_EQ(readMemOrPeriph<Movex_ea>(b.dsp, MemArea_X, 0xFF7F), 0u);
    writeMemOrPeriph(b.dsp, MemArea_Y, 0xFFA0, 0x1234567);
    ASSERT_EQ(b.px.log.size(), 1u);
    EXPECT_EQ(b.px.log[0].address, 0xFFFF90u);
    ASSERT_EQ(b.py.log.size(), 1u);
    EXPECT_EQ(b.py.log[0].address, 0xFFFFA0u);
    EXPECT_EQ(b.py.log[0].value, 0x234567u);
}

TEST(Operands, ExtensionWordAndCompositeFields) {
    Bench b;
    b.dsp.regs.pc = 0x101;
    b.dsp.pcCurrent = 0x100;
    b.dsp.extensionWord = 0xFFFFFE;
    b.dsp.instructionLength = 1;
    EXPECT_EQ(relativeTarget(b.dsp, fetchExtWordSigned(b.dsp)), 0x0FEu);
    EXPECT_EQ(b.dsp.regs.pc, 0x102u);
    EXPECT_EQ(b.dsp.instructionLength, 2u);
    b.dsp.interruptState = 2;
    EXPECT_EQ(fetchExtWord(b.dsp), 0xFFFFFEu);
    EXPECT_EQ(b.dsp.regs.pc, 0x102u);

    EXPECT_EQ(getRelativeShort(0x0003DF), -1);  // bits 9-6 = 1111, bits 4-0 = 11111
    EXPECT_EQ(getRelativeShort(0x000201), -256 + 1);
    EXPECT_EQ(getLoopCount12(0x00AB0C), 0xCABu);
    EXPECT_EQ(getOffsetRnxxx(0x01F800), -2);  // bits 16-11 = 111111, bit 6 = 0
    EXPECT_EQ(getOffsetRnxxx(0x000840), 3);
    EXPECT_EQ(getOffsetLuaRn(0x0038F0), -1);
    EXPECT_EQ(getOffsetLuaRn(0x000010), 1);
    EXPECT_EQ(getQqAddress<Movep_SXqq>(0x04C09F), 0xFFFF80u + 0x1F);
    EXPECT_EQ(getQqAddress<Movep_SXqq>(0x04C0DF), 0xFFFF80u + 0x3F);
    EXPECT_EQ(getDDDDD<Movex_ea>(0x760000), 0x1Eu);
}

// The move word of an accumulator under each scaling mode, judged on the exact scaled value.
TEST(Operands, AccumulatorMoveValueScalesExactly) {
    struct Case {
        int64_t acc;
        uint32_t sr;
        uint32_t word;
        bool limited;
    };
    const Case cases[] = {
        {acc(0x00, 0x200000, 0), 0, 0x200000, false},
        {acc(0x00, 0x200000, 0), SR_S1, 0x400000, false},
        {acc(0x00, 0x200000, 0), SR_S0, 0x100000, false},
        {acc(0x00, 0x200000, 0), SR_S0 | SR_S1, 0x400000, false},
        {acc(0x01, 0x000000, 0), 0, 0x7FFFFF, true},
        {acc(0xFE, 0x000000, 0), 0, 0x800000, true},
        {acc(0x00, 0x7FFFFF, 0xFFFFFF), 0, 0x7FFFFF, false},
        {acc(0xFF, 0x800000, 0), 0, 0x800000, false},
        {acc(0xFF, 0x800000, 0), SR_S1, 0x800000, true},
        {acc(0x00, 0x400000, 0), SR_S1, 0x7FFFFF, true},
        // bits 55 and 54 differ: the doubled value keeps its sign
        {acc(0x40, 0x000000, 0), SR_S1, 0x7FFFFF, true},
        {acc(0x80, 0x000000, 0), SR_S1, 0x800000, true},
        {acc(0xBF, 0xFFFFFF, 0xFFFFFF), SR_S1, 0x800000, true},
        {acc(0x7F, 0xFFFFFF, 0xFFFFFF), SR_S1, 0x7FFFFF, true},
        // sixteen-bit arithmetic
        {acc(0xFF, 0xFFF000, 0), SR_SA, 0xFFFFF0, false},
        {acc(0x01, 0x000000, 0), SR_SA, 0x007FFF, true},
        {acc(0x80, 0x000000, 0), SR_SA | SR_S1, 0xFF8000, true},
    };
    for (const Case& c : cases) {
        const Limited24 l = accumulatorMoveValue(c.acc, c.sr);
        EXPECT_EQ(l.value, c.word) << std::hex << c.acc << " sr " << c.sr;
        EXPECT_EQ(l.limited, c.limited) << std::hex << c.acc << " sr " << c.sr;

        Bench b;
        b.dsp.regs.b = c.acc;
        b.dsp.regs.sr = (b.dsp.regs.sr & ~(SR_S0 | SR_S1 | SR_SA | SR_L)) | c.sr;
        EXPECT_EQ(readDDDDD(b.dsp, 15), c.word);
        EXPECT_EQ((b.dsp.regs.sr & SR_L) != 0, c.limited);
    }
}
}  // namespace
}  // namespace dsp56k::test
