#include <gtest/gtest.h>

#include "dsp56k/core/dsp_test_support.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace {
struct StepCase {
    TWord m;
    TWord r;
    int32_t step;
    TWord expected;
};

TEST(DspAgu, ModifierTableCases) {
    Rig rig;
    DSP& dsp = rig.dsp;
    const StepCase cases[] = {
        {3, 0, -1, 3},  // modulo 4: 0 - 1 wraps to 3
        {3, 3, +1, 0},  // 3 + 1 wraps to 0
        {3, 5, +3, 4},  // buffer 4..7
        {3, 1, +4, 5},  // a step of the block size moves to the next buffer
        {3, 6, -4, 2},
        {9, 0x27, +5, 0x22},         // modulo 10 in the block at $20: $2C wraps by 10
        {0x8003, 0x106, +3, 0x105},  // multiple wrap-around, block of 4
        {0x8003, 0x104, -1, 0x107},
        {0x80FF, 0x1F0, +0x20, 0x110},  // whatever the step, inside the 256-word block
        {0xFFFF, 0xFFFFFF, +1, 0},      // linear, 24-bit wrap
        {0xFFFFFF, 0x10, -0x11, 0xFFFFFF},
        {0x00FFFF, 0x10, +0x10, 0x20},
    };
    for (const StepCase& c : cases) {
        dsp.set_m(0, c.m);
        dsp.regs.r[0] = c.r;
        EXPECT_EQ(dsp.offsetRn(0, c.step), c.expected) << std::hex << "M=" << c.m << " R=" << c.r << " step=" << c.step;
        EXPECT_EQ(dsp.regs.r[0], c.r);  // offsetRn does not write Rn
    }
}

TEST(DspAgu, DerivedModifierWords) {
    Rig rig;
    DSP& dsp = rig.dsp;
    struct Case {
        TWord m, mask, size;
    };
    dsp.regs.moduloSize[1] = 0x1234;
    for (const Case c : {Case{0xFFFF, 0xFFFFFF, 0}, Case{0xFFFFFF, 0xFFFFFF, 0}, Case{3, 3, 4}, Case{5, 7, 6},
                         Case{0x7FFF, 0x7FFF, 0x8000}, Case{0x8003, 3, 0xFFFFFFFF}, Case{0x8005, 5, 0xFFFFFFFF}}) {
        dsp.set_m(1, c.m);
        EXPECT_EQ(dsp.regs.m[1], c.m);
        EXPECT_EQ(dsp.regs.moduloMask[1], c.mask) << std::hex << c.m;
        EXPECT_EQ(dsp.regs.moduloSize[1], c.size) << std::hex << c.m;
    }
    // bit-reverse keeps the previous size; $8000 (wrap-around with an empty mask) is bit-reverse
    for (TWord m : {0x000000u, 0x010000u, 0x008000u}) {
        dsp.set_m(1, 5);
        dsp.set_m(1, m);
        EXPECT_EQ(dsp.regs.moduloMask[1], 0u) << std::hex << m;
        EXPECT_EQ(dsp.regs.moduloSize[1], 6u) << std::hex << m;
        EXPECT_EQ(classifyModifier(m), ModifierClass::BitReverse);
    }
}

TEST(DspAgu, NonPowerOfTwoWrapAroundIsLoggedAndUsed) {
    LogCapture log;
    Rig rig;
    DSP& dsp = rig.dsp;
    dsp.set_m(2, 0x8003);
    EXPECT_TRUE(LogCapture::lines().empty());
    dsp.set_m(2, 0x8005);
    ASSERT_EQ(LogCapture::lines().size(), 1u);
    EXPECT_EQ(LogCapture::lines()[0],
              "set_m@1430: Configured multiple-wrap-around mode with non power-of-two size!000005");
    dsp.regs.r[2] = 0x100;
    EXPECT_EQ(dsp.offsetRn(2, 3), 0x101u);  // (0 + 3) & 5 = 1
}

