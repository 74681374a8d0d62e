/*
 * Checks the opcode decoder against hand-encoded 24-bit words. An opcode is matched to one or two
 * instructions, and the other queries build on that result: field values, registers, word counts,
 * flags and memory addresses. A parallel opcode holds an ALU operation in its low byte and a move
 * in the upper 16 bits, so many cases test how the two parts are ordered and counted. Others pick
 * words whose fixed bits fit a row but whose field values must make it fail.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dsp56k/core/decoder.h"
#include "opcode_test_util.h"

using namespace dsp56k;

namespace {
// When a parallel opcode has both parts, first is the ALU operation and second the move. With one
// part it is in first, and second is InstructionNone.
struct Decoded {
    uint32_t parts;
    Instruction first, second;
};

Decoded decode(const OpcodeMatcher& m, uint32_t op) {
    Decoded d{};
    d.parts = m.getInstructionTypes(op, d.first, d.second);
    return d;
}

}  // namespace

TEST(Decoder, ZeroAndNoMoveForms) {
    auto d = decode(g_matcher, 0);
    EXPECT_EQ(d.parts, 1u);
    EXPECT_EQ(d.first, Nop);
    EXPECT_EQ(d.second, InstructionNone);

    // With a zero ALU byte the move is the only part, so it moves up into first.
    d = decode(g_matcher, 0x200000);
    EXPECT_EQ(d.parts, 1u);
    EXPECT_EQ(d.first, Move);
    EXPECT_EQ(d.second, InstructionNone);

    // ALU byte 0x13 is CLR, which takes first and pushes the move into second.
    d = decode(g_matcher, 0x200013);
    EXPECT_EQ(d.parts, 2u);
    EXPECT_EQ(d.first, Clr);
    EXPECT_EQ(d.second, Move);

    // exactly three non-zero ALU bytes have no ALU row (ADD and SUB refuse JJJ = 0)
    std::vector<uint32_t> none;
    // Runs through each non-zero ALU byte beside an empty move. Move turning up in first shows
    // that no ALU row accepted the byte.
    for (uint32_t alu = 1; alu < 256; ++alu) {
        d = decode(g_matcher, 0x200000 | alu);
        if (d.first == Move) {
            none.push_back(alu);
            EXPECT_EQ(d.parts, 1u);
            EXPECT_EQ(d.second, InstructionNone);
        } else {
            EXPECT_EQ(d.second, Move) << alu;
        }
    }
    EXPECT_EQ(none, (std::vector<uint32_t>{0x04, 0x08, 0x0C}));

    // a parallel opcode whose move part fits nothing, with a zero ALU byte: nothing at all
    d = decode(g_matcher, bin("0101 0110 0111 0100 0000 0000"));  // immediate with W = 0
    EXPECT_EQ(d.parts, 0u);
    EXPECT_EQ(d.first, InstructionNone);
    // a plain opcode that fits nothing still counts one part
    d = decode(g_matcher, bin("0000 1011 0101 1000 0001 1000"));  // BCHG #24
    EXPECT_EQ(d.parts, 1u);
    EXPECT_EQ(d.first, InstructionNone);
}

TEST(Decoder, FieldChecks) {
    struct Case {
        uint32_t op;
        Instruction first;
        Instruction second;
    };
    // Register and addressing limits decide these rows. In 0x56F400 the ea bits are 110100 and W
    // is 1, an immediate source. 0x567400 differs only in W = 0, which would make the immediate a
    // destination, so nothing matches. 0x56F100 has ea 110001, which is neither of the two
    // permitted codes of mode 6.
    const Case cases[] = {
        // bit numbers above 23 make the bit rows fail
        {bin("0000 1011 0101 1000 0001 0111"), Bchg_ea, InstructionNone},  // bchg #23,x:(r0)+
        {bin("0000 1011 0101 1000 0001 1000"), InstructionNone, InstructionNone},
        {bin("0000 1010 1100 1110 0001 1111"), InstructionNone, InstructionNone},  // jclr #31,a
        // CMP, CMPM and TFR refuse JJJ 1-3: those bytes are other instructions
        {0x200015, Maxm, Move},
        {0x200025, Sbc, Move},
        {0x200011, Rnd, Move},
        {0x200021, Adc, Move},
        {0x20000D, Cmp_S1S2, Move},  // cmp b,a (JJJ 0 means the other accumulator)
        {0x200001, Tfr, Move},
        // Tcc as a plain opcode refuses JJJ 1-3
        {bin("0000 0010 0000 0000 0000 1000"), Tcc_S1D1, InstructionNone},
        {bin("0000 0010 0000 0000 0001 0000"), InstructionNone, InstructionNone},
        {bin("0000 0010 0000 0000 0100 0000"), Tcc_S1D1, InstructionNone},
        // DDDD of MOVE (Rn+xxx) is at least 4
        {bin("0000 0010 0000 0000 1000 0011"), InstructionNone, InstructionNone},
        {bin("0000 0010 0000 0000 1000 0100"), Movex_Rnxxx, InstructionNone},
        // reserved register codes of MOVE S,D
        {0x206400, InstructionNone, InstructionNone},
        // DDDDD of MOVEC: 11 is reserved
        {bin("0000 0101 1111 0100 0010 1011"), InstructionNone, InstructionNone},
        {bin("0000 0101 1111 0100 0010 1010"), Movec_ea, InstructionNone},  // movec #xxxx,ep
        // mode 6 of an ea: 110000 only with ExtWordEa, 110100 only with ExtWordImmediate and W = 1
        {0x56F000, Movex_ea, InstructionNone},
        {0x56F400, Movex_ea, InstructionNone},
        {0x567400, InstructionNone, InstructionNone},
        {0x56F100, InstructionNone, InstructionNone},
        {bin("0000 1011 0111 0000 0000 0101"), Bchg_ea, InstructionNone},          // bchg #5,x:$xxxx
        {bin("0000 1011 0111 0100 0000 0101"), InstructionNone, InstructionNone},  // no immediate for BCHG
        // LUA accepts register codes 0-3 (ddddd) where MOVE does not
        {bin("0000 0100 0101 1000 0000 0001"), Lua_ea, InstructionNone},
    };
    for (const Case& k : cases) {
        const auto d = decode(g_matcher, k.op);
        EXPECT_EQ(d.first, k.first) << std::hex << k.op << " " << getInstructionName(d.first);
        EXPECT_EQ(d.second, k.second) << std::hex << k.op << " " << getInstructionName(d.second);
    }
    // Tests single rows without the search through the others. 0x15 has JJJ = 1, which CMP
    // refuses, 0x4D has JJJ = 4, which it accepts, and 0x08 has JJJ = 0, which ADD refuses.
    EXPECT_FALSE(OpcodeMatcher::matchOpcodeEntry(getOpcodeEntry(Cmp_S1S2), 0x200015));
    EXPECT_TRUE(OpcodeMatcher::matchOpcodeEntry(getOpcodeEntry(Cmp_S1S2), 0x20004D));
    EXPECT_FALSE(OpcodeMatcher::matchOpcodeEntry(getOpcodeEntry(Add_SD), 0x200008));
}

TEST(Decoder, RegisterCodeRule) {
    for (uint32_t code = 0; code < 64; ++code) {
        // Code 42 is the one valid code between 40 and 47; it is EP, as checked below.
        const bool reserved = code < 4 || (code >= 40 && code <= 47 && code != 42) || (code >= 50 && code <= 55);
        EXPECT_EQ(isValidRegisterCode(Movex_ea, code), !reserved) << code;
        // Codes 0 to 3 are left out because the lookup does give them registers, X0 to Y1,
        // although MOVE refuses them. From 4 upwards, having no register and being refused are the
        // same thing.
        if (code >= 4) {
            EXPECT_EQ(registerFromDDDDDD(code) == RegNone, reserved) << code;
        }
    }
    // The address-loading instructions do accept the low codes, so the validity rule depends on
    // the instruction as well as the code.
    for (Instruction i : {Lra_Rn, Lra_xxxx, Lua_ea, Lua_Rn}) EXPECT_TRUE(isValidRegisterCode(i, 2));
    EXPECT_EQ(registerFromDDDDDD(0), RegX0);
    EXPECT_EQ(registerFromDDDDDD(3), RegY1);
    EXPECT_EQ(registerFromDDDDDD(14), RegA);
    EXPECT_EQ(registerFromDDDDDD(42), RegEP);
    EXPECT_EQ(registerFromDDDDDD(57), RegSR);
    EXPECT_EQ(registerFromDDDDDD(63), RegLC);
}

TEST(Decoder, FieldTable) {
    // a run is a field only when its length matches; split values join high run first
    EXPECT_EQ(getFieldInfo(Bcc_xxx, Field_aaaa).shift, 6u);
    // The displacement is split into four bits from bit 6 and five from bit 0, with bit 5 not part
    // of it.
    EXPECT_EQ(getFieldInfo(Bcc_xxx, Field_aaaaa).shift, 0u);
    // A width of 0 marks a field the instruction does not have. A run of four a's is not found
    // when asking for a single a.
    EXPECT_EQ(getFieldInfo(Bcc_xxx, Field_a).width, 0u);
    EXPECT_EQ(getFieldValue(Bcc_xxx, Field_aaaa, Field_aaaaa, bin("0000 0101 0000 0111 1101 1111")), 0x1FFu);
    // The high run is 1 and the low run 0. The high run is shifted by the low run's width, so 1 <<
    // 5 gives 0x20.
    EXPECT_EQ(getFieldValue(Bcc_xxx, Field_aaaa, Field_aaaaa, bin("0000 0101 0000 0100 0100 0000")), 0x020u);
    EXPECT_EQ(getFieldInfo(Movex_Rnxxx, Field_a).shift, 6u);
    EXPECT_EQ(getFieldInfo(Movex_Rnxxx, Field_aaaaaa).shift, 11u);
    EXPECT_EQ(getFieldInfo(Lua_Rn, Field_aaa).shift, 11u);
    EXPECT_EQ(getFieldInfo(Lua_Rn, Field_aaaa).shift, 4u);
    EXPECT_EQ(getFieldInfo(Movep_SXqq, Field_q).shift, 6u);
    EXPECT_EQ(getFieldInfo(Movep_SXqq, Field_qqqqq).shift, 0u);
    EXPECT_EQ(getFieldInfo(Enddo, Field_o1).shift, 6u);
    // An ALU row leaves bits 8 to 23 to the move, and a move row leaves the low eight bits to the
    // ALU operation. Each row thus carries only the other part's field.
    EXPECT_EQ(getFieldInfo(Abs, Field_ParallelMove).shift, 8u);
    EXPECT_EQ(getFieldInfo(Abs, Field_ParallelMove).width, 16u);
    EXPECT_EQ(getFieldInfo(Abs, Field_ParallelAlu).width, 0u);
    EXPECT_EQ(getFieldInfo(Movexy, Field_ParallelAlu).mask, 0xFFu);
    EXPECT_EQ(getFieldInfo(Jcc_xxx, Field_aaaaaaaaaaaa).mask, 0xFFFu);
    // Reading an absent field yields 0 even from an opcode of all ones, so a caller that must tell
    // absent from zero needs hasField().
    EXPECT_EQ(getFieldValue(Nop, Field_RRR, 0xFFFFFF), 0u);  // absent
    // L is bit 19 and LL is bits 16 and 17. With all three set the joined value is (1 << 2) | 3 =
    // 7.
    EXPECT_EQ((getFieldValue<Movel_ea, Field_L, Field_LL>(bin("0100 1011 1101 1000 0000 0000"))), 7u);
    for (uint32_t f = 0; f < FieldCount; ++f) {
        EXPECT_FALSE(hasField(Nop, static_cast<Field>(f)));
        EXPECT_FALSE(hasField(Mpy_S1S2, Field_ssss));
    }
    EXPECT_TRUE(isPlainInstruction(Nop));
    EXPECT_FALSE(isPlainInstruction(Ifcc));
    EXPECT_FALSE(isPlainInstruction(Abs));
}

TEST(Decoder, WordCounts) {
    struct Case {
        uint32_t op;
        uint32_t words;
    };
    // A second word is needed for an immediate, an absolute address, a long displacement or a
    // branch or loop target. The short and long forms of one instruction are paired here, such as
    // the two BCC rows, because only the matched row and its ea bits tell them apart.
    const Case cases[] = {
        {0, 1},
        {0x200013, 1},
        {0xF098D2, 1},  // MAC with an X:Y move
        {0x44D800, 1},
        {0x56F400, 2},                              // immediate
        {0x56F000, 2},                              // absolute address
        {bin("0000 0001 0100 0000 1100 0000"), 2},  // add #xxxx,a
        {bin("0000 0110 0000 0001 1000 0000"), 2},  // do #1,xxxx
        {bin("0000 1101 0001 0000 0100 0000"), 2},  // bcc xxxx
        {bin("0000 0101 0000 0100 0100 0000"), 1},  // bcc xxx
        {bin("0000 1011 0101 1000 0000 0101"), 1},  // bchg #5,x:(r0)+
        {bin("0000 1011 0111 0000 0000 0101"), 2},  // bchg #5,x:$xxxx
        {0x0A70CE, 2},
        {bin("0000 0010 0000 0000 1000 0100"), 1},  // move x:(r0+xxx),x0
        {bin("0000 1100 0001 1000 0000 0000"), 2},  // extract #CO,a,a
    };
    for (const Case& k : cases) EXPECT_EQ(g_matcher.getOpWordCount(k.op), k.words) << std::hex << k.op;
    // With neither part known the length is 0, so code that steps by this count must handle that
    // case or it will not advance. A move in second alone still counts as one word.
    EXPECT_EQ(OpcodeMatcher::getOpWordCount(0x123456, InstructionNone, InstructionNone), 0u);
    EXPECT_EQ(OpcodeMatcher::getOpWordCount(0x200000, InstructionNone, Move), 1u);
    EXPECT_EQ(OpcodeMatcher::getFlags(Bsr_xxx, InstructionNone), uint32_t(OpFlagBranch | OpFlagPush));
    // The flags of both parts are combined. MOVE adds none here, so only the one from ABS remains.
    EXPECT_EQ(OpcodeMatcher::getFlags(Abs, Move), uint32_t(OpFlagWritesCcr));
    EXPECT_EQ(OpcodeMatcher::getFlags(InstructionNone, InstructionNone), 0u);
}

TEST(Decoder, FieldRegisters) {
    struct Case {
        Instruction inst;
        Field field;
        uint32_t op;
        RegisterId expected;
    };
    // Here RRR is 0 and rr is 0. The second pointer of an X:Y move comes from the opposite bank of
    // four, so rr selects R4. With RRR = 5, as in the row using 0xD8BD00, rr = 1 selects R1.
    const uint32_t macXY = 0xF098D2;  // mac x0,y0,a x:(r0)+,x0 y:(r4)+,y0
    // The same field bits can mean different registers, so the instruction is part of the lookup.
    // ff = 0 is X0 for Movexr_ea but Y0 for Moveyr_ea, and JJJ = 1 in ADD is whichever accumulator
    // d does not select. For MOVE L: the register depends on L and LL together, so asking for
    // either one gives the same pair.
    const Case cases[] = {
        {Movexy, Field_rr, macXY, RegR4},     // RRR < 4: R(rr + 4)
        {Movexy, Field_rr, 0xD8BD00, RegR1},  // RRR = 5, rr = 1
        {Movexy, Field_ee, macXY, RegX0},
        {Movexy, Field_ff, macXY, RegY0},
        {Mac_S1S2, Field_QQQ, macXY, RegY0X0},
        {Mac_S1S2, Field_d, macXY, RegA},
        {Cmpu_S1S2, Field_ggg, bin("0000 1100 0001 1111 1111 0001"), RegA},  // ggg 0, d = 1: the other accumulator
        {Cmpu_S1S2, Field_ggg, bin("0000 1100 0001 1111 1111 0000"), RegB},
        {Cmpu_S1S2, Field_ggg, bin("0000 1100 0001 1111 1111 1000"), RegX0},
        {Cmpu_S1S2, Field_ggg, bin("0000 1100 0001 1111 1111 0010"), RegNone},
        {Add_SD, Field_JJJ, 0x200010, RegB},
        {Add_SD, Field_JJJ, 0x200018, RegA},
        {Add_SD, Field_JJJ, 0x200060, RegX1},
        {Movexr_ea, Field_ff, bin("0001 1000 1000 0000 0000 0000"), RegA},
        {Movexr_ea, Field_ff, bin("0001 0000 1000 0000 0000 0000"), RegX0},
        {Moveyr_ea, Field_ff, bin("0001 0000 1100 0000 0000 0000"), RegY0},
        {Movexr_ea, Field_F, bin("0001 0001 1000 0000 0000 0000"), RegY1},
        {Moveyr_ea, Field_e, bin("0001 0100 1100 0000 0000 0000"), RegX1},
        {Movec_ea, Field_DDDDD, bin("0000 0101 1111 0100 0011 1001"), RegSR},
        {Movec_ea, Field_DDDDD, bin("0000 0101 1111 0100 0010 0011"), RegM3},
        {Movec_ea, Field_DDDDD, bin("0000 0101 1111 0100 0010 1011"), RegNone},
        {Lua_Rn, Field_dddd, bin("0000 0100 0000 0000 0000 1001"), RegN1},
        {Lua_Rn, Field_dddd, bin("0000 0100 0000 0000 0000 0111"), RegR7},
        {Clb, Field_S, bin("0000 1100 0001 1110 0000 0010"), RegB},
        {Bchg_ea, Field_S, bin("0000 1011 0101 1000 0100 0101"), RegNone},  // a memory space, not a register
        {Extract_S1S2, Field_s, bin("0000 1100 0001 1010 0001 0000"), RegB},
        {Movel_ea, Field_L, bin("0100 1011 1101 1000 0000 0000"), RegBA},
        {Movel_ea, Field_LL, bin("0100 1011 1101 1000 0000 0000"), RegBA},
        {Movel_ea, Field_L, bin("0100 1010 1101 1000 0000 0000"), RegAB},
        {Dmac, Field_QQQQ, bin("0000 0001 0010 0101 1000 1100"), RegY1X0},
        {Andi, Field_EE, bin("0000 0000 1111 1110 1011 1010"), RegCOM},
        {Bcc_xxx, Field_CCCC, bin("0000 0101 0000 0100 0100 0000"), RegCCR},
        {Insert_S1S2, Field_qqq, bin("0000 1100 0001 1011 0010 0000"), RegA0},
        {Merge, Field_SSS, 0x0C1B8C, RegX1},
        {Movex_ea, Field_dd, 0x44D800, RegX0},
        {Movex_ea, Field_ddd, 0x56F400, RegA},
        {Mac_Sn, Field_QQ, bin("0000 0001 0000 0001 1100 0010"), RegY1},
        {Maci, Field_qq, 0x0141D2, RegY0},
        {Tcc_S1D1S2D2, Field_ttt, bin("0000 0011 0010 0011 0100 1101"), RegR3},
        {Tcc_S1D1S2D2, Field_TTT, bin("0000 0011 0010 0011 0100 1101"), RegR5},
        {Nop, Field_RRR, 0, RegNone},
    };
    for (const Case& k : cases)
        EXPECT_EQ(getFieldRegister(k.inst, k.field, k.op), k.expected)
            << getInstructionName(k.inst) << " " << getFieldName(k.field) << " " << std::hex << k.op;
}

// Checks which operand addresses can be told from the instruction words alone. A short address
// comes from the opcode and an absolute one from the extension word, while peripheral codes count
// up from 0xFFFFC0, so 0x23 becomes 0xFFFFE3. A register-indirect ea is reported as found, but
// with the marker 0xFF000000 because its address depends on R at run time.
TEST(Decoder, MemoryAddresses) {
    struct Case {
        uint32_t op;
        uint32_t ext;
        bool known;
        uint32_t address;
        EMemArea area;
    };
    const Case cases[] = {
        {bin("0100 1100 1001 0000 0000 0000"), 0, true, 0x10, MemArea_Y},      // move y:<$10,a
        {0x569000, 0, true, 0x10, MemArea_X},                                  // move x:<$10,a
        {0x56F000, 0x1234, true, 0x1234, MemArea_X},                           // move x:$1234,a
        {0x44D800, 0, true, 0xFF000000, MemArea_X},                            // move x:(r0)+,x0: run-time address
        {bin("0000 1000 0100 1110 0010 0011"), 0, true, 0xFFFFE3, MemArea_X},  // movep x:$ffe3,a
        {bin("0000 1001 0100 1110 0010 0011"), 0, true, 0xFFFFE3, MemArea_Y},  // movep y:$ffe3,a
        {bin("0000 1000 0101 1000 1010 0000"), 0, true, 0xFFFFE0, MemArea_X},  // movep x:$ffe0,x:(r0)+
        {bin("0000 0111 0001 0010 0000 1110"), 0, true, 0x12, MemArea_P},      // movem a,p:<$12
        {bin("0000 0010 0000 0000 1000 0100"), 0, false, 0, MemArea_X},        // move x:(r0+xxx),x0
        {0x0A70CE, 0x10, false, 0, MemArea_X},                                 // move x:(r0+xxxx),a
        {bin("0000 1011 0001 0010 0101 0111"), 0, false, 0, MemArea_None},     // bchg #23,y:<$12: no W field
        {0xF098D2, 0, false, 0, MemArea_None},                                 // X:Y move
        {0x00000A, 0, false, 0, MemArea_None},                                 // no instruction
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.op);
        uint32_t address;
        EMemArea area;
        EXPECT_EQ(g_matcher.getMemoryAddress(address, area, k.op, k.ext), k.known);
        // The outputs are compared only after a true return, so the address and area in the other
        // rows are placeholders.
        if (k.known) {
            EXPECT_EQ(address, k.address);
            EXPECT_EQ(area, k.area);
        }
    }

    // the second part is tried when the first has no memory operand
    uint32_t address;
    EMemArea area;
    EXPECT_TRUE(g_matcher.getMemoryAddress(address, area, 0x44D83A, 0));  // asl b x:(r0)+,x0
    EXPECT_EQ(area, MemArea_X);
}

// The direction bit decides, not the mere use of program memory. In MOVEM it is bit 15, where 0
// means that P is the destination.
TEST(Decoder, ProgramMemoryWrites) {
    EXPECT_TRUE(g_matcher.writesPMemory(bin("0000 0111 0001 0010 0000 1110")));   // movem a,p:<$12
    EXPECT_FALSE(g_matcher.writesPMemory(bin("0000 0111 1001 0010 0000 1110")));  // movem p:<$12,a
    EXPECT_TRUE(g_matcher.writesPMemory(bin("0000 0111 0101 1000 1000 1110")));   // movem a,p:(r0)+
    EXPECT_FALSE(g_matcher.writesPMemory(bin("0000 1000 1101 1010 0110 0010")));  // movep p:(r2)+,x:$ffe2
    EXPECT_TRUE(g_matcher.writesPMemory(bin("0000 1000 0101 1010 0110 0010")));   // movep x:$ffe2,p:(r2)+
    // In this form bit 15 belongs to the fixed pattern and the direction bit is bit 14. It is 0
    // here, so the word is a write even though bit 15 is set.
    EXPECT_TRUE(g_matcher.writesPMemory(bin("0000 0000 1001 1010 0000 0010")));   // movep x:qq,p:(r2)+
    EXPECT_FALSE(g_matcher.writesPMemory(0x44D800));
    EXPECT_FALSE(g_matcher.writesPMemory(0));
}
