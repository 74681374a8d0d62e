// Moves with memory in every addressing mode and the bit operations on registers and on
// memory bytes.
#include "support/isa_machine.h"

using namespace mcu;

namespace {

using namespace isa_test;

TEST_F(IsaTest, ByteAndWordAddressingModes) {
    m->writeByte(kRam + 0x20, 0x80);
    m->setERd(1, kRam + 0x20);
    run({0x68, 0x18});  // MOV.B @ER1,R0L
    EXPECT_EQ(m->rl[0], 0x80);
    EXPECT_EQ(cvznh(), F::N);
    run({0x68, 0x98});  // MOV.B R0L,@ER1 (store of the same byte)
    EXPECT_EQ(m->readByte(kRam + 0x20), 0x80);

    // @(d:16,ERs) with a negative displacement; @(d:32,ERs).
    m->writeByte(kRam + 0x1E, 0x00);
    run({0x6E, 0x1A, 0xFF, 0xFE});  // MOV.B @(-2:16,ER1),R2L
    EXPECT_EQ(m->rl[2], 0x00);
    EXPECT_EQ(cvznh(), F::Z);
    m->setERd(3, 0x1234);
    run({0x78, 0x10, 0x6B, 0xA3, 0x00, 0x00, 0x00, 0x40});  // MOV.W R3,@(0x40:32,ER1)
    EXPECT_EQ(m->readWord(kRam + 0x60), 0x1234);
    run({0x78, 0x10, 0x6B, 0x24, 0x00, 0x00, 0x00, 0x40});  // MOV.W @(0x40:32,ER1),R4
    EXPECT_EQ(m->r[4], 0x1234);
    run({0x78, 0x10, 0x6A, 0x2D, 0x00, 0x00, 0x00, 0x41});  // MOV.B @(0x41:32,ER1),R5L
    EXPECT_EQ(m->rl[5], 0x34);

    // MOV.W @(0x0004,ER3),R1 with ER3 in cpu_ram.
    m->setERd(3, kRam);
    m->writeWord(kRam + 4, 0xBEEF);
    run({0x6F, 0x31, 0x00, 0x04});
    EXPECT_EQ(m->r[1], 0xBEEF);
    run({0x69, 0xB1});  // MOV.W R1,@ER3
    EXPECT_EQ(m->readWord(kRam), 0xBEEF);

    // Absolute 16-bit addresses are sign-extended: 0xFA00 is 0xFFFA00.
    m->writeByte(0xFFFA00, 0x7E);
    run({0x6A, 0x08, 0xFA, 0x00});  // MOV.B @0xFA00:16,R0L
    EXPECT_EQ(m->rl[0], 0x7E);
    run({0x6A, 0xA8, 0x00, 0x10, 0x00, 0x30});  // MOV.B R0L,@0x100030:32
    EXPECT_EQ(m->readByte(0x100030), 0x7E);
    m->setERd(2, 0xCAFE);
    run({0x6B, 0xA2, 0x00, 0x10, 0x00, 0x40});  // MOV.W R2,@0x100040:32
    run({0x6B, 0x2A, 0x00, 0x10, 0x00, 0x40});  // MOV.W @0x100040:32,E2
    EXPECT_EQ(m->er[2], 0xCAFECAFEu);
}

TEST_F(IsaTest, PostIncrementAndPreDecrementBytes) {
    // MOV.B R1L,@-ER2 decrements within the low 24 bits and keeps the top byte.
    m->setERd(2, 0x55100001);
    m->setERd(1, 0x99);
    run({0x6C, 0xA9});
    EXPECT_EQ(m->er[2], 0x55100000u);
    EXPECT_EQ(m->readByte(0x100000), 0x99);
    run({0x6C, 0x2B});  // MOV.B @ER2+,R3L
    EXPECT_EQ(m->rl[3], 0x99);
    EXPECT_EQ(m->er[2], 0x55100001u);
    m->setERd(2, 0x55000000);
    run({0x6C, 0xA9});
    EXPECT_EQ(m->er[2], 0x55FFFFFFu) << "wraps at 24 bits";
}

TEST_F(IsaTest, LongMovesWithMemory) {
    m->setERd(1, kRam + 0x1000);
    m->writeLong(kRam + 0x0FFE, 0x89ABCDEF);
    run({0x01, 0x00, 0x6F, 0x12, 0xFF, 0xFE});  // MOV.L @(-2:16,ER1),ER2
    EXPECT_EQ(m->er[2], 0x89ABCDEFu);
    EXPECT_EQ(cvznh(), F::N);
    run({0x01, 0x00, 0x69, 0x93});  // MOV.L ER3,@ER1 (ER3 = 0)
    EXPECT_EQ(m->readLong(kRam + 0x1000), 0u);
    EXPECT_EQ(cvznh(), F::Z);
    run({0x01, 0x00, 0x78, 0x10, 0x6B, 0xA2, 0x00, 0x00, 0x01, 0x00});  // MOV.L ER2,@(0x100:32,ER1)
    EXPECT_EQ(m->readLong(kRam + 0x1100), 0x89ABCDEFu);
    run({0x01, 0x00, 0x6B, 0x24, 0x00, 0x10, 0x11, 0x00});  // MOV.L @0x101100:32,ER4
    EXPECT_EQ(m->er[4], 0x89ABCDEFu);
    m->writeLong(0xFFF800, 0x01020304);
    run({0x01, 0x00, 0x6B, 0x05, 0xF8, 0x00});  // MOV.L @0xF800:16,ER5 (sign-extended)
    EXPECT_EQ(m->er[5], 0x01020304u);
    run({0x01, 0x00, 0x6D, 0x16});  // MOV.L @ER1+,ER6
    EXPECT_EQ(m->er[1], kRam + 0x1004);
}

TEST_F(IsaTest, ImmediateGroupErrors) {
    setVector(4, 0x00404000);
    EXPECT_NE(run({0x79, 0x70, 0x12, 0x34}).find("[ERROR] 0x79 unknown sub-op 0x7"), std::string::npos);
    EXPECT_EQ(m->pc, 0x404000u);
    m->setSP24(kStackTop);
    m->setERd(0, 0x11);
    EXPECT_NE(run({0x7A, 0x70, 0, 0, 0, 0}).find("[7A-UNKNOWN]"), std::string::npos);
    EXPECT_TRUE(m->halted);
    EXPECT_EQ(m->er[0], 0x11u);
}

TEST_F(IsaTest, RegisterBitOperations) {
    struct Case {
        std::vector<uint8_t> code;
        uint8_t byte, flagsIn;
        uint8_t byteOut, flagsOut;
    };
    const Case cases[] = {
        {{0x70, 0x38}, 0x00, 0, 0x08, 0},     // BSET #3,R0L
        {{0x71, 0x78}, 0x80, 0, 0x00, 0},     // BNOT #7,R0L
        {{0x72, 0x08}, 0xFF, 0, 0xFE, 0},     // BCLR #0,R0L
        {{0x73, 0x38}, 0x08, F::Z, 0x08, 0},  // BTST #3 on a set bit clears Z
        {{0x73, 0x28}, 0x08, 0, 0x08, F::Z},    {{0x67, 0x18}, 0x00, F::C, 0x02, F::C},  // BST #1,R0L
        {{0x67, 0x98}, 0x02, F::C, 0x00, F::C},                                          // BIST #1,R0L
        {{0x74, 0x48}, 0x10, 0, 0x10, F::C},                                             // BOR #4
        {{0x74, 0xC8}, 0x10, 0, 0x10, 0},                                                // BIOR #4
        {{0x75, 0x48}, 0x10, F::C, 0x10, 0},                                             // BXOR #4
        {{0x76, 0x48}, 0x00, F::C, 0x00, 0},                                             // BAND #4
        {{0x76, 0xC8}, 0x00, F::C, 0x00, F::C},                                          // BIAND #4
        {{0x77, 0x08}, 0x01, 0, 0x01, F::C},                                             // BLD #0
        {{0x77, 0x88}, 0x00, 0, 0x00, F::C},  // BILD #0 with bit 0 = 0 sets C
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << int(c.code[0]) << " " << int(c.code[1]));
        m->setERd(0, 0xAAAA0000 | c.byte);
        m->flags = c.flagsIn;
        run(c.code);
        EXPECT_EQ(m->rl[0], c.byteOut);
        EXPECT_EQ(m->rh[0], 0x00);
        EXPECT_EQ(m->e[0], 0xAAAA);
        EXPECT_EQ(cvznh(), c.flagsOut);
    }
    // Register bit numbers: BSET R1H,R0H (60 10) and BTST R1H,R0H (63 10) take R1H & 7.
    m->setERd(0, 0);
    m->setERd(1, 0x0D00);
    run({0x60, 0x10});
    EXPECT_EQ(m->rh[0], 0x20);
    m->flags = F::Z;
    run({0x63, 0x10});
    EXPECT_EQ(cvznh(), 0);
}