TEST(DspAgu, BitReverseWalk) {
    Rig rig;
    DSP& dsp = rig.dsp;
    dsp.set_m(0, 0);
    dsp.regs.r[0] = 0;
    dsp.regs.n[0] = 0x000800;
    const TWord expected[] = {0x000000, 0x000800, 0x000400, 0x000C00, 0x000200,
                              0x000A00, 0x000600, 0x000E00, 0x000100, 0x000900};
    for (TWord e : expected) EXPECT_EQ(dsp.postUpdateMM(1, 0), e);
    // a full walk of a 4096-word buffer visits every bit-reversed address once and wraps in 24 bits
    dsp.regs.r[0] = 0;
    std::vector<bool> seen(0x1000, false);
    for (int i = 0; i < 0x1000; ++i) {
        const TWord a = dsp.postUpdateMM(1, 0);
        ASSERT_LT(a, 0x1000u);
        EXPECT_FALSE(seen[a]);
        seen[a] = true;
    }
    EXPECT_EQ(dsp.regs.r[0], 0u);
    // $8000 walks the same way
    dsp.set_m(0, 0x8000);
    dsp.regs.r[0] = 0x000800;
    EXPECT_EQ(dsp.postUpdateMM(1, 0), 0x000800u);
    EXPECT_EQ(dsp.regs.r[0], 0x000400u);
}

TEST(DspAgu, EffectiveAddressForms) {
    struct Case {
        uint32_t mmm;
        TWord result;
        TWord rAfter;
    };
    // R3 = $10, N3 = 4, modulo 32 (buffer $00-$1F)
    const Case cases[] = {
        {0, 0x10, 0x0C},  // (Rn)-Nn
        {1, 0x10, 0x14},  // (Rn)+Nn
        {2, 0x10, 0x0F},  // (Rn)-
        {3, 0x10, 0x11},  // (Rn)+
        {4, 0x10, 0x10},  // (Rn)
        {5, 0x14, 0x10},  // (Rn+Nn)
        {7, 0x0F, 0x0F},  // -(Rn)
    };
    for (const Case& c : cases) {
        Rig rig;
        DSP& dsp = rig.dsp;
        dsp.set_m(3, 31);
        dsp.regs.r[3] = 0x10;
        dsp.regs.n[3] = 4;
        EXPECT_EQ(dsp.effectiveAddressMMMRRR(c.mmm, 3), c.result) << c.mmm;
        EXPECT_EQ(dsp.regs.r[3], c.rAfter) << c.mmm;
    }
    Rig rig;
    DSP& dsp = rig.dsp;
    dsp.set_m(0, 31);
    dsp.regs.r[0] = 0x1F;
    EXPECT_EQ(dsp.effectiveAddressMMMRRR(1, 0), 0x1Fu);
    dsp.regs.n[0] = 1;
    dsp.regs.r[0] = 0x1F;
    dsp.effectiveAddressMMMRRR(3, 0);
    EXPECT_EQ(dsp.regs.r[0], 0u);  // (Rn)+ wraps in the buffer
}

TEST(DspAgu, ExtensionWordForms) {
    Rig rig;
    DSP& dsp = rig.dsp;
    dsp.extensionWord = 0x123456;
    dsp.regs.pc = 0x41;
    dsp.instructionLength = 1;
    EXPECT_EQ(dsp.effectiveAddressMMMRRR(6, 0), 0x123456u);  // absolute
    EXPECT_EQ(dsp.regs.pc, 0x42u);
    EXPECT_EQ(dsp.instructionLength, 2u);
    EXPECT_EQ(dsp.effectiveAddressMMMRRR(6, 4), 0x123456u);  // immediate
    EXPECT_EQ(dsp.regs.pc, 0x43u);
    EXPECT_EQ(dsp.effectiveAddressMMMRRR(6, 1), g_invalid24);
    EXPECT_EQ(dsp.regs.pc, 0x43u);

    // While a vector runs, PC keeps the interrupted program's address.
    dsp.interruptState = 2;
    EXPECT_EQ(dsp.fetchExtensionWord(), 0x123456u);
    EXPECT_EQ(dsp.regs.pc, 0x43u);
    EXPECT_EQ(dsp.instructionLength, 4u);
}

TEST(DspAgu, PostUpdateModes) {
    Rig rig;
    DSP& dsp = rig.dsp;
    dsp.regs.r[5] = 0x100;
    dsp.regs.n[5] = 0x10;
    EXPECT_EQ(dsp.postUpdateMM(0, 5), 0x100u);
    EXPECT_EQ(dsp.regs.r[5], 0x100u);
    EXPECT_EQ(dsp.postUpdateMM(1, 5), 0x100u);
    EXPECT_EQ(dsp.regs.r[5], 0x110u);
    EXPECT_EQ(dsp.postUpdateMM(2, 5), 0x110u);
    EXPECT_EQ(dsp.regs.r[5], 0x10Fu);
    EXPECT_EQ(dsp.postUpdateMM(3, 5), 0x10Fu);
    EXPECT_EQ(dsp.regs.r[5], 0x110u);
}

// ---- bit fields ----

