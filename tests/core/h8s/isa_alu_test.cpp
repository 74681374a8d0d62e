// Results and flags of the register data operations, from the manual's definitions:
// arithmetic, decimal adjust, logic, shifts and rotates, multiply and divide.
#include <functional>

#include "support/isa_machine.h"

using namespace mcu;

namespace {

using namespace isa_test;
using Setup = std::function<void(H8S2350Emulator&)>;

// One row of the instruction table. A row checks a single destination register, but as a whole
// longword, so a byte or word operation is also checked for leaving the rest of that register
// alone.
struct AluCase {
    const char* name;
    // Complete instruction, prefix bytes included: the signed divides start with 01 D0 and the
    // signed multiplies with 01 C0.
    std::vector<uint8_t> code;
    Setup setup;
    unsigned reg;       // longword register checked afterwards
    uint32_t expect;    // its value
    uint8_t flagsWant;  // C V Z N H after the instruction
};

// Goes through setERd instead of writing er[n], because the test compares the e, r, rh, rl and sp
// views with er for the registers set here too.
void er(H8S2350Emulator& m, int n, uint32_t v) { m.setERd(n, v); }
// Builds the setup step of a row: the listed registers, then the flags byte. Registers left out
// keep the fixture's values, and rows with an empty list, such as SUBX #0,R0L expecting
// 0x000000FF, rely on those being zero.
Setup regs(std::initializer_list<std::pair<int, uint32_t>> list, uint8_t flags = 0) {
    // The array behind an initializer_list ends with the expression that made it, while the setup
    // runs much later from the static table, so the closure needs its own copy.
    std::vector<std::pair<int, uint32_t>> v(list);
    return [v, flags](H8S2350Emulator& m) {
        for (auto& [n, x] : v) er(m, n, x);
        // Assigns the whole byte, not only C V Z N H, so a flag that a row doesn't name starts
        // clear.
        m.flags = flags;
    };
}

// Values are worked out by hand. DIVXU.B 0107/10 is 263 / 16 = 16 remainder 7, with the remainder
// in the high byte and the quotient in the low byte, hence 0x0710. DIVXS.W -100000/7 gives -14285
// (C833) and remainder -5 (FFFB). The ADDX and SUBX rows come with Z both set and clear
// beforehand, since a zero result keeps the old Z instead of setting it. The table must stay above
// the instantiation, which copies it during static initialisation.
const AluCase kCases[] = {
    // ADD / ADDX / INC / ADDS
    {"ADD.B R0L,R1H 7F+01", {0x08, 0x81}, regs({{0, 0x7F}, {1, 0x0100}}), 1, 0x8000, F::V | F::N | F::H},
    {"ADD.W R1,R0 FFFF+1", {0x09, 0x10}, regs({{0, 0xFFFF}, {1, 1}}), 0, 0, F::C | F::Z | F::H},
    {"ADD.L ER1,ER0 7FFFFFFF+1", {0x0A, 0x90}, regs({{0, 0x7FFFFFFF}, {1, 1}}), 0, 0x80000000, F::V | F::N | F::H},
    {"ADD.B #1,R0L on FF", {0x88, 0x01}, regs({{0, 0xFF}}), 0, 0, F::C | F::Z | F::H},
    {"ADD.W #0x1000,E2", {0x79, 0x1A, 0x10, 0x00}, regs({{2, 0xF0000001}}), 2, 0x00000001, F::C | F::Z},
    {"ADD.L #imm carries out", {0x7A, 0x13, 0x80, 0x00, 0x00, 0x00}, regs({{3, 0x80000000}}), 3, 0, F::C | F::Z | F::V},
    {"ADDX R0L,R1L 0+0, Z kept set", {0x0E, 0x89}, regs({}, F::Z), 1, 0, F::Z},
    {"ADDX R0L,R1L 0+0, Z kept clear", {0x0E, 0x89}, regs({}, 0), 1, 0, 0},
    {"ADDX #1,R0L 7E+1+C", {0x98, 0x01}, regs({{0, 0x7E}}, F::C), 0, 0x80, F::V | F::N | F::H},
    {"INC.B R0L 7F, C kept", {0x0A, 0x08}, regs({{0, 0x7F}}, F::C), 0, 0x80, F::V | F::N | F::C},
    {"INC.W #2,R0 7FFF", {0x0B, 0xD0}, regs({{0, 0x7FFF}}), 0, 0x8001, F::V | F::N},
    {"INC.L #1,ER5 FFFFFFFF", {0x0B, 0x75}, regs({{5, 0xFFFFFFFF}}), 5, 0, F::Z},
    {"ADDS #4,ER7 leaves flags", {0x0B, 0x97}, regs({{7, 0xFFFBF0}}, kCVZNH), 7, 0xFFFBF4, kCVZNH},
    // SUB / SUBX / DEC / SUBS / CMP / NEG
    {"SUB.B R1L,R0L 00-01", {0x18, 0x98}, regs({{1, 0x01}}), 0, 0xFF, F::C | F::N | F::H},
    {"SUB.W #1,R0 8000", {0x79, 0x30, 0x00, 0x01}, regs({{0, 0x8000}}), 0, 0x7FFF, F::V | F::H},
    {"SUB.L ER1,ER0 equal", {0x1A, 0x90}, regs({{0, 0x12345678}, {1, 0x12345678}}), 0, 0, F::Z},
    {"SUBX #0,R0L 00-0-C", {0xB8, 0x00}, regs({}, F::C | F::Z), 0, 0xFF, F::C | F::N | F::H},
    {"SUBX R1L,R0L 00-00-0, Z kept", {0x1E, 0x98}, regs({}, F::Z), 0, 0, F::Z},
    {"DEC.B R0L 80, C kept", {0x1A, 0x08}, regs({{0, 0x80}}, F::C), 0, 0x7F, F::V | F::C},
    {"DEC.W #2,R0 8001", {0x1B, 0xD0}, regs({{0, 0x8001}}), 0, 0x7FFF, F::V},
    {"DEC.L #2,ER0 80000001", {0x1B, 0xF0}, regs({{0, 0x80000001}}), 0, 0x7FFFFFFF, F::V},
    {"SUBS #2,ER3", {0x1B, 0x83}, regs({{3, 1}}), 3, 0xFFFFFFFF, 0},
    {"CMP.L ER1,ER0 0-1", {0x1F, 0x90}, regs({{0, 0}, {1, 1}}), 0, 0, F::C | F::N | F::H},
    {"CMP.B #55,R0H equal", {0xA0, 0x55}, regs({{0, 0x5500}}, kCVZNH), 0, 0x5500, F::Z},
    {"CMP.W #1,R0 0", {0x79, 0x20, 0x00, 0x01}, regs({{0, 0}}), 0, 0, F::C | F::N | F::H},
    {"CMP.W E1,R0 signed overflow", {0x1D, 0x90}, regs({{0, 0x8000}, {1, 0x00010000}}), 0, 0x8000, F::V | F::H},
    {"CMP.L #imm", {0x7A, 0x20, 0x00, 0x00, 0x00, 0x02}, regs({{0, 1}}), 0, 1, F::C | F::N | F::H},
    {"NEG.B R0L 80", {0x17, 0x88}, regs({{0, 0x80}}), 0, 0x80, F::V | F::C | F::N},
    {"NEG.W R0 0", {0x17, 0x90}, regs({{0, 0}}), 0, 0, F::Z},
    {"NEG.L ER2 1", {0x17, 0xB2}, regs({{2, 1}}), 2, 0xFFFFFFFF, F::C | F::N | F::H},
    {"EXTU.W R0", {0x17, 0x50}, regs({{0, 0x1280}}, F::N), 0, 0x0080, 0},
    {"EXTS.W R0", {0x17, 0xD0}, regs({{0, 0x1280}}), 0, 0xFF80, F::N},
    {"EXTS.L ER0", {0x17, 0xF0}, regs({{0, 0x00008000}}), 0, 0xFFFF8000, F::N},
    {"EXTU.L ER4", {0x17, 0x74}, regs({{4, 0xFFFF0000}}), 4, 0, F::Z},
    // Decimal adjust: the register is the low nibble of the second byte.
    {"DAA R0L 0A", {0x0F, 0x08}, regs({{0, 0x0A}}), 0, 0x10, 0},
    {"DAA R0L 9A", {0x0F, 0x08}, regs({{0, 0x9A}}), 0, 0x00, F::C | F::Z},
    {"DAA R0L 12 with H", {0x0F, 0x08}, regs({{0, 0x12}}, F::H), 0, 0x18, F::H},
    {"DAA R0H adjusts R0H only", {0x0F, 0x00}, regs({{0, 0x0A0A}}), 0, 0x100A, 0},
    {"DAS R1L 3C with H", {0x1F, 0x09}, regs({{1, 0x3C}}, F::H), 1, 0x36, F::H},
    {"DAS R1L FF with C,H", {0x1F, 0x09}, regs({{1, 0xFF}}, F::C | F::H), 1, 0x99, F::C | F::H | F::N},
    {"DAS R1H adjusts R1H only", {0x1F, 0x01}, regs({{1, 0x3C3C}}, F::H), 1, 0x363C, F::H},
    // Logic
    {"AND.B R0H,R0L", {0x16, 0x08}, regs({{0, 0x0FF0}}, F::C | F::V), 0, 0x0F00, F::C | F::Z},
    {"OR.W E1,R2", {0x64, 0x92}, regs({{1, 0x80000000}, {2, 0x0001}}), 2, 0x8001, F::N},
    {"XOR.L ER1,ER0", {0x01, 0xF0, 0x65, 0x10}, regs({{0, 0xFFFF0000}, {1, 0xFFFFFFFF}}), 0, 0x0000FFFF, 0},
    {"AND.L #imm", {0x7A, 0x60, 0x00, 0xFF, 0xFF, 0xFF}, regs({{0, 0x81234567}}), 0, 0x00234567, 0},
    {"XOR.B #AA,R7L", {0xDF, 0xAA}, regs({{7, 0xFFFCAA}}), 7, 0xFFFC00, F::Z},
    {"NOT.L ER0", {0x17, 0x30}, regs({{0, 0x0F0F0F0F}}), 0, 0xF0F0F0F0, F::N},
    // Shifts and rotates
    {"SHAL.B #2,R0L on 60", {0x10, 0xC8}, regs({{0, 0x60}}), 0, 0x80, F::C | F::N | F::V},
    {"SHLL.B R0L on 80", {0x10, 0x08}, regs({{0, 0x80}}), 0, 0, F::C | F::Z},
    {"SHAR.B R0L on 81", {0x11, 0x88}, regs({{0, 0x81}}), 0, 0xC0, F::C | F::N},
    {"SHLR.L ER0 on 1", {0x11, 0x30}, regs({{0, 1}}), 0, 0, F::C | F::Z},
    {"ROTXL.W R0 C=1 on 8000", {0x12, 0x10}, regs({{0, 0x8000}}, F::C), 0, 0x0001, F::C},
    {"ROTL.W R0 on 8000", {0x12, 0x90}, regs({{0, 0x8000}}), 0, 0x0001, F::C},
    {"ROTXR.B #2,R0L on 01", {0x13, 0x48}, regs({{0, 0x01}}), 0, 0x80, F::N},
    {"ROTR.L #2,ER0 on 3", {0x13, 0xF0}, regs({{0, 3}}), 0, 0xC0000000, F::C | F::N},
    {"SHLL.W #2,E1", {0x10, 0x59}, regs({{1, 0x40000000}}), 1, 0, F::C | F::Z},
    // Multiply and divide
    {"MULXU.B R1H,R0", {0x50, 0x10}, regs({{0, 0xFF}, {1, 0xFF00}}, kCVZNH), 0, 0xFE01, kCVZNH},
    {"MULXU.W R1,ER0", {0x52, 0x10}, regs({{0, 0x1234FFFF}, {1, 0xFFFF}}), 0, 0xFFFE0001, 0},
    {"MULXS.B R1H,R2", {0x01, 0xC0, 0x50, 0x12}, regs({{1, 0xFF00}, {2, 0x0005}}), 2, 0xFFFB, F::N},
    {"MULXS.W R1,ER0 FFFF*2", {0x01, 0xC0, 0x52, 0x10}, regs({{0, 0x00000002}, {1, 0xFFFF}}), 0, 0xFFFFFFFE, F::N},
    {"DIVXU.B 0107/10", {0x51, 0x10}, regs({{0, 0x0107}, {1, 0x1000}}), 0, 0x0710, 0},
    {"DIVXU.W divisor 8000 sets N", {0x53, 0x10}, regs({{0, 0x00018001}, {1, 0x8000}}), 0, 0x00010003, F::N},
    {"DIVXS.B -7/2", {0x01, 0xD0, 0x51, 0x10}, regs({{0, 0xFFF9}, {1, 0x0200}}), 0, 0xFFFD, F::N},
    {"DIVXS.W -100000/7", {0x01, 0xD0, 0x53, 0x10}, regs({{0, 0xFFFE7960}, {1, 7}}), 0, 0xFFFBC833, F::N},
    {"DIVXU.B by zero: unchanged, Z", {0x51, 0x10}, regs({{0, 0x1234}}, F::N), 0, 0x1234, F::Z},
    {"DIVXS.W by zero: unchanged, Z, N kept",
     {0x01, 0xD0, 0x53, 0x10},
     regs({{0, 0x12345678}}, F::N),
     0,
     0x12345678,
     F::Z | F::N},
    {"DIVXS.W 80000000/-1 overflows without a trap",
     {0x01, 0xD0, 0x53, 0x10},
     regs({{0, 0x80000000}, {1, 0xFFFF}}),
     0,
     0x00000000,
     0},
};

// IsaTest is already a gtest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class AluTest : public IsaTest, public ::testing::WithParamInterface<AluCase> {};

TEST_P(AluTest, ResultAndFlags) {
    const AluCase& c = GetParam();
    c.setup(*m);
    // Taken after the setup, which overwrites the whole flags byte, and before the run, so any
    // difference later comes from the instruction.
    const uint8_t control = m->flags & 0xE0;
    run(c.code);
    EXPECT_FALSE(m->halted);
    EXPECT_EQ(m->er[c.reg], c.expect) << std::hex << "got 0x" << m->er[c.reg];
    EXPECT_EQ(cvznh(), c.flagsWant) << std::hex << "flags 0x" << int(m->flags);
    EXPECT_EQ(m->flags & 0xE0, control) << "I, UI and bit 7 of the flags byte are never touched";
    // The views stay in step with the longword.
    for (int n = 0; n < 8; ++n) {
        // All eight registers are compared, not just the destination. For 0x12345678, e is 0x1234,
        // r is 0x5678, rh is 0x56 and rl is 0x78.
        EXPECT_EQ(m->er[n], (uint32_t(m->e[n]) << 16) | m->r[n]);
        EXPECT_EQ(m->r[n], (m->rh[n] << 8) | m->rl[n]);
    }
    // sp holds just the low 24 bits of ER7; the ADDS #4,ER7 and XOR.B #AA,R7L rows change it
    // through ordinary data operations.
    EXPECT_EQ(m->sp, m->er[7] & 0xFFFFFF);
    // Execution must fall through to the next instruction. This also holds for the divide by zero
    // and overflow rows, which would end elsewhere if they entered an exception.
    EXPECT_EQ(m->pc, kCode + decoded.size);
}

// gtest wants unique names made of letters, digits and underscores. The index keeps them unique
// when two names differ only in punctuation; the first row becomes 0_ADD_B_R0L_R1H_7F_01.
// Inserting a row renumbers the tests after it.
INSTANTIATE_TEST_SUITE_P(Families, AluTest, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string s = std::to_string(info.index) + "_";
    // The cast matters because isalnum is undefined for a negative char.
    for (const char* p = info.param.name; *p; ++p) s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return s;
});

