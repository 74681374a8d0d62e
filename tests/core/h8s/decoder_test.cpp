// Decoder rules that the toolchain corpus cannot show: the records of the odd and
// undefined encodings, the fallback decode, and the record's own properties.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/h8s/decoder.h"
#include "core/h8s/diag/trace_settings.h"

using namespace mcu;

namespace {

// Feeds hand-written byte sequences to the decoder and compares the complete record, or the text
// it prints, with fixed expectations. decodeBytes serves the bytes from a zero-padded 16-byte
// buffer placed at pc, and answers 0 for addresses outside it; the tests reach decodeInstruction
// through it. The quiet setting is shared between tests, so each one sets it before it decodes,
// and output is captured around decodes that may print.
DecodedInstruction decodeBytes(std::vector<uint8_t> bytes, uint32_t pc = 0x1000) {
    bytes.resize(16, 0);
    struct Ctx {
        std::vector<uint8_t>* b;
        uint32_t base;
    } ctx{&bytes, pc};
    DecoderByteSource s;
    s.context = &ctx;
    s.read = [](void* c, uint32_t a) -> uint8_t {
        auto* x = static_cast<Ctx*>(c);
        // The subtraction is unsigned, so an address below the base wraps to a huge index (0x0FFF
        // - 0x1000 = 0xFFFFFFFF) and one comparison rejects both sides.
        const uint32_t i = a - x->base;
        return i < x->b->size() ? (*x->b)[i] : 0;
    };
    return decodeInstruction(s, pc);
}

struct Row {
    std::vector<uint8_t> bytes;
    const char* mnemonic;
    uint8_t size;
    int32_t cycles;
    uint8_t opcode, form, operandA, operandB;
    uint32_t immediate;
};

// Rows give only the bytes that matter; the rest reads as zero from the padding. The row 01 40 78
// 10 has four bytes yet expects size 10. Neighbouring encodings can share a mnemonic and differ
// elsewhere: 54 70 and 54 71 are both "RTS", with sizes 2 and 4, so every field is compared.
const Row kRows[] = {
    {{0x54, 0x70}, "RTS", 2, 4, 0x54, 0, 0, 0, 0},
    {{0x54, 0x71}, "RTS", 4, 1, 0x54, 7, 7, 1, 0},  // fallback: size 4 for high nibble 7
    {{0x56, 0x70}, "RTE", 2, 5, 0x56, 0, 0, 0, 0},
    {{0x56, 0x03}, "PUSH.B", 2, 4, 0x56, 0, 0, 0, 0},
    {{0x56, 0x10}, "RTE", 1, 6, 0x56, 0, 0, 0, 0},
    {{0x57, 0x00}, "TRAPA", 2, 7, 0x57, 0, 0, 0, 0},
    {{0x57, 0x10}, "TRAPA", 2, 7, 0x57, 0, 0, 0, 1},
    {{0x57, 0x20}, "TRAPA", 2, 7, 0x57, 0, 0, 0, 2},
    {{0x57, 0x30}, "TRAPA", 2, 7, 0x57, 0, 0, 0, 3},
    {{0x0F, 0x05}, "DAA.B", 2, 1, 0x0F, 0, 0, 5, 0},
    {{0x0F, 0x15}, "DAA.B", 2, 2, 0x0F, 0x0E, 0, 5, 0},
    {{0x0F, 0x95}, "MOV.L ERs,ERd", 2, 2, 0x0F, 0x0F, 1, 5, 0},
    {{0x1F, 0x0A}, "DAS.B", 2, 2, 0x1F, 0, 0, 0xA, 0},
    {{0x10, 0x20}, "OR.W", 2, 1, 0x10, 2, 2, 0, 0},  // invalid shift size: fallback
    {{0x00, 0x45}, "EXT_45", 3, 2, 0x45, 0, 0, 0, 0},
    {{0x00, 0x92}, "EXT_ALU_2", 4, 4, 0x92, 0, 0, 0, 0},
    {{0x00, 0x41}, "NOP", 4, 2, 0x00, 4, 4, 1, 0},
    {{0x00, 0xFF}, "NOP", 2, 2, 0x00, 0, 0, 0, 0},
    {{0x00, 0x85}, "AND_IMM8_R5", 3, 2, 0x85, 0, 0, 0, 0},
    {{0x78, 0x00, 0x6B, 0xA0}, "MOV.W Rs,@(d:32,ERd)", 8, 10, 0x78, 0, 0, 0, 0x6BA0},
    {{0x58, 0x40, 0x12, 0x34}, "", 4, 3, 0x58, 0, 4, 0, 0x1234},
    {{0x5B, 0x20}, "JMP @@aa:8", 2, 5, 0x5B, 0, 0, 0, 0x20},
    {{0x5F, 0x40}, "JSR @@aa:8", 2, 6, 0x5F, 0, 0, 0, 0x40},
    {{0x01, 0xC0, 0x50, 0x12}, "MULXS.B Rs,Rd", 4, 13, 0x01, 0x51, 0x50, 0x12, 0},
    {{0x01, 0xD0, 0x53, 0x12}, "DIVXS.W Rs,ERd", 4, 21, 0x01, 0x51, 0x53, 0x12, 0},
    {{0x01, 0x20, 0x6D, 0xF4}, "STM.L (ERn..),@-SP", 4, 6, 0x01, 0x10, 2, 4, 0},
    {{0x01, 0x20, 0x6D, 0x77}, "LDM.L @SP+,(ERn..)", 4, 6, 0x01, 0x11, 2, 5, 0},
    {{0x01, 0x41, 0x04, 0x03}, "ORC #xx:8,EXR", 4, 2, 0x01, 1, 3, 1, 0},
    {{0x01, 0x40, 0x78, 0x10}, "LDC/STC.W(01)", 10, 4, 0x01, 2, 4, 0, 0},
    {{0x01, 0x00, 0x6B, 0x20}, "MOV.L_ext(01)", 8, 4, 0x01, 3, 0, 0, 0},
    {{0x01, 0x80}, "0x01_PREFIX_UNKNOWN", 2, 2, 0x01, 0, 8, 0, 0},
    {{0x7A, 0x75}, "0x7A_IMM32", 6, 3, 0x7A, 0xFF, 0, 0, 0},
    {{0x6A, 0x45}, "0x6A_UNKNOWN", 2, 2, 0x6A, 0, 4, 5, 0},
    {{0xFF, 0xFF}, "NOP_FF", 2, 2, 0xFF, 0, 0, 0, 0},
    {{0x2A, 0x34}, "MOV.B @aa:8,Rd", 2, 4, 0x2A, 0x40, 0xA, 0x34, 0},
    {{0x9A, 0x10}, "ADDX_IMM8", 2, 1, 0x9A, 0, 0, 0xA, 0x10},
};

TEST(Decoder, RecordsOfTheDecodeTable) {
    h8s_trace::setQuiet(true);
    for (const Row& r : kRows) {
        // Without the casts the bytes would be streamed as characters.
        SCOPED_TRACE(::testing::Message() << std::hex << int(r.bytes[0]) << " " << int(r.bytes[1]));
        // Some encodings print a line even in quiet mode, so the output is captured and dropped.
        // Each capture must end before the next begins, as gtest allows only one per stream.
        testing::internal::CaptureStdout();
        const DecodedInstruction d = decodeBytes(r.bytes);
        testing::internal::GetCapturedStdout();
        EXPECT_STREQ(d.mnemonic, r.mnemonic);
        EXPECT_EQ(d.size, r.size);
        EXPECT_EQ(d.cycles, r.cycles);
        EXPECT_EQ(d.opcode, r.opcode);
        EXPECT_EQ(d.form, r.form);
        EXPECT_EQ(d.operandA, r.operandA);
        EXPECT_EQ(d.operandB, r.operandB);
        EXPECT_EQ(d.immediate, r.immediate);
        // Holds for branches too: 58 40 12 34 keeps its offset 0x1234 in immediate.
        EXPECT_EQ(d.displacement, 0);
        EXPECT_EQ(d.pc, 0x1000u);
    }
}

TEST(Decoder, UnknownFormsReportEveryTime) {
    h8s_trace::setQuiet(true);
    // Decoding the same bytes at the same address twice shows that the report is neither limited
    // to the first time nor silenced by quiet mode. It prints three bytes although the decoded
    // size is 2.
    for (int i = 0; i < 2; ++i) {
        testing::internal::CaptureStdout();
        const DecodedInstruction d = decodeBytes({0x57, 0x04, 0x99}, 0x2000);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "[UNKNOWN-OPCODE] @002000: 57 04 99 (decoded as size=2 cycles=1)\n");
        EXPECT_STREQ(d.mnemonic, "UNKNOWN");
    }
}

