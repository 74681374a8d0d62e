// Bit test and modify in memory, peripherals and registers, and the bit-test branches.

#include <gtest/gtest.h>

#include <vector>

#include "dsp56k/interpreter/handlers.h"
#include "tests/dsp56k/interpreter/interp_machine.h"

using namespace dsp56k;
using namespace dsp56k::test;

TEST(BitOps, BsetInXMemory) {
    InterpMachine m;
    m.dsp.regs.r[0] = 0x20;
    m.loadP(0x100, {0x0A6025});  // BSET #5,X:(R0)
    m.step();
    EXPECT_EQ(m.x(0x20), 0x20u);
    EXPECT_FALSE(m.ccr() & SR_C);
    m.step();
    EXPECT_EQ(m.x(0x20), 0x20u);
    EXPECT_TRUE(m.ccr() & SR_C);
}

TEST(BitOps, BchgAndBclrOnYShortAddress) {
    InterpMachine m;
    m.memory.set(MemArea_Y, 0x12, 0x800001);
    m.loadP(0x100, {0x0B1257, 0x0A1240});  // BCHG #23,Y:$12 ; BCLR #0,Y:$12
    m.step(0x100);
    EXPECT_EQ(m.y(0x12), 0x000001u);
    EXPECT_TRUE(m.ccr() & SR_C);
    m.step(0x101);
    EXPECT_EQ(m.y(0x12), 0u);
    EXPECT_TRUE(m.ccr() & SR_C);
}

TEST(BitOps, BclrThroughEaReachesThePeripheralsAboveTheWindowStart) {
    InterpMachine m;
    m.px.values[0xFFFF85] = 0xFF;
    m.loadP(0x100, {0x0A7003, 0xFFFF85});  // BCLR #3,X:$FFFF85
    m.step();
    using A = RecordingPeripherals::Access;
    EXPECT_EQ(m.px.log, (std::vector<A>{{'R', 0xFFFF85, 0xFF, Bclr_ea}, {'W', 0xFFFF85, 0xF7, -1}}));
    EXPECT_EQ(m.dsp.getPC(), 0x102u);

    // in sixteen-bit compatibility mode the window starts at $FF80
    m.dsp.setSR(0x000300 | SR_SC);
    m.py.values[0xFFFF90] = 0x01;
    m.loadP(0x100, {0x0A7040, 0x00FF90});  // BCLR #0,Y:$FF90
    m.step();
    EXPECT_EQ(m.py.values[0xFFFF90], 0u);
    EXPECT_EQ(m.memory.get(MemArea_Y, 0xFF90), 0u);
}

TEST(BitOps, PpAndQqForms) {
    InterpMachine m;
    m.loadP(0x100, {0x0AA024, 0x014562});  // BSET #4,X:$FFFFE0 (pp); BTST #2,Y:$FFFF85 (qq)
    m.step(0x100);
    EXPECT_EQ(m.px.values[0xFFFFE0], 0x10u);
    m.step(0x101);
    using A = RecordingPeripherals::Access;
    EXPECT_EQ(m.py.log, (std::vector<A>{{'R', 0xFFFF85, 0, Btst_qq}}));
}

TEST(BitOps, BtstOfAnImmediateTestsTheExtensionWord) {
    // The instruction table admits no immediate mode for BTST, so the handler is run directly
    // as a step would run it.
    InterpMachine m;
    m.dsp.pcCurrent = 0x100;
    m.dsp.setPC(0x101);
    m.dsp.extensionWord = 0x000010;
    m.dsp.instructionLength = 1;
    op_Btst_ea(m.dsp, 0x0B7424);  // BTST #4,X:#$10
    EXPECT_TRUE(m.ccr() & SR_C);
    EXPECT_EQ(m.dsp.getPC(), 0x102u);
    EXPECT_EQ(m.dsp.instructionLength, 2u);
}

TEST(BitOps, BitsOfSr) {
    InterpMachine m;
    m.loadP(0x100, {0x0AF960, 0x0AF940, 0x0AF963});  // BSET #0,SR; BCLR #0,SR; BSET #3,SR
    m.dsp.setSR(0x000300);
    m.step(0x100);
    EXPECT_EQ(m.ccr(), static_cast<uint32_t>(SR_C));
    m.step(0x101);
    EXPECT_EQ(m.ccr(), 0u);
    m.dsp.setSR(0x000301);
    m.step(0x102);
    EXPECT_EQ(m.ccr(), static_cast<uint32_t>(SR_C | SR_N));
}

TEST(BitOps, BtstOfSshPops) {
    InterpMachine m;
    m.dsp.regs.sp = 1;
    m.dsp.regs.sc = 1;
    m.dsp.regs.ss[1] = makeReg48(0x000004, 0);
    m.loadP(0x100, {0x0BFC62});  // BTST #2,SSH
    m.step();
    EXPECT_TRUE(m.ccr() & SR_C);
    EXPECT_EQ(m.dsp.regs.sp, 0u);
}

TEST(BitOps, BrclrBranchesFromItsOwnAddress) {
    InterpMachine m;
    m.loadP(0x100, {0x0C8283, 0x000020});  // BRCLR #3,X:$2,*+$20
    m.step();
    EXPECT_EQ(m.dsp.getPC(), 0x120u);
    m.memory.set(MemArea_X, 2, 0x8);
    m.step();
    EXPECT_EQ(m.dsp.getPC(), 0x102u);
    EXPECT_EQ(m.dsp.regs.sp, 0u);
}

TEST(BitOps, JssetPushesTheAddressAfterBothWords) {
    InterpMachine m;
    m.memory.set(MemArea_X, 3, 0x1);
    m.loadP(0x100, {0x0B03A0, 0x000345});  // JSSET #0,X:$3,$345
    m.step();
    EXPECT_EQ(m.dsp.getPC(), 0x345u);
    EXPECT_EQ(m.dsp.regs.sp, 1u);
    EXPECT_EQ(hiword(m.dsp.regs.ss[1]), 0x102u);
}

TEST(BitOps, ResetResetsBothPeripheralSides) {
    // a peripheral reset clears nothing the recording sets hold, so count the calls
    struct CountingPeripherals final : public IPeripherals {
        CountingPeripherals() : IPeripherals(KindNop) {}
        uint32_t read(uint32_t, Instruction) override { return 0; }
        uint32_t* getRegisterPointer(uint32_t, Instruction) override { return nullptr; }
        void write(uint32_t, uint32_t) override {}
        void reset() override { ++resets; }
        void setSymbols(Disassembler&) override {}
        void terminate() override {}
        int resets = 0;
    };
    DefaultMemoryValidator validator;
    Memory memory(validator, 0x1000);
    CountingPeripherals px, py;
    DSP dsp(memory, &px, &py);
    installInterpreter(dsp);
    dsp.writePMemory(0x100, 0x000084);  // RESET
    dsp.setPC(0x100);
    const int x = px.resets, y = py.resets;
    dsp.interpretOne();
    EXPECT_EQ(px.resets, x + 1);
    EXPECT_EQ(py.resets, y + 1);
    // one set on both sides is reset once
    DSP shared(memory, &px, &px);
    installInterpreter(shared);
    shared.setPC(0x100);
    const int before = px.resets;
    shared.interpretOne();
    EXPECT_EQ(px.resets, before + 1);
}
