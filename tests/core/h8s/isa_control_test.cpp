// Control transfers, the stack instructions and the exception frames: branches and their
// conditions, calls and returns, PUSH/POP, STM/LDM, TRAPA, RTE in interrupt control modes
// 0 and 2, and the illegal-instruction exception.
#include "support/isa_machine.h"

using namespace mcu;

namespace {

using namespace isa_test;

// Drops the top byte of a stacked longword and keeps the 24-bit address. In a mode 0 exception
// frame that byte is the CCR, so 04 00 12 34 reads as 0x001234. At the SP of a mode 2 frame it
// would not give the return address, because EXR and a zero byte come first.
uint32_t long24At(H8S2350Emulator& m, uint32_t a) { return m.readLong(a) & 0xFFFFFF; }

struct BranchCase {
    uint8_t cond;
    uint8_t flags;
    bool taken;
};

// The condition table of Bcc, checked against both displacement forms.
const BranchCase kBranches[] = {
    {0x0, 0, true},
    {0x1, kCVZNH, false},
    {0x2, 0, true},
    {0x2, F::C, false},
    {0x2, F::Z, false},
    {0x3, F::Z, true},
    {0x3, 0, false},
    {0x4, F::C, false},
    {0x5, F::C, true},
    {0x6, F::Z, false},
    {0x7, F::Z, true},
    {0x8, F::V, false},
    {0x9, F::V, true},
    {0xA, F::N, false},
    {0xB, F::N, true},
    {0xC, F::N | F::V, true},
    {0xC, F::N, false},
    {0xD, F::V, true},
    {0xD, F::N | F::V, false},
    {0xE, F::Z, false},
    {0xE, F::N | F::V, true},
    {0xE, F::N, false},
    {0xF, F::N, true},
    {0xF, F::Z | F::N | F::V, true},
    {0xF, F::N | F::V, false},
};

TEST_F(IsaTest, BranchConditions) {
    for (const BranchCase& b : kBranches) {
        SCOPED_TRACE(::testing::Message() << "cond " << int(b.cond) << " flags " << int(b.flags));
        m->flags = b.flags;
        run({static_cast<uint8_t>(0x40 | b.cond), 0x10});
        EXPECT_EQ(m->pc, b.taken ? kCode + 2 + 0x10 : kCode + 2);
        EXPECT_EQ(result.pcChanged, b.taken ? 1 : 0);
        // d:16: the low nibble of the second byte is ignored; displacement -0x100.
        m->flags = b.flags;
        // Condition 0xE gives the second byte 0xE2. The base is now kCode + 4, so a taken branch
        // ends at kCode - 0xFC.
        run({0x58, static_cast<uint8_t>((b.cond << 4) | 0x2), 0xFF, 0x00});
        EXPECT_EQ(m->pc, b.taken ? kCode + 4 - 0x100 : kCode + 4);
    }
    // 0xFE is -2, which cancels the two bytes of the instruction itself.
    run({0x40, 0xFE});
    EXPECT_EQ(m->pc, kCode) << "BRA to itself";
}

// The three calls in the middle leave their return addresses on the stack together, twelve bytes
// in all, and the RTS loop then takes them off in reverse order. Each run executes one
// instruction, so the call targets need no code.
TEST_F(IsaTest, CallsAndReturns) {
    // BSR d:8 at 0x400100 with displacement 0x10 pushes 0x400102 and continues at 0x400112.
    run({0x55, 0x10}, kCode + 0x100);
    EXPECT_EQ(m->pc, kCode + 0x112);
    EXPECT_EQ(m->sp, kStackTop - 4);
    EXPECT_EQ(m->readLong(kStackTop - 4), kCode + 0x102) << "zero byte, then the 24-bit address";
    run({0x54, 0x70}, kCode + 0x112);
    EXPECT_EQ(m->pc, kCode + 0x102);
    EXPECT_EQ(m->sp, kStackTop);

    // BSR d:16 backwards; JSR @aa:24; JSR @ERn with a top byte; RTS pops each.
    run({0x5C, 0x00, 0xFF, 0xF0}, kCode + 0x200);
    EXPECT_EQ(m->pc, kCode + 0x204 - 0x10);
    EXPECT_EQ(long24At(*m, m->sp), kCode + 0x204);
    run({0x5E, 0x40, 0x08, 0x00}, kCode + 0x300);
    EXPECT_EQ(m->pc, 0x400800u);
    EXPECT_EQ(long24At(*m, m->sp), kCode + 0x304);
    m->setERd(2, 0x12345678);
    run({0x5D, 0x20}, kCode + 0x400);
    EXPECT_EQ(m->pc, 0x345678u);
    EXPECT_EQ(long24At(*m, m->sp), kCode + 0x402);
    EXPECT_EQ(m->sp, kStackTop - 12);
    for (uint32_t expect : {kCode + 0x402, kCode + 0x304, kCode + 0x204}) {
        run({0x54, 0x70}, kCode + 0x500);
        EXPECT_EQ(m->pc, expect);
    }
    EXPECT_EQ(m->sp, kStackTop);

    // JMP @ERn and JMP @aa:24 push nothing.
    m->setERd(3, 0xAB401234);
    run({0x59, 0x30});
    EXPECT_EQ(m->pc, 0x401234u);
    run({0x5A, 0x40, 0x56, 0x78});
    EXPECT_EQ(m->pc, 0x405678u);
    EXPECT_EQ(m->sp, kStackTop);
}

TEST_F(IsaTest, MemoryIndirectJumpAndCall) {
    // setVector takes a vector number and each entry is four bytes, so 0x20 / 4 = 8 names the
    // longword at 0x20.
    setVector(0x20 / 4, 0x00401000);  // branch table entry at 0x000020
    run({0x5B, 0x20});
    EXPECT_EQ(m->pc, 0x401000u) << "JMP @@aa:8 jumps through the longword at aa";
    EXPECT_EQ(m->sp, kStackTop) << "and pushes nothing";
    EXPECT_FALSE(m->halted);
    run({0x5F, 0x20});
    EXPECT_EQ(m->pc, 0x401000u);
    EXPECT_EQ(m->sp, kStackTop - 4) << "JSR @@aa:8 pushes its return address";
    EXPECT_EQ(long24At(*m, m->sp), kCode + 2);
}

TEST_F(IsaTest, Bsr16WithNonZeroSecondByteHalts) {
    const std::string out = run({0x5C, 0x01, 0x00, 0x10});
    EXPECT_NE(out.find("[BSR16-UNKNOWN]"), std::string::npos);
    EXPECT_TRUE(m->halted);
    EXPECT_EQ(m->sp, kStackTop);
}

TEST_F(IsaTest, RtsToInvalidAddressHalts) {
    m->writeLong(kStackTop - 4, 0x00200000);
    m->setSP24(kStackTop - 4);
    testing::internal::CaptureStderr();
    run({0x54, 0x70});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[RTS-HALT] Invalid return address 0x200000"), std::string::npos);
    EXPECT_TRUE(m->halted);
    // The return address is popped even though the CPU halts on it.
    EXPECT_EQ(m->sp, kStackTop);
}

// The steps build on each other: the POP.W reads the word that the PUSH.W left on the stack, so
// their order must stay.
TEST_F(IsaTest, WordAndLongPushPop) {
    // PUSH.W R7 writes the decremented SP's low word.
    run({0x6D, 0xF7});
    EXPECT_EQ(m->sp, 0xFFFBFEu);
    EXPECT_EQ(m->readWord(0xFFFBFE), 0xFBFE);
    // POP.W E3 loads E3 and leaves R3.
    m->setERd(3, 0x1111AAAA);
    run({0x6D, 0x7B});
    EXPECT_EQ(m->er[3], 0xFBFEAAAAu);
    EXPECT_EQ(m->sp, kStackTop);
    // PUSH.L ER7 stores the old ER7; POP.L ER7 keeps the loaded value, not the increment.
    m->setERd(7, 0x00FFFB10);
    run({0x01, 0x00, 0x6D, 0xF7});
    EXPECT_EQ(m->readLong(0xFFFB0C), 0x00FFFB10u);
    EXPECT_EQ(m->er[7], 0x00FFFB0Cu);
    // Replaces the pushed longword so that the two possible results differ. With 0x00FFFB10 still
    // there, the loaded value would equal the incremented pointer 0xFFFB0C + 4, and the test could
    // not tell them apart.
    m->writeLong(0xFFFB0C, 0x00FFF800);
    run({0x01, 0x00, 0x6D, 0x77});
    EXPECT_EQ(m->er[7], 0x00FFF800u);
    EXPECT_EQ(m->sp, 0xFFF800u);
    // MOV.W R5,@-ER1 is a plain pre-decrement store.
    m->setSP24(kStackTop);
    m->setERd(1, kRam + 0x10);
    m->setERd(5, 0x8001);
    const std::string out = run({0x6D, 0x95});
    EXPECT_EQ(m->er[1], kRam + 0x0E);
    EXPECT_EQ(m->readWord(kRam + 0x0E), 0x8001);
    EXPECT_EQ(cvznh(), F::N);
}

TEST_F(IsaTest, StmAndLdmOrder) {
    m->setERd(4, 0x44444444);
    m->setERd(5, 0x55555555);
    m->setERd(6, 0x66666666);
    // The 2 in the second byte stands for three registers, one less than the count. STM names the
    // first register of the list in its last byte (4), while LDM names the last one (6).
    run({0x01, 0x20, 0x6D, 0xF4});  // STM.L ER4-ER6,@-SP
    EXPECT_EQ(m->sp, kStackTop - 12);
    EXPECT_EQ(m->readLong(kStackTop - 4), 0x44444444u) << "the first register lies highest";
    EXPECT_EQ(m->readLong(kStackTop - 8), 0x55555555u);
    EXPECT_EQ(m->readLong(kStackTop - 12), 0x66666666u);
    // Cleared so that the values checked below can only come from the stack.
    for (int n = 4; n <= 6; ++n) m->setERd(n, 0);
    run({0x01, 0x20, 0x6D, 0x76});  // LDM.L @SP+,ER4-ER6
    EXPECT_EQ(m->er[4], 0x44444444u);
    EXPECT_EQ(m->er[5], 0x55555555u);
    EXPECT_EQ(m->er[6], 0x66666666u);
    EXPECT_EQ(m->sp, kStackTop);
}

TEST_F(IsaTest, LdmListWithEr7IsRefused) {
    m->setERd(5, 5);
    m->setERd(6, 6);
    // An LDM that did run would read this longword at SP, and the checks on the registers and SP
    // would show the change.
    m->writeLong(kStackTop, 0x11111111);
    const std::string out = run({0x01, 0x20, 0x6D, 0x77});  // LDM.L @SP+,ER5-ER7
    EXPECT_NE(out.find("[STM/LDM-BAD]"), std::string::npos);
    EXPECT_NE(out.find("LDM list ER5..ER7 is INVALID"), std::string::npos);
    EXPECT_EQ(m->er[5], 5u);
    EXPECT_EQ(m->er[6], 6u);
    EXPECT_EQ(m->sp, kStackTop);
    EXPECT_FALSE(m->halted);
}

struct FrameMode {
    const char* name;
    // Bit 0x20 separates the two rows: set for mode 2, clear for mode 0, and the EXR check after
    // RTE tests the same bit.
    uint8_t syscr;
    std::vector<uint8_t> frame;  // bytes at the new SP
};

class ExceptionFrames : public IsaTest, public ::testing::WithParamInterface<FrameMode> {};

// Pushes a frame directly, checks its raw bytes, then lets RTE take it apart again. Mode 0 stores
// four bytes, CCR and the 24-bit PC; mode 2 puts EXR and a zero byte in front and stores six.
TEST_P(ExceptionFrames, PushThenRteRoundTrip) {
    const FrameMode& mode = GetParam();
    m->syscr = mode.syscr;
    m->exr = 0x07;
    m->restoreCcr(0x04);
    m->pushExceptionFrame(0x001234, m->composeCcr(), 0x07);
    EXPECT_EQ(m->sp, kStackTop - mode.frame.size());
    for (size_t i = 0; i < mode.frame.size(); ++i)
        EXPECT_EQ(m->readByte(m->sp + static_cast<uint32_t>(i)), mode.frame[i]) << "frame byte " << i;
    // The on-chip window 0xFFF400-0xFFFBFF is stored at offsets 0x000-0x7FF.
    EXPECT_EQ(m->onchip_ram[0x800 - mode.frame.size()], mode.frame[0]);
    // CCR and EXR are overwritten so that the values seen after RTE must come from the frame; the
    // flag set below likewise has to be cleared by RTE.
    m->restoreCcr(0xFF);
    m->exr = 0x00;
    m->inService = true;
    run({0x56, 0x70});
    EXPECT_EQ(m->pc, 0x001234u);
    EXPECT_EQ(m->composeCcr(), 0x04);
    EXPECT_EQ(m->exr, mode.syscr & 0x20 ? 0x07 : 0x00) << "mode 0 leaves EXR alone";
    EXPECT_EQ(m->sp, kStackTop);
    EXPECT_FALSE(m->inService);
}

INSTANTIATE_TEST_SUITE_P(Modes, ExceptionFrames,
                         ::testing::Values(FrameMode{"mode0", 0x01, {0x04, 0x00, 0x12, 0x34}},
                                           FrameMode{"mode2", 0x21, {0x07, 0x00, 0x04, 0x00, 0x12, 0x34}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IsaTest, OddSpIsForcedEvenBeforeAFrame) {
    // 0xFFFC01 is rounded down to 0xFFFC00 first, and the four-byte frame then ends up at
    // 0xFFFBFC.
    m->setSP24(kStackTop + 1);
    m->pushExceptionFrame(0x2000, 0, 0);
    EXPECT_EQ(m->sp, kStackTop - 4);
    uint32_t mis = 0, cor = 0;
    m->getSpAlignmentCounts(mis, cor);
    EXPECT_EQ(cor, 1u);
}

TEST_F(IsaTest, TrapaVectorsThroughEightPlusN) {
    for (uint8_t n = 0; n < 4; ++n) {
        SCOPED_TRACE(int(n));
        setVector(8 + n, 0x00402000 + 0x100 * n);
        m->setSP24(kStackTop);
        m->restoreCcr(0x00);
        // The trap number sits in bits 4 and up of the second byte: TRAPA #2 is 57 20 and goes
        // through vector 10.
        const std::string out = run({0x57, static_cast<uint8_t>(n << 4)});
        EXPECT_NE(out.find("[TRAPA-EXEC] TRAPA #" + std::to_string(n)), std::string::npos);
        EXPECT_EQ(m->pc, 0x402000u + 0x100 * n);
        EXPECT_EQ(m->sp, kStackTop - 4);
        EXPECT_EQ(long24At(*m, m->sp), kCode + 2) << "the frame returns after the TRAPA";
        EXPECT_EQ(m->ccr & 0x80, 0x80) << "CCR.I set";
    }
    // The old reading of the second byte: 57 04 is no TRAPA and does nothing.
    m->setSP24(kStackTop);
    run({0x57, 0x04});
    EXPECT_EQ(m->pc, kCode + 2);
    EXPECT_EQ(m->sp, kStackTop);
}

TEST_F(IsaTest, TrapaThenRteInMode2) {
    m->syscr = 0x21;
    m->exr = 0x03;
    setVector(10, 0x00403000);
    m->restoreCcr(0x05);
    run({0x57, 0x20});
    EXPECT_EQ(m->pc, 0x403000u);
    EXPECT_EQ(m->sp, kStackTop - 6);
    run({0x56, 0x70}, 0x403000);
    EXPECT_EQ(m->pc, kCode + 2);
    EXPECT_EQ(m->composeCcr(), 0x05);
    EXPECT_EQ(m->exr, 0x03);
    EXPECT_EQ(m->sp, kStackTop);
}

TEST_F(IsaTest, IllegalInstructionWithAndWithoutVector4) {
    // 02 25 (STC with a second byte of 0x20 or more) is not an instruction.
    m->setERd(5, 0x5A);
    EXPECT_NE(run({0x02, 0x25}).find("[DEBUG] HALTING CPU: vector#4 empty"), std::string::npos);
    EXPECT_TRUE(m->halted);
    EXPECT_EQ(m->sp, kStackTop) << "no frame without a vector";
    // The first run halted the machine, so the flag is cleared by hand before the same bytes run
    // again with a vector in place.
    m->halted = false;
    setVector(4, 0x00404000);
    const std::string out = run({0x02, 0x25});
    EXPECT_NE(out.find("[EXC] Illegal instruction -> vec#4 handler at PC=0x404000"), std::string::npos);
    EXPECT_EQ(m->pc, 0x404000u);
    // The stacked PC points past the refused instruction, so an RTE from the handler would not run
    // it again.
    EXPECT_EQ(long24At(*m, m->sp), kCode + 2);
    EXPECT_EQ(m->rl[5], 0x5A);
    // A vector base in the on-chip window reads vector 4 as 0.
    m->vbr = 0xF81800;
    run({0x02, 0x25});
    EXPECT_EQ(m->pc, 0u);
}

TEST_F(IsaTest, PushByteAndUnknown56Forms) {
    m->setERd(3, 0xA5);
    run({0x56, 0x03});
    EXPECT_EQ(m->sp, kStackTop - 1);
    EXPECT_EQ(m->readByte(kStackTop - 1), 0xA5);
    // The byte push left SP odd, so it is reset before the exception below pushes its frame.
    m->setSP24(kStackTop);
    setVector(4, 0x00404000);
    const std::string out = run({0x56, 0x10});
    EXPECT_NE(out.find("[ERROR] Invalid instruction size 1 for 0x56"), std::string::npos);
    EXPECT_EQ(m->pc, 0x404000u);
}

}  // namespace