TEST(DspBitField, ExtractAndExtractu) {
    struct Case {
        int64_t source;  // A
        TWord control;
        bool isSigned;
        int64_t expected;  // B
    };
    const Case cases[] = {
        {makeAcc(0, 0, 0xABCDE0), 0x018004, true, makeAcc(0, 0, 0x0ABCDE)},
        {makeAcc(0, 0, 0xFBCDE0), 0x014004, true, makeAcc(0xFF, 0xFFFFFF, 0xFFBCDE)},
        {makeAcc(0, 0, 0xFBCDE0), 0x014004, false, makeAcc(0, 0, 0x0FBCDE)},
        {makeAcc(0, 0x123456, 0), 0x008018, false, makeAcc(0, 0, 0x56)},  // width 8 at bit 24
        {makeAcc(0x12, 0x345678, 0x9ABCDE), 0x000004, true, 0},           // width 0
    };
    for (const Case& c : cases) {
        Rig rig;
        DSP& dsp = rig.dsp;
        dsp.regs.a = c.source;
        dsp.regs.b = makeAcc(0x55, 0x555555, 0x555555);
        dsp.regs.sr |= SR_C | SR_V;
        const int64_t r =
            c.isSigned ? dsp.alu_extract(1, 0, c.control, false) : dsp.alu_extractu(1, 0, c.control, false);
        EXPECT_EQ(r, c.expected) << std::hex << c.control;
        EXPECT_EQ(dsp.regs.b, c.expected);
        EXPECT_EQ(dsp.regs.a, c.source);
        EXPECT_EQ(dsp.regs.sr & (SR_C | SR_V), 0u);
        EXPECT_EQ((dsp.regs.sr & SR_Z) != 0, c.expected == 0);
        EXPECT_EQ(dsp.lazyCcr.index, 1u);
        EXPECT_EQ(dsp.lazyCcr.result, c.expected);
        EXPECT_EQ(dsp.lazyCcr.dirty & 0x3F, 0x38u);
        // the deferred N matches the result's sign once flushed
        EXPECT_EQ((dsp.getSR() & SR_N) != 0, c.expected < 0);
    }
}

TEST(DspBitField, InsertAndWidthZero) {
    Rig rig;
    DSP& dsp = rig.dsp;
    dsp.regs.a = makeAcc(0, 0xFFFFFF, 0xFFFFFF);
    dsp.alu_insert(0, 0x000012, 0x008010, false);  // width 8 at bit 16
    EXPECT_EQ(dsp.regs.a, makeAcc(0, 0xFFFFFF, 0x12FFFF));

    const int64_t before = dsp.regs.a;
    dsp.regs.sr |= SR_C | SR_V | SR_Z;
    dsp.alu_insert(0, 0xABCDEF, 0x000008, false);  // width 0
    EXPECT_EQ(dsp.regs.a, before);
    EXPECT_EQ(dsp.regs.sr & (SR_C | SR_V | SR_Z), 0u);
}

TEST(DspBitField, HostCallDecodesThePackedWord) {
    Rig rig;
    DSP& dsp = rig.dsp;
    dsp.regs.a = makeAcc(0, 0, 0xFBCDE0);
    dsp.registers().setX0(0x014004);  // control in X0 (SSS code 4)
    // EXTRACTU, control from a register (code 4 in bits 10-8), destination B, source A
    const uint32_t packed = 1u | 4u | (1u << 3) | (0u << 4) | (4u << 8);
    EXPECT_EQ(execBitFieldHost(&dsp, 0, packed), makeAcc(0, 0, 0x0FBCDE));
    EXPECT_EQ(dsp.regs.b, makeAcc(0, 0, 0x0FBCDE));

    // INSERT of Y0 (QQQ code 5) with the immediate control
    dsp.registers().setY0(0x000003);
    dsp.regs.a = 0;
    const uint32_t ins = 2u | (0u << 3) | (5u << 5);
    EXPECT_EQ(execBitFieldHost(&dsp, 0x002000, ins), makeAcc(0, 0, 0x000003));  // width 2 at bit 0
}

// ---- accumulator helpers ----

