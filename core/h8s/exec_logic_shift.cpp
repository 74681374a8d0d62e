// Logic handlers (AND, OR, XOR on bytes, words and longwords) and the shift and rotate
// group (first bytes 10-13: SHLL/SHAL, SHLR/SHAR, ROTXL/ROTL, ROTXR/ROTR, by 1 or 2).
#include "core/h8s/exec_common.h"

using namespace h8s_exec;
using E = H8S2350Emulator;

namespace {

uint32_t logic(unsigned op, uint32_t d, uint32_t s) {
    switch (op) {
        case 0: return d | s;
        case 1: return d ^ s;
        default: return d & s;
    }
}

const char* const kByteLogicNames[3] = {"OR.B", "XOR.B", "AND.B"};

bool byteImmediate(const DecodedInstruction& insn, H8S2350Emulator& c, unsigned op) {
    const uint32_t a = insnAddress(c, insn);
    const unsigned d = fetch(c, a) & 0x0F;
    const uint8_t imm = fetch(c, a + 1);
    const uint8_t dv = getByteReg(c, d);
    const uint8_t r = static_cast<uint8_t>(logic(op, dv, imm));
    setByteReg(c, d, r);
    setMoveFlags(c, r, 8);
    H8S_TRACE("[EXECUTE] 0x%06X: %s #0x%02X,R%d%c (0x%02X -> 0x%02X)\n", a, kByteLogicNames[op], imm, d & 7,
              byteRegHalf(d), dv, r);
    return true;
}

}  // namespace

bool E::executeShiftGroup(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t first = fetch(c, a);
    const uint8_t b = fetch(c, a + 1);
    const unsigned sizeCode = (b >> 4) & 3;
    if (sizeCode == 2 || (sizeCode == 3 && (b & 0x08))) {
        std::printf("[SHIFT-UNMATCHED] PC=0x%06X %02X %02X - not a row of Table A.2\n", c.pc, first, b);
        c.raiseIllegalInstruction();
        return true;
    }
    const int bits = sizeCode == 0 ? 8 : sizeCode == 1 ? 16 : 32;
    const uint8_t regSize = sizeCode == 0 ? 0 : sizeCode == 1 ? 1 : 2;
    const uint8_t rn = sizeCode == 3 ? (b & 7) : (b & 0x0F);
    const unsigned count = (b & 0x40) ? 2 : 1;
    const bool alt = b >= 0x80;  // SHAL, SHAR, ROTL, ROTR
    const uint32_t mask = widthMask(bits), msb = signBit(bits);
    uint32_t v = c.readRegisterBySize(rn, regSize);
    bool carry = flag(c, F::C);
    bool msbChanged = false;
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t old = v;
        switch (first) {
            case 0x10:  // SHLL / SHAL
                carry = (old & msb) != 0;
                v = (old << 1) & mask;
                break;
            case 0x11:  // SHLR / SHAR
                carry = (old & 1) != 0;
                v = (old >> 1) | (alt ? (old & msb) : 0);
                break;
            case 0x12: {  // ROTXL / ROTL
                const bool out = (old & msb) != 0;
                v = ((old << 1) & mask) | (alt ? (out ? 1u : 0u) : (carry ? 1u : 0u));
                carry = out;
                break;
            }
            default: {  // 0x13: ROTXR / ROTR
                const bool out = (old & 1) != 0;
                v = (old >> 1) | ((alt ? out : carry) ? msb : 0);
                carry = out;
                break;
            }
        }
        if ((old ^ v) & msb) msbChanged = true;
    }
    setFlag(c, F::C, carry);
    setFlag(c, F::N, (v & msb) != 0);
    setFlag(c, F::Z, v == 0);
    setFlag(c, F::V, first == 0x10 && alt && msbChanged);
    switch (regSize) {
        case 0: setByteReg(c, rn, static_cast<uint8_t>(v)); break;
        case 1: setWordReg(c, rn, static_cast<uint16_t>(v)); break;
        default: setLongReg(c, rn, v); break;
    }
    c.pc = (insn.pc + insn.size) & 0xFFFFFF;
    c.m_cycles += static_cast<uint64_t>(insn.cycles);
    return true;
}

bool E::executeLogicByteRegister(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const unsigned op = fetch(c, a) - 0x14;
    const unsigned s = insn.operandA & 0x0F, d = insn.operandB & 0x0F;
    const uint8_t r = static_cast<uint8_t>(logic(op, getByteReg(c, d), getByteReg(c, s)));
    setByteReg(c, d, r);
    setMoveFlags(c, r, 8);
    H8S_TRACE("[EXECUTE] 0x%06X: %s R%d%c,R%d%c = 0x%02X\n", a, kByteLogicNames[op < 3 ? op : 2], s & 7,
              byteRegHalf(s), d & 7, byteRegHalf(d), r);
    c.m_cycles += 2;
    return true;
}

bool E::executeLogicWordRegister(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const unsigned op = insn.opcode - 0x64;
    const unsigned s = insn.operandA & 0x0F, d = insn.operandB & 0x0F;
    const uint16_t r = static_cast<uint16_t>(logic(op, getWordReg(c, d), getWordReg(c, s)));
    setWordReg(c, d, r);
    setMoveFlags(c, r, 16);
    H8S_TRACE("[EXECUTE] 0x%06X: %s %s%d,%s%d = 0x%04X\n", a, insn.mnemonic, wordRegPrefix(s), s & 7, wordRegPrefix(d),
              d & 7, r);
    c.m_cycles += 2;
    return true;
}

bool E::executeLogicLong(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const unsigned d = insn.operandB & 7, s = (insn.operandB >> 4) & 7;
    const unsigned op = insn.operandA - 0x64;
    const uint32_t r = logic(op, c.er[d], c.er[s]);
    setLongReg(c, d, r);
    setMoveFlags(c, r, 32);
    H8S_TRACE("[EXECUTE] 0x%06X: %s ER%d,ER%d -> 0x%08X\n", a, insn.mnemonic, s, d, r);
    return true;
}

bool E::executeOrByteImmediate(const DecodedInstruction& insn, H8S2350Emulator& c) { return byteImmediate(insn, c, 0); }
bool E::executeXorByteImmediate(const DecodedInstruction& insn, H8S2350Emulator& c) { return byteImmediate(insn, c, 1); }
bool E::executeAndByteImmediate(const DecodedInstruction& insn, H8S2350Emulator& c) { return byteImmediate(insn, c, 2); }