TEST(Decoder, DiagnosticLinesFollowTheQuietSetting) {
    h8s_trace::setQuiet(false);
    // Both streams are captured because the start line goes to stderr and the unknown-prefix line
    // to stdout.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    decodeBytes({0x01, 0x80});
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // Quiet mode is restored here both for the tests that follow and for the second half, where
    // the same bytes must print nothing.
    h8s_trace::setQuiet(true);
    EXPECT_NE(err.find("[DEBUG-DECODER-START] PC=0x001000 primaryOpcode=0x01"), std::string::npos);
    EXPECT_NE(out.find("[DEBUG] 0x01 prefix UNKNOWN: 01 80 at PC 0x001000 (size=2 fallback)"), std::string::npos);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    decodeBytes({0x01, 0x80});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Decoder, RecordIsASmallPlainValue) {
    const DecodedInstruction fresh(0x12345678);
    // The constructor keeps the low 24 bits of the address, dropping 0x12.
    EXPECT_EQ(fresh.pc, 0x345678u);
    EXPECT_EQ(fresh.cycles, 1);
    EXPECT_STREQ(fresh.mnemonic, "");
    EXPECT_LE(sizeof(DecodedInstruction), 32u);
    h8s_trace::setQuiet(true);
    // Mnemonics are shared static texts, not per-record strings.
    EXPECT_EQ(decodeBytes({0x0C, 0x12}).mnemonic, decodeBytes({0x0C, 0x34}, 0x8000).mnemonic);
    // The fallback takes the first two bytes as one word, and form receives the high nibble of the
    // second: 0x45 gives 4.
    const DecodedInstruction fb = decodeFallback(0x1345);
    EXPECT_STREQ(fb.mnemonic, "XOR.W");
    EXPECT_EQ(fb.form, 4);
}

}  // namespace