TEST_F(IsaTest, MemoryBitOperations) {
    // 7D 30 70 20: BSET #2,@ER3.
    m->setERd(3, 0xAB100010);
    m->writeByte(0x100010, 0x01);
    run({0x7D, 0x30, 0x70, 0x20});
    EXPECT_EQ(m->readByte(0x100010), 0x05);
    // BCLR R0L,@ER3 with R0L = 8 clears bit 0.
    m->setERd(0, 8);
    run({0x7D, 0x30, 0x62, 0x80});
    EXPECT_EQ(m->readByte(0x100010), 0x04);
    // 7C 20 63 80: BTST R0L,@ER2, R0L = 9 tests bit 1.
    m->setERd(2, 0x400800);
    m->writeByte(0x400800, 0x02);
    m->setERd(0, 9);
    m->flags = F::Z;
    run({0x7C, 0x20, 0x63, 0x80});
    EXPECT_EQ(cvznh(), 0);
    // 7C 10 74 90: BIOR #1,@ER1 with bit 1 = 0 and C = 0 gives C = 1.
    m->setERd(1, 0x400800);
    m->writeByte(0x400800, 0x00);
    m->flags = 0;
    run({0x7C, 0x10, 0x74, 0x90});
    EXPECT_EQ(cvznh(), F::C);
    // 7C 90 77 00 is no instruction: refused without changing CCR.
    m->flags = F::V;
    testing::internal::CaptureStderr();
    run({0x7C, 0x90, 0x77, 0x00});
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[BITMANIP-UNKNOWN]"), std::string::npos);
    EXPECT_EQ(cvznh(), F::V);
    // BTST #3,@0x1234:16 and BSET #1,@aa:32.
    m->flashChip.image[0x1234] = 0x08;
    m->flags = F::Z;
    run({0x6A, 0x10, 0x12, 0x34, 0x73, 0x30});
    EXPECT_EQ(cvznh(), 0);
    m->writeByte(0x100020, 0x00);
    run({0x6A, 0x38, 0x00, 0x10, 0x00, 0x20, 0x70, 0x10});
    EXPECT_EQ(m->readByte(0x100020), 0x02);
    // BST #7,@aa:16 stores C; BILD #0 loads the inverted bit.
    m->writeByte(0xFFF500, 0x00);
    m->flags = F::C;
    run({0x6A, 0x18, 0xF5, 0x00, 0x67, 0x70});
    EXPECT_EQ(m->readByte(0xFFF500), 0x80);
    run({0x6A, 0x10, 0xF5, 0x00, 0x77, 0x80});
    EXPECT_EQ(cvznh(), F::C);
    // An unknown operation byte of the @ERd modify group halts.
    run({0x7D, 0x30, 0x50, 0x00});
    EXPECT_TRUE(m->halted);
}

}  // namespace
