#pragma once

// The decoder: matches opcode words to rows of the instruction table and converts register
// fields to register identifiers.

#include <cstdint>
#include <vector>

#include "dsp56k/core/opcode_fields.h"
#include "dsp56k/core/opcode_table.h"
#include "dsp56k/core/types.h"

namespace dsp56k {
enum RegisterId : int32_t {
    RegNone = -1,
    RegA0 = 0,
    RegA1,
    RegA2,
    RegB0,
    RegB1,
    RegB2,
    RegX0,
    RegX1,
    RegY0,
    RegY1,
    RegR0,
    RegR1,
    RegR2,
    RegR3,
    RegR4,
    RegR5,
    RegR6,
    RegR7,
    RegN0,
    RegN1,
    RegN2,
    RegN3,
    RegN4,
    RegN5,
    RegN6,
    RegN7,
    RegM0,
    RegM1,
    RegM2,
    RegM3,
    RegM4,
    RegM5,
    RegM6,
    RegM7,
    RegPC,
    RegLA,
    RegLC,
    RegSSH,
    RegSSL,
    RegSP,
    RegSC,
    RegEP,
    RegVBA,
    RegSZ,
    RegEMR,
    RegMR,
    RegCCR,
    RegEOM,
    RegCOM,
    // groups
    RegA,
    RegB,
    RegA10,
    RegB10,
    RegAB,
    RegBA,
    RegX,
    RegY,
    // operand pairs
    RegX0X0,
    RegX0X1,
    RegX1X0,
    RegX1X1,
    RegY0Y0,
    RegY0Y1,
    RegY1Y0,
    RegY1Y1,
    RegX0Y0,
    RegX0Y1,
    RegX1Y0,
    RegX1Y1,
    RegY0X0,
    RegY0X1,
    RegY1X0,
    RegY1X1,
    RegSR,
    RegOMR,
    RegisterIdCount
};
static_assert(RegA == 49 && RegX0X0 == 57 && RegY1X1 == 72 && RegOMR == 74);

constexpr RegisterId regR(uint32_t i) { return static_cast<RegisterId>(RegR0 + (i & 7)); }
constexpr RegisterId regN(uint32_t i) { return static_cast<RegisterId>(RegN0 + (i & 7)); }
constexpr RegisterId regM(uint32_t i) { return static_cast<RegisterId>(RegM0 + (i & 7)); }

// ---- register-code conversions ----
RegisterId registerFromDDDDDD(uint32_t code);
RegisterId registerFromMovecDDDDD(uint32_t code);
RegisterId registerFromAccumulator(uint32_t code);  // d, D, s, S: 0 A, 1 B
RegisterId registerFromee(uint32_t code);           // X0 X1 A B
RegisterId registerFromff(uint32_t code);           // Y0 Y1 A B
RegisterId registerFromEE(uint32_t code);           // MR CCR COM EOM
RegisterId registerFromJJ(uint32_t code);           // X0 Y0 X1 Y1 (also qq)
RegisterId registerFromJJJ(uint32_t code, uint32_t d);
RegisterId registerFromggg(uint32_t code, uint32_t d);
RegisterId registerFromLLL(uint32_t code);
RegisterId registerFromqqq(uint32_t code);
RegisterId registerFromQQ(uint32_t code);
RegisterId registerFromQQQQ(uint32_t code);
RegisterId registerFromSSS(uint32_t code);      // also sss
RegisterId registerFromLuaDddd(uint32_t code);  // R0-R7, N0-N7

// The register that a field of an instruction designates, RegNone when the field is absent,
// has no register meaning there or holds a reserved code.
RegisterId getFieldRegister(Instruction inst, Field field, uint32_t op);

class OpcodeMatcher {
public:
    OpcodeMatcher();

    using List = std::vector<const OpcodeEntry*>;

    static const OpcodeEntry* findOpcodeEntry(uint32_t op, const List& list);
    static bool matchOpcodeEntry(const OpcodeEntry& entry, uint32_t op);

    const OpcodeEntry* findNonParallelOpcodeInfo(uint32_t op) const { return findOpcodeEntry(op, m_plain); }
    const OpcodeEntry* findParallelMoveOpcodeInfo(uint32_t op) const { return findOpcodeEntry(op, m_move); }
    const OpcodeEntry* findParallelAluOpcodeInfo(uint32_t op) const { return findOpcodeEntry(op, m_alu); }

    // number of parts found (0, 1 or 2), both parts written (InstructionNone when absent)
    uint32_t getInstructionTypes(uint32_t op, Instruction& first, Instruction& second) const;

    static uint32_t getOpWordCount(uint32_t op, Instruction first, Instruction second);
    uint32_t getOpWordCount(uint32_t op) const;

    static uint32_t getFlags(Instruction first, Instruction second);

    bool writesPMemory(uint32_t op) const;

    // A memory operand whose address is known from the opcode and extension word. 'address'
    // becomes 0xFF000000 when the operand's address is only known at run time.
    static bool getMemoryAddress(uint32_t& address, EMemArea& area, Instruction inst, uint32_t op, uint32_t extWord);
    bool getMemoryAddress(uint32_t& address, EMemArea& area, uint32_t op, uint32_t extWord) const;

    static bool isRepeat(const OpcodeEntry& e) { return (e.flags & (OpFlagRepImmediate | OpFlagRepDynamic)) != 0; }

    // register analysis: registers written and read as RegisterMask sets
    static bool getRegisters(uint64_t& written, uint64_t& read, Instruction inst, uint32_t op);
    bool getRegistersForOpcode(uint64_t& written, uint64_t& read, uint32_t op) const;

    const List& plainList() const { return m_plain; }
    const List& moveList() const { return m_move; }
    const List& aluList() const { return m_alu; }

private:
    List m_plain;
    List m_move;
    List m_alu;
};
}  // namespace dsp56k