// All the runs share one machine, and their order matters: each repeated fault must follow the one
// that printed the report.
TEST_F(IsaTest, DivideReportsAreOncePerWidth) {
    m->setERd(0, 0x1000);
    m->setERd(1, 0x0200);
    EXPECT_NE(run({0x51, 0x10}).find("[DIVX-OVF] DIVXU.B"), std::string::npos);
    EXPECT_EQ(m->r[0], 0x0000) << "quotient 0x800 truncated to 8 bits, remainder 0";
    // The first divide left R0 at 0, so the dividend is loaded again to make the signed divide
    // overflow as well.
    m->setERd(0, 0x1000);
    EXPECT_EQ(run({0x01, 0xD0, 0x51, 0x10}), "") << "the signed byte divide shares the byte report";
    m->setERd(0, 0x5555);
    m->setERd(1, 0);
    EXPECT_NE(run({0x53, 0x10}).find("[DIVX-ZERO] DIVXU.W"), std::string::npos);
    // The divisor in R1 is still 0, as the divide writes only ER0, so this is the same fault
    // again, now silent.
    EXPECT_EQ(run({0x53, 0x10}), "");
}

// Second byte 20 has 2 in its size field (bits 5-4), which is no shift row. The handler reports it
// and enters the exception through vector 4, which has to be set before the run.
TEST_F(IsaTest, InvalidShiftFormTakesIllegalInstruction) {
    setVector(4, 0x00401000);
    m->setERd(0, 0x1234);
    const std::string out = run({0x10, 0x20});
    EXPECT_NE(out.find("[SHIFT-UNMATCHED]"), std::string::npos);
    EXPECT_EQ(m->pc, 0x401000u);
    EXPECT_EQ(m->sp, kStackTop - 4) << "mode 0 frame";
    // The operand is intact, so nothing was shifted before the exception was taken.
    EXPECT_EQ(m->er[0], 0x1234u);
}

// Unlike the invalid shift form, an unknown second byte after 17 stops the machine. High nibble 2
// is not among those the table uses for 17 (3, 5, 7, 8, 9, B, D and F).
TEST_F(IsaTest, UnknownSubcodesOf17Halt) {
    run({0x17, 0x20});
    EXPECT_TRUE(m->halted);
}

}  // namespace
