/*
 * Decodes DSP opcode words: which instruction or pair of instructions a word holds, which
 * registers its bit fields name, how many words it takes, and which memory address it gives
 * statically. The matcher sorts the opcode table into plain, parallel-move and parallel-ALU lists,
 * and a lookup returns the first entry whose fixed bits fit and whose fields hold allowed codes.
 * Length and address queries on a bare opcode word first resolve it to at most two instructions
 * and then read the fields of each. The register conversions are pure table lookups that answer
 * RegNone for a code without a register, and getFieldRegister picks the right one for an
 * instruction's field.
 */
#include "dsp56k/core/decoder.h"

namespace dsp56k {
// ---- register-code conversions ----

RegisterId registerFromDDDDDD(uint32_t code) {
    // One table serves the four-, five- and six-bit register fields, because the shorter codes are
    // the low part of the six-bit numbering. Codes 16-23, 24-31 and 32-39 are R, N and M
    // registers, so 18 is R2, 26 is N2 and 34 is M2. Codes 0-3 give the same registers as 4-7; the
    // matcher has to reject them where a field does not allow them.
    code &= 0x3F;
    switch (code) {
        case 0:
        case 4: return RegX0;
        case 1:
        case 5: return RegX1;
        case 2:
        case 6: return RegY0;
        case 3:
        case 7: return RegY1;
        case 8: return RegA0;
        case 9: return RegB0;
        case 10: return RegA2;
        case 11: return RegB2;
        case 12: return RegA1;
        case 13: return RegB1;
        case 14: return RegA;
        case 15: return RegB;
        case 42: return RegEP;
        case 48: return RegVBA;
        case 49: return RegSC;
        case 56: return RegSZ;
        case 57: return RegSR;
        case 58: return RegOMR;
        case 59: return RegSP;
        case 60: return RegSSH;
        case 61: return RegSSL;
        case 62: return RegLA;
        case 63: return RegLC;
        default:
            if (code >= 16 && code < 24) return regR(code - 16);
            if (code >= 24 && code < 32) return regN(code - 24);
            if (code >= 32 && code < 40) return regM(code - 32);
            return RegNone;
    }
}

// These codes are the upper half of the six-bit numbering less 32: 10 is EP here and 42 there, 31
// is LC here and 63 there. The code is not masked, so a value above 31 gives RegNone.
RegisterId registerFromMovecDDDDD(uint32_t code) {
    switch (code) {
        case 10: return RegEP;
        case 16: return RegVBA;
        case 17: return RegSC;
        case 24: return RegSZ;
        case 25: return RegSR;
        case 26: return RegOMR;
        case 27: return RegSP;
        case 28: return RegSSH;
        case 29: return RegSSL;
        case 30: return RegLA;
        case 31: return RegLC;
        default: return code < 8 ? regM(code) : RegNone;
    }
}

RegisterId registerFromAccumulator(uint32_t code) { return code == 0 ? RegA : code == 1 ? RegB : RegNone; }

RegisterId registerFromee(uint32_t code) {
    static constexpr RegisterId r[] = {RegX0, RegX1, RegA, RegB};
    return code < 4 ? r[code] : RegNone;
}

RegisterId registerFromff(uint32_t code) {
    static constexpr RegisterId r[] = {RegY0, RegY1, RegA, RegB};
    return code < 4 ? r[code] : RegNone;
}

RegisterId registerFromEE(uint32_t code) {
    static constexpr RegisterId r[] = {RegMR, RegCCR, RegCOM, RegEOM};
    return code < 4 ? r[code] : RegNone;
}

RegisterId registerFromJJ(uint32_t code) {
    static constexpr RegisterId r[] = {RegX0, RegY0, RegX1, RegY1};
    return code < 4 ? r[code] : RegNone;
}

// Codes 0 and 1 name the accumulator that is not the destination: d = 1 means destination B, so
// the source is A. The matcher decides which of the two codes an instruction accepts.
RegisterId registerFromJJJ(uint32_t code, uint32_t d) {
    switch (code) {
        case 0:
        case 1: return d ? RegA : RegB;
        case 2: return RegX;
        case 3: return RegY;
        case 4: return RegX0;
        case 5: return RegY0;
        case 6: return RegX1;
        case 7: return RegY1;
        default: return RegNone;
    }
}

// Like registerFromJJJ, but codes 1-3 have no register.
RegisterId registerFromggg(uint32_t code, uint32_t d) {
    switch (code) {
        case 0: return d ? RegA : RegB;
        case 4: return RegX0;
        case 5: return RegY0;
        case 6: return RegX1;
        case 7: return RegY1;
        default: return RegNone;
    }
}

RegisterId registerFromLLL(uint32_t code) {
    static constexpr RegisterId r[] = {RegA10, RegB10, RegX, RegY, RegA, RegB, RegAB, RegBA};
    return code < 8 ? r[code] : RegNone;
}

// Differs from registerFromSSS only at codes 2 and 3, which are the low accumulator words here and
// the middle words A1 and B1 there.
RegisterId registerFromqqq(uint32_t code) {
    static constexpr RegisterId r[] = {RegNone, RegNone, RegA0, RegB0, RegX0, RegY0, RegX1, RegY1};
    return code < 8 ? r[code] : RegNone;
}

RegisterId registerFromSSS(uint32_t code) {
    static constexpr RegisterId r[] = {RegNone, RegNone, RegA1, RegB1, RegX0, RegY0, RegX1, RegY1};
    return code < 8 ? r[code] : RegNone;
}

RegisterId registerFromQQ(uint32_t code) {
    static constexpr RegisterId r[] = {RegY1, RegX0, RegY0, RegX1};
    return code < 4 ? r[code] : RegNone;
}

// Also used for Field_QQQ, so the order of the leading entries matters to both fields.
RegisterId registerFromQQQQ(uint32_t code) {
    static constexpr RegisterId r[] = {
        RegX0X0, RegY0Y0, RegX1X0, RegY1Y0, RegX0Y1, RegY0X0, RegX1Y0, RegY1X1,
        RegX1X1, RegY1Y1, RegX0X1, RegY0Y1, RegY1X0, RegX0Y0, RegY0X1, RegX1Y1,
    };
    return code < 16 ? r[code] : RegNone;
}

// Here the R registers start at 0 and the N registers at 8, unlike in the six-bit numbering, so
// the two tables cannot be exchanged.
RegisterId registerFromLuaDddd(uint32_t code) {
    if (code < 8) return regR(code);
    if (code < 16) return regN(code - 8);
    return RegNone;
}

RegisterId getFieldRegister(Instruction inst, Field field, uint32_t op) {
    if (inst < 0 || inst >= InstructionCount || !hasField(inst, field)) return RegNone;
    const uint32_t v = getFieldValue(inst, field, op);
    // Needed beside the field's own value because JJJ and ggg codes can mean "the other
    // accumulator", which depends on the destination.
    const uint32_t d = getFieldValue(inst, Field_d, op);

    switch (field) {
        case Field_d:
        case Field_D: return registerFromAccumulator(v);
        case Field_dd:
        case Field_ddd:
            // the split 5-bit register code of the single X: and Y: moves
            if (hasField(inst, Field_dd) && hasField(inst, Field_ddd))
                return registerFromDDDDDD(getFieldValue(inst, Field_dd, Field_ddd, op));
            return RegNone;
        case Field_ddddd:
        case Field_dddddd:
        case Field_DDDD:
        case Field_DDDDDD:
        case Field_eeeee:
        case Field_eeeeee: return registerFromDDDDDD(v);
        case Field_dddd: return inst == Lua_Rn ? registerFromLuaDddd(v) : RegNone;
        // The range test relies on the Movec instructions being contiguous in the enumeration,
        // from Movec_ea to Movec_xx.
        case Field_DDDDD: return (inst >= Movec_ea && inst <= Movec_xx) ? registerFromMovecDDDDD(v) : RegNone;
        // A condition field names no register itself; whatever its value, CCR is reported as the
        // register involved.
        case Field_CCCC: return RegCCR;
        case Field_e: return v ? RegX1 : RegX0;
        case Field_ee: return registerFromee(v);
        case Field_EE: return (inst == Andi || inst == Ori) ? registerFromEE(v) : RegNone;
        // The same field name stands for different code tables: Movexr_ea takes the X-side table,
        // where code 0 is X0, while the other two take the Y-side table, where it is Y0.
        case Field_ff:
            if (inst == Movexr_ea) return registerFromee(v);
            if (inst == Moveyr_ea || inst == Movexy) return registerFromff(v);
            return RegNone;
        case Field_F: return v ? RegY1 : RegY0;
        case Field_ggg: return inst == Cmpu_S1S2 ? registerFromggg(v, d) : RegNone;
        case Field_J: return v ? RegY : RegX;
        case Field_JJ:
        case Field_qq: return registerFromJJ(v);
        case Field_JJJ: return registerFromJJJ(v, d);
        case Field_L:
        case Field_LL:
            if (hasField(inst, Field_L) && hasField(inst, Field_LL))
                return registerFromLLL(getFieldValue(inst, Field_L, Field_LL, op));
            return RegNone;
        case Field_qqq: return registerFromqqq(v);
        case Field_QQ: return registerFromQQ(v);
        case Field_QQQ:
        case Field_QQQQ: return registerFromQQQQ(v);
        // The second address register of a double move comes from the bank of four that RRR does
        // not use. With RRR = 2 and rr = 1 the result is R5; with RRR = 5 and rr = 1 it is R1.
        case Field_rr: {
            if (inst != Movexy) return RegNone;
            const uint32_t rrr = getFieldValue(inst, Field_RRR, op);
            return regR(rrr < 4 ? v + 4 : v);
        }
        case Field_RRR:
        case Field_ttt:
        case Field_TTT: return regR(v);
        // Only in the EXTRACT group does this bit name an accumulator; for peripheral moves
        // getMemoryAddress reads it as the choice between X and Y memory.
        case Field_s: return (inst >= Extract_S1S2 && inst <= Extractu_CoS2) ? registerFromAccumulator(v) : RegNone;
        case Field_sss:
        case Field_SSS: return registerFromSSS(v);
        case Field_S:
            switch (inst) {
                case Asl_ii:
                case Asl_S1S2D:
                case Asr_ii:
                case Asr_S1S2D:
                case Clb:
                case Vsl: return registerFromAccumulator(v);
                default: return RegNone;
            }
        default: return RegNone;
    }
}

// ---- matcher ----

OpcodeMatcher::OpcodeMatcher() {
    m_plain.reserve(InstructionCount);
    m_move.reserve(InstructionCount);
    m_alu.reserve(InstructionCount);
    for (const OpcodeEntry& e : g_opcodes) {
        // This entry is kept out of every list, so no opcode word can ever match it.
        if (e.instruction == ResolveCache) continue;
        // The test looks crosswise: an entry with an open ALU field describes the move half of a
        // parallel word, and one with an open move field describes the ALU half. The lists hold
        // pointers into g_opcodes and keep its order, which decides between entries that would
        // both match.
        if (hasField(e.instruction, Field_ParallelAlu))
            m_move.push_back(&e);
        else if (hasField(e.instruction, Field_ParallelMove))
            m_alu.push_back(&e);
        else
            m_plain.push_back(&e);
    }
}

bool OpcodeMatcher::matchOpcodeEntry(const OpcodeEntry& e, uint32_t op) {
    const Instruction inst = e.instruction;

    if (!fitsFixedBits(e, op)) return false;

    if (!isValidBitNumber(inst, op)) return false;

    // Fixed bits alone do not separate instructions that share a JJJ pattern. In parallel words
    // ADD and SUB refuse code 0, while CMP, CMPM and TFR refuse 1-3; in non-parallel words 1-3 are
    // refused for every instruction with this field. A refused word stays open to later entries of
    // the list.
    if (hasField(inst, Field_JJJ)) {
        const uint32_t jjj = getFieldValue(inst, Field_JJJ, op);
        if (isParallelOpcode(op)) {
            if ((inst == Add_SD || inst == Sub_SD) && jjj == 0) return false;
            if ((inst == Cmp_S1S2 || inst == Cmpm_S1S2 || inst == Tfr) && jjj >= 1 && jjj <= 3) return false;
        } else if (jjj >= 1 && jjj <= 3) {
            return false;
        }
    }

    // Codes 0-3 would otherwise be converted to the same registers as 4-7.
    if (hasField(inst, Field_DDDD) && getFieldValue(inst, Field_DDDD, op) < 4) return false;

    if (hasField(inst, Field_dddddd) && !isValidRegisterField(inst, Field_dddddd, op)) return false;
    if (hasField(inst, Field_ddddd) && !isValidRegisterField(inst, Field_ddddd, op)) return false;
    if (hasField(inst, Field_dd) && hasField(inst, Field_ddd) &&
        !isValidRegisterCode(inst, getFieldValue(inst, Field_dd, Field_ddd, op)))
        return false;
    if (hasField(inst, Field_eeeee) && !isValidRegisterField(inst, Field_eeeee, op)) return false;
    if (hasField(inst, Field_eeeeee) && !isValidRegisterField(inst, Field_eeeeee, op)) return false;

    if (hasField(inst, Field_DDDDD)) {
        const uint32_t v = getFieldValue(inst, Field_DDDDD, op);
        // The accepted codes are exactly those that registerFromMovecDDDDD maps to a register, so
        // the two must change together.
        const bool ok = v < 8 || v == 10 || v == 16 || v == 17 || v >= 24;
        if (!ok) return false;
    }

    // Mode 6 takes its operand from the extension word: RRR = 0 is an absolute address and RRR = 4
    // an immediate value. Each is accepted only if the entry allows that kind, and an immediate
    // also needs W = 1, since it can be read but not written.
    if (hasField(inst, Field_MMM) && getFieldValue(inst, Field_MMM, op) == 6) {
        const uint32_t rrr = getFieldValue(inst, Field_RRR, op);
        if (rrr == 0) {
            if (!(e.extensionWordType & ExtWordEa)) return false;
        } else if (rrr == 4) {
            if (!(e.extensionWordType & ExtWordImmediate)) return false;
            if (hasField(inst, Field_W) && getFieldValue(inst, Field_W, op) != 1) return false;
        } else {
            return false;
        }
    }
    return true;
}

const OpcodeEntry* OpcodeMatcher::findOpcodeEntry(uint32_t op, const List& list) {
    for (const OpcodeEntry* e : list) {
        if (matchOpcodeEntry(*e, op)) return e;
    }
    return nullptr;
}

// Returns the number of instructions found. For a parallel word with both halves, the ALU
// instruction is first and the move second. A non-parallel word returns 1 even when nothing
// matches, so callers must check first for InstructionNone rather than rely on the count.
uint32_t OpcodeMatcher::getInstructionTypes(uint32_t op, Instruction& first, Instruction& second) const {
    first = InstructionNone;
    second = InstructionNone;

    if (op == 0) {
        first = Nop;
        return 1;
    }

    if (!isParallelOpcode(op)) {
        if (const OpcodeEntry* e = findNonParallelOpcodeInfo(op)) first = e->instruction;
        return 1;
    }

    const OpcodeEntry* move = findParallelMoveOpcodeInfo(op);
    // A zero low byte means there is no ALU operation, and the move stands alone as the first
    // instruction.
    if (op & 0xFF) {
        if (const OpcodeEntry* alu = findParallelAluOpcodeInfo(op)) {
            first = alu->instruction;
            second = move ? move->instruction : InstructionNone;
            return move ? 2 : 1;
        }
    }
    first = move ? move->instruction : InstructionNone;
    return move ? 1 : 0;
}

namespace {
// Words needed by one half of an opcode, or 0 when the instruction is out of range. An entry whose
// extension word depends on the addressing mode takes two words only in mode 6; without a mode
// field, the extension word is always there.
uint32_t partWordCount(uint32_t op, Instruction inst) {
    if (inst < 0 || inst >= InstructionCount) return 0;
    const uint32_t kind = getOpcodeEntry(inst).extensionWordType;
    if (kind == 0) return 1;
    if (kind & (ExtWordAbsolute | ExtWordRelative)) return 2;
    if (!hasField(inst, Field_MMM)) return 2;
    return getFieldValue(inst, Field_MMM, op) == 6 ? 2 : 1;
}
}  // namespace

// Both halves share the opcode word, so the lengths are not added: an ALU operation of one word
// beside a move with an absolute address gives 2. The result is 0 if neither half is a valid
// instruction.
uint32_t OpcodeMatcher::getOpWordCount(uint32_t op, Instruction first, Instruction second) {
    const uint32_t a = partWordCount(op, first);
    const uint32_t b = partWordCount(op, second);
    return a > b ? a : b;
}

uint32_t OpcodeMatcher::getOpWordCount(uint32_t op) const {
    if (op == 0) return 1;
    Instruction a, b;
    getInstructionTypes(op, a, b);
    return getOpWordCount(op, a, b);
}

uint32_t OpcodeMatcher::getFlags(Instruction first, Instruction second) {
    uint32_t f = 0;
    if (first >= 0 && first < InstructionCount) f |= getOpcodeEntry(first).flags;
    if (second >= 0 && second < InstructionCount) f |= getOpcodeEntry(second).flags;
    return f;
}

// Of a parallel word only the move half is looked up. For the four instructions listed, W = 0 is
// the direction that stores into P memory.
bool OpcodeMatcher::writesPMemory(uint32_t op) const {
    const OpcodeEntry* e = isParallelOpcode(op) ? findParallelMoveOpcodeInfo(op) : findNonParallelOpcodeInfo(op);
    if (!e) return false;
    switch (e->instruction) {
        case Movem_ea:
        case Movem_aa:
        case Movep_ppP:
        case Movep_qqP: return getFieldValue(e->instruction, Field_W, op) == 0;
        default: return false;
    }
}

// Both outputs are reset first, and 0xFFFFFFFF marks an address not found. Instructions without a
// W field are refused at once, so ALU halves never yield an address.
bool OpcodeMatcher::getMemoryAddress(uint32_t& address, EMemArea& area, Instruction inst, uint32_t op,
                                     uint32_t extWord) {
    address = 0xFFFFFFFF;
    area = MemArea_None;

    if (inst < 0 || inst >= InstructionCount || !hasField(inst, Field_W)) return false;

    if (hasField(inst, Field_S))
        area = getFieldValue(inst, Field_S, op) ? MemArea_Y : MemArea_X;
    else if (inst >= Movex_ea && inst <= Movexr_A)
        area = MemArea_X;
    else if (inst >= Movey_ea && inst <= Moveyr_A)
        area = MemArea_Y;
    else if (inst == Movem_ea || inst == Movem_aa)
        area = MemArea_P;

    // The six 'a' bits of MOVE X:/Y:(Rn + xxx) are the high part of an offset from Rn, not an
    // address; those forms, like their long-displacement relatives, have no static address.
    const bool rnRelative = inst == Movex_Rnxxx || inst == Movey_Rnxxx;

    if (hasField(inst, Field_aaaaaa) && !rnRelative) {
        address = getFieldValue(inst, Field_aaaaaa, op);
        return true;
    }

    if (hasField(inst, Field_MMM) && hasField(inst, Field_RRR)) {
        // Mode 6 with register code 0 joins to 0x30, the absolute address held in the extension
        // word.
        const uint32_t mmmrrr = (getFieldValue(inst, Field_MMM, op) << 3) | getFieldValue(inst, Field_RRR, op);
        if (mmmrrr == 0x30) {
            address = extWord & g_mask24;
            return true;
        }
        // Other modes depend on a register or hold an immediate. This marker lies above the 24-bit
        // address range but differs from 0xFFFFFFFF, so the result is still true and the area
        // stays available; callers must not use the marker as an address.
        address = 0xFF000000;
    }

    // Short peripheral addresses count up from 0xFFFFC0, so a field value of 5 gives 0xFFFFC5.
    // Coming last, this replaces both the marker and the area set above, but an absolute address
    // in the extension word has already returned.
    if (hasField(inst, Field_s) && hasField(inst, Field_pppppp)) {
        address = 0xFFFFC0 + getFieldValue(inst, Field_pppppp, op);
        area = getFieldValue(inst, Field_s, op) ? MemArea_Y : MemArea_X;
    }

    return address != 0xFFFFFFFF;
}

bool OpcodeMatcher::getMemoryAddress(uint32_t& address, EMemArea& area, uint32_t op, uint32_t extWord) const {
    Instruction a, b;
    getInstructionTypes(op, a, b);
    address = 0xFFFFFFFF;
    area = MemArea_None;
    if (a != InstructionNone && getMemoryAddress(address, area, a, op, extWord)) return true;
    if (b != InstructionNone && getMemoryAddress(address, area, b, op, extWord)) return true;
    return false;
}
}  // namespace dsp56k