TEST(DspAluHelpers, AbsNegNotTst) {
    Rig rig;
    DSP& dsp = rig.dsp;
    DspRegs& r = dsp.regs;

    r.a = toShifted(-5);
    dsp.alu_abs(0);
    EXPECT_EQ(r.a, toShifted(5));
    EXPECT_EQ(r.sr & (SR_V | SR_Z), 0u);
    EXPECT_EQ(dsp.lazyCcr.dirty & 0xB8, 0xB8u);

    r.a = std::numeric_limits<int64_t>::min();
    dsp.alu_abs(0);
    EXPECT_EQ(r.a, std::numeric_limits<int64_t>::min());
    EXPECT_NE(r.sr & SR_V, 0u);
    EXPECT_NE(r.sr & SR_L, 0u);

    r.sr &= ~(SR_V | SR_L);
    r.sr |= SR_SM;
    r.a = std::numeric_limits<int64_t>::min();
    dsp.alu_abs(0);
    EXPECT_EQ(r.a, makeAcc(0xFF, 0x800000, 0));  // saturated
    EXPECT_NE(r.sr & SR_V, 0u);
    EXPECT_NE(r.sr & SR_L, 0u);
    r.sr &= ~(SR_SM | SR_V | SR_L);

    r.b = toShifted(7);
    dsp.alu_neg(1);
    EXPECT_EQ(r.b, toShifted(-7));
    r.b = 0;
    dsp.alu_neg(1);
    EXPECT_NE(r.sr & SR_Z, 0u);

    r.a = makeAcc(0x12, 0x0F0F0F, 0x345678);
    dsp.alu_not(0);
    EXPECT_EQ(r.a, makeAcc(0x12, 0xF0F0F0, 0x345678));
    EXPECT_NE(r.sr & SR_N, 0u);
    EXPECT_EQ(r.sr & (SR_Z | SR_V), 0u);

    r.b = 0;
    r.sr |= SR_C | SR_V;
    dsp.alu_tst(1);
    EXPECT_NE(r.sr & SR_Z, 0u);
    EXPECT_NE(r.sr & SR_C, 0u);  // kept
    EXPECT_EQ(r.sr & SR_V, 0u);
    r.b = toShifted(-1);
    dsp.alu_tst(1);
    EXPECT_EQ(r.sr & SR_Z, 0u);
    EXPECT_NE(dsp.getSR() & SR_N, 0u);

    dsp.setAccumulator(0, 0x00123456789ABC);
    EXPECT_EQ(r.a, makeAcc(0x00, 0x123456, 0x789ABC));
}

TEST(DspAluHelpers, CompareFlags) {
    Rig rig;
    DSP& dsp = rig.dsp;
    DspRegs& r = dsp.regs;
    struct Case {
        int64_t acc, operand;
        bool magnitude;
        bool z, v, c;
    };
    const int64_t maxPos = std::numeric_limits<int64_t>::max() & ~0xFFll;
    for (const Case k : {Case{toShifted(5), toShifted(5), false, true, false, false},
                         Case{toShifted(3), toShifted(5), false, false, false, true},
                         Case{toShifted(-3), toShifted(3), true, true, false, false},
                         Case{maxPos, toShifted(-1), false, false, true, true}}) {
        r.sr &= ~0xFFu;
        r.a = k.acc;
        dsp.aluCompare(0, k.operand, k.magnitude);
        EXPECT_EQ((r.sr & SR_Z) != 0, k.z);
        EXPECT_EQ((r.sr & SR_V) != 0, k.v);
        EXPECT_EQ((r.sr & SR_L) != 0, k.v);
        EXPECT_EQ((r.sr & SR_C) != 0, k.c);
        EXPECT_EQ(r.a, k.acc);
    }
}

// ---- DEBUG ----

struct RecordingDebugger : DspDebugger {
    void onAttach(DSP&) override { ++attaches; }
    void onDetach(DSP&) override { ++detaches; }
    void onJitBlockCompiled(uint32_t, const JitBlockRuntimeData&) override {}
    void onJitBlockDestroyed(uint32_t, uint32_t) override {}
    void onMemoryWrite(uint32_t, uint32_t, uint32_t) override {}
    void onDebug() override { ++debugs; }
    int attaches = 0, detaches = 0, debugs = 0;
};

TEST(DspDebug, LogsAndCallsTheHook) {
    LogCapture log;
    Rig rig;
    DSP& dsp = rig.dsp;
    execDebugHost(&dsp, 0x000200);  // no hook, no debugger attached: only the line
    ASSERT_EQ(LogCapture::lines().size(), 1u);
    EXPECT_EQ(LogCapture::lines()[0], "op_Debug@238: Entering DEBUG mode");

    RecordingDebugger d;
    dsp.setDebugger(&d);
    dsp.setDebugger(&d);
    EXPECT_EQ(d.attaches, 1);
    dsp.op_Debug();
    EXPECT_EQ(d.debugs, 1);
    dsp.setDebugger(nullptr);
    EXPECT_EQ(d.detaches, 1);
}
}  // namespace
