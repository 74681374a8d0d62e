// System control (CCR and EXR transfers, EEPMOV, the undecoded 01 forms) and the
// executor's own rules: dispatch, the handler table, split writes and the unhandled path.
#include "core/h8s/decoder.h"
#include "support/isa_machine.h"

using namespace mcu;

namespace {

using namespace isa_test;

TEST_F(IsaTest, CcrTransfers) {
    m->restoreCcr(0x80);
    run({0x06, 0x7F});  // ANDC #0x7F,CCR
    EXPECT_EQ(m->ccr & 0x80, 0);
    run({0x04, 0x80});  // ORC #0x80,CCR
    EXPECT_EQ(m->ccr & 0x80, 0x80);
    run({0x07, 0x20});  // LDC #0x20,CCR
    EXPECT_EQ(m->composeCcr(), 0x20);
    EXPECT_EQ(cvznh(), F::H);
    run({0x05, 0x21});  // XORC #0x21,CCR
    EXPECT_EQ(m->composeCcr(), 0x01);
    run({0x07, 0xD5});
    run({0x02, 0x08});  // STC CCR,R0L
    EXPECT_EQ(m->rl[0], 0xD5);
    m->exr = 0x0085;
    run({0x02, 0x11});  // STC EXR,R1H
    EXPECT_EQ(m->rh[1], 0x85);
    m->setERd(2, 0x03);
    const uint8_t flagsBefore = m->flags;
    run({0x03, 0x1A});  // LDC R2L,EXR
    EXPECT_EQ(m->exr, 0x0003);
    EXPECT_EQ(m->flags, flagsBefore);
    m->setERd(2, 0x0A);
    run({0x03, 0x0A});  // LDC R2L,CCR
    EXPECT_EQ(m->composeCcr(), 0x0A);
}

TEST_F(IsaTest, ExrImmediatesAndMemoryForms) {
    m->exr = 0x0080;
    run({0x01, 0x41, 0x04, 0x03});  // ORC #3,EXR
    EXPECT_EQ(m->exr, 0x0083);
    run({0x01, 0x41, 0x06, 0xF8});  // ANDC #0xF8,EXR
    EXPECT_EQ(m->exr, 0x0080);
    run({0x01, 0x41, 0x07, 0x05});  // LDC #5,EXR
    EXPECT_EQ(m->exr, 0x0005);
    // 01 40 0x has no row: not executed, reported for the first eight executions.
    m->restoreCcr(0x00);
    EXPECT_NE(run({0x01, 0x40, 0x07, 0x80}).find("[LDC-EXT-NO-SUCH-ROW]"), std::string::npos);
    EXPECT_EQ(m->composeCcr(), 0x00);
    for (int i = 0; i < 7; ++i) run({0x01, 0x40, 0x07, 0x80});
    EXPECT_EQ(run({0x01, 0x40, 0x07, 0x80}), "");

    // STC.W CCR,@-ER5 then LDC.W @ER5+,EXR: the byte travels as the high byte of a word.
    m->restoreCcr(0x8A);
    m->setERd(5, kRam + 0x10);
    run({0x01, 0x40, 0x6D, 0xD0});
    EXPECT_EQ(m->er[5], kRam + 0x0E);
    EXPECT_EQ(m->readWord(kRam + 0x0E), 0x8A00);
    run({0x01, 0x41, 0x6D, 0x50});
    EXPECT_EQ(m->exr, 0x008A);
    EXPECT_EQ(m->er[5], kRam + 0x10);
    // LDC.W @(d:32,ERs),CCR and STC.W EXR,@aa:16.
    m->writeWord(kRam + 0x210, 0x2100);
    run({0x01, 0x40, 0x78, 0x50, 0x6B, 0x20, 0x00, 0x00, 0x02, 0x00});
    EXPECT_EQ(m->composeCcr(), 0x21);
    run({0x01, 0x41, 0x6B, 0x80, 0xF6, 0x00});
    EXPECT_EQ(m->readWord(0xFFF600), 0x8A00);
}

TEST_F(IsaTest, Eepmov) {
    for (uint32_t i = 0; i < 3; ++i) m->writeByte(0x10FFFE + i, static_cast<uint8_t>(0xA1 + i));
    m->setERd(4, 0x12340003);
    m->setERd(5, 0xAA10FFFE);
    m->setERd(6, 0x00400800);
    const std::string out = run({0x7B, 0xD4, 0x59, 0x8F});
    EXPECT_NE(out.find("EEPMOV.W  3 bytes  0x10FFFE -> 0x400800"), std::string::npos);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(m->readByte(0x400800 + i), 0xA1 + i);
    EXPECT_EQ(m->er[4], 0x12340000u);
    EXPECT_EQ(m->er[5], 0xAA110001u);
    EXPECT_EQ(m->er[6], 0x00400803u);
    m->setERd(4, 0x0100);  // R4L = 0: nothing copied
    EXPECT_NE(run({0x7B, 0x5C, 0x59, 0x8F}).find("0 bytes"), std::string::npos);
    EXPECT_EQ(m->er[5], 0xAA110001u);
    EXPECT_EQ(m->er[4], 0x0100u);
    EXPECT_NE(run({0x7B, 0x5C, 0x59, 0x8E}).find("[EEPMOV-UNKNOWN]"), std::string::npos);
    EXPECT_TRUE(m->halted);
}

TEST_F(IsaTest, UndecodedPrefixFormsHalt) {
    for (const std::vector<uint8_t>& code : {std::vector<uint8_t>{0x01, 0x80}, {0x01, 0xE0, 0x7B, 0x2C}}) {
        m->halted = false;
        const std::string out = run(code);
        EXPECT_NE(out.find("[0x01-UNDECODED]"), std::string::npos);
        EXPECT_TRUE(m->halted);
    }
}

TEST_F(IsaTest, UnhandledExtendedFormHalts) {
    const std::string out = run({0x00, 0x92, 0x00, 0x00});
    EXPECT_NE(out.find("[DIAG-ERROR] Unknown extended instruction 0x0092"), std::string::npos);
    EXPECT_NE(out.find("[OPCODE-MISSING]"), std::string::npos);
    EXPECT_NE(out.find("[DIAG-HALT]"), std::string::npos);
    EXPECT_TRUE(m->halted);
}

TEST_F(IsaTest, RunDecodedResultAndLastInstruction) {
    run({0x0C, 0x89});  // MOV.B R0L,R1L
    EXPECT_EQ(result.pcChanged, 0);
    EXPECT_EQ(result.cycles, 1u);
    EXPECT_EQ(m->lastInstrPc, kCode);
    EXPECT_EQ(m->lastInstrNextPc, kCode + 2);
    EXPECT_EQ(m->lastInstrOpcode, 0x0C);
    run({0x5A, 0x40, 0x10, 0x00});
    EXPECT_EQ(result.pcChanged, 1);
    EXPECT_EQ(result.newPc, 0x401000u);
    EXPECT_EQ(result.cycles, 4u);
    // The shift group is charged by the counter growth, so runDecoded reports 0.
    const uint64_t before = m->m_cycles;
    run({0x10, 0x08});
    EXPECT_EQ(result.cycles, 0u);
    EXPECT_EQ(m->m_cycles - before, 1u);
}

TEST_F(IsaTest, FastRouteHandlersMatchTheExecutor) {
    EXPECT_EQ(H8S2350Emulator::handlerForOpcode(0x00), nullptr);
    EXPECT_EQ(H8S2350Emulator::handlerForOpcode(0x68), nullptr);
    EXPECT_EQ(H8S2350Emulator::handlerForOpcode(0xF0), nullptr);
    ASSERT_NE(H8S2350Emulator::handlerForOpcode(0x79), nullptr);
    // 79 20 00 01: CMP.W #1,R0 on 0 through invokeHandler.
    place({0x79, 0x20, 0x00, 0x01}, kCode);
    const DecodedInstruction d = m->decodeInstruction(kCode);
    m->pc = kCode + d.size;
    EXPECT_TRUE(m->invokeHandler(H8S2350Emulator::handlerForOpcode(d.opcode), d));
    EXPECT_EQ(cvznh(), F::C | F::N | F::H);
    EXPECT_EQ(m->lastInstrNextPc, kCode + 4);
}

TEST_F(IsaTest, SplitWrites) {
    int words = 0, bytes = 0;
    m->write16Hook = [&](uint32_t, uint16_t) { ++words; };
    m->write8Hook = [&](uint32_t, uint8_t) { ++bytes; };
    m->writeWordSplit(0x0FFFFE, 0x1234);
    EXPECT_EQ(words, 1);
    EXPECT_EQ(bytes, 0);
    m->writeWordSplit(0x100000, 0x1234);
    EXPECT_EQ(words, 1);
    EXPECT_EQ(bytes, 2);
    m->writeLongSplit(0x0FFFFE, 0x12345678);  // high word in flash, low word in cpu_ram
    EXPECT_EQ(words, 2);
    EXPECT_EQ(bytes, 4);
}

}  // namespace
