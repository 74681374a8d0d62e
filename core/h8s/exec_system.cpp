// System control: STC, LDC, ANDC, ORC, XORC with CCR and EXR (register, immediate and
// memory forms), EEPMOV, and the dispatch of the 01-prefixed family.
#include "core/h8s/exec_common.h"

using namespace mcu;
using namespace h8s_exec;
using E = H8S2350Emulator;

namespace {

unsigned g_ldcNoSuchRowReports = 0;

// Any op other than 04, 05 and 06 is a plain load that ignores old. With old 0x83 and imm 0x7F, 06
// gives 0x03, 04 gives 0xFF and 05 gives 0xFC. ccrOperationName switches on the same codes, so the
// two must change together or the trace names the wrong operation.
uint8_t ccrOperation(uint8_t op, uint8_t old, uint8_t imm) {
    switch (op) {
        case 0x04: return old | imm;
        case 0x05: return old ^ imm;
        case 0x06: return old & imm;
        default: return imm;
    }
}
const char* ccrOperationName(uint8_t op) {
    switch (op) {
        case 0x04: return "ORC";
        case 0x05: return "XORC";
        case 0x06: return "ANDC";
        default: return "LDC";
    }
}

// The operation code is the third instruction byte here, since the 01 prefix and its second byte
// come first; the immediate arrives already decoded in operandA. When operandB is not 1, no
// register changes, but the cycles are still charged and execution goes on.
bool exrImmediate(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t b2 = fetch(c, a + 2);
    if (insn.operandB == 1) {
        const uint8_t old = static_cast<uint8_t>(c.exr);
        const uint8_t nv = ccrOperation(b2, old, insn.operandA);
        // Only the low byte of exr takes part; the upper byte is carried over unchanged.
        c.exr = static_cast<uint16_t>((c.exr & 0xFF00) | nv);
        H8S_TRACE("[EXECUTE] 0x%06X: %s #0x%02X,EXR (0x%02X -> 0x%02X, mask %u -> %u)\n", a, ccrOperationName(b2),
                  insn.operandA, old, nv, old & 7u, nv & 7u);
    } else if (g_ldcNoSuchRowReports < 8) {
        // The counter stops the message after eight reports, so a loop over such bytes cannot
        // flood the output.
        ++g_ldcNoSuchRowReports;
        std::printf(
            "[LDC-EXT-NO-SUCH-ROW] 0x%06X: bytes 01 40 %02X %02X - Appendix A.2 has no `01 40 0x` form (the "
            "CCR forms are the 2-byte unprefixed ones). NOT executed.\n",
            a, b2, fetch(c, a + 3));
    }
    c.m_cycles += 2;
    return true;
}

bool ldcStcMemory(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t b1 = fetch(c, a + 1), b2 = fetch(c, a + 2), b3 = fetch(c, a + 3);
    const bool isExr = b1 == 0x41;
    const unsigned n = (b3 >> 4) & 7;
    // Bit 7 of the fourth byte gives the direction for all the modes but 78, which carries it in a
    // later byte and overrides this value below.
    bool store = (b3 & 0x80) != 0;
    uint32_t address;
    switch (b2) {
        case 0x69: address = c.er[n]; break;
        case 0x6D:
            if (store) {
                // A store moves the pointer down before use and a load moves it up after use, so a
                // store followed by a load restores it. The step is 2 because a whole word is
                // transferred: from 0xFFE000 a store writes at 0xFFDFFE.
                setLongReg(c, n, c.er[n] - 2);
                address = c.er[n];
            } else {
                address = c.er[n];
                setLongReg(c, n, c.er[n] + 2);
            }
            break;
        case 0x6F: address = c.er[n] + signExtend16(fetchWord(c, a + 4)); break;
        // Bit 5 selects the long absolute address, whose top byte at a + 4 is skipped. The short
        // one is sign-extended, so 0xE000 becomes 0xFFE000 after the 24-bit mask below.
        case 0x6B: address = (b3 & 0x20) ? fetch24(c, a + 5) : signExtend16(fetchWord(c, a + 4)); break;
        case 0x78:
            // A second opcode pair sits at a + 4, so the displacement starts at a + 6 and the
            // direction bit is in the byte at a + 5.
            address = c.er[n] + (fetchLong(c, a + 6) & 0xFFFFFF);
            store = (fetch(c, a + 5) & 0x80) != 0;
            break;
        default:
            std::printf(
                "[LDC-STC-EXT-UNKNOWN] 0x%06X: bytes 01 %02X %02X %02X - not a row in Appendix A.2's LDC/STC "
                "block. HALTING rather than guessing.\n",
                a, b1, b2, b3);
            c.raiseIllegalInstruction();
            return true;
    }
    address &= 0xFFFFFF;
    const char* reg = isExr ? "EXR" : "CCR";
    if (store) {
        const uint8_t v = isExr ? static_cast<uint8_t>(c.exr) : c.composeCcr();
        // The register travels in the high byte of the word, with zero in the low byte: 0x85 is
        // written as 0x8500. The load below takes the high byte back and ignores the low one.
        c.writeWord(address, static_cast<uint16_t>(v << 8));
        H8S_TRACE("[EXECUTE] 0x%06X: STC.W %s,@0x%06X = 0x%02X\n", a, reg, address, v);
    } else {
        const uint8_t v = static_cast<uint8_t>(c.readWord(address) >> 8);
        if (isExr)
            c.exr = static_cast<uint16_t>((c.exr & 0xFF00) | v);
        else
            c.restoreCcr(v);
        H8S_TRACE("[EXECUTE] 0x%06X: LDC.W @0x%06X,%s = 0x%02X\n", a, address, reg, v);
    }
    c.m_cycles += 1;
    return true;
}

}  // namespace

bool E::executeStc(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t b = fetch(c, a + 1);
    if (b >= 0x20) {
        std::printf("[ERROR] 0x02 with second byte 0x%02X at 0x%06X - not in Table A.2\n", b, a);
        c.raiseIllegalInstruction();
        return true;
    }
    // Second bytes 00-0F read CCR and 10-1F read EXR, with the low nibble naming the byte
    // register: 0x1A stores EXR in R2L.
    const uint8_t v = b < 0x10 ? c.composeCcr() : static_cast<uint8_t>(c.exr);
    setByteReg(c, b & 0x0F, v);
    return true;
}

bool E::executeLdcRegister(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t b = fetch(c, a + 1);
    const unsigned rn = b & 0x0F;
    const uint8_t v = getByteReg(c, rn);
    // Bit 4 of the second byte picks EXR over CCR, and the low nibble is the source register.
    const bool toExr = b & 0x10;
    if (toExr)
        c.exr = static_cast<uint16_t>((c.exr & 0xFF00) | v);
    else
        c.restoreCcr(v);
    H8S_TRACE("[EXECUTE] 0x%06X: LDC R%d%c,%s = 0x%02X\n", a, rn & 7, byteRegHalf(rn), toExr ? "EXR" : "CCR", v);
    c.m_cycles += 2;
    return true;
}

bool E::executeCcrImmediate(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t op = fetch(c, a);
    const uint8_t imm = fetch(c, a + 1);
    // The flags are gathered into one byte, changed as a whole and written back through
    // restoreCcr, so an ORC with 0x80 turns 0x05 into 0x85 and keeps the other bits.
    const uint8_t old = c.composeCcr();
    const uint8_t nv = ccrOperation(op, old, imm);
    c.restoreCcr(nv);
    H8S_TRACE("[EXECUTE] 0x%06X: %s #0x%02X,CCR (0x%02X -> 0x%02X)\n", a, ccrOperationName(op), imm, old, nv);
    c.m_cycles += 2;
    return true;
}

// The whole block is copied within one call. An encoding that matches neither form halts the
// emulator and returns false before any register or memory is touched.
bool E::executeEepmov(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t b1 = fetch(c, a + 1), b2 = fetch(c, a + 2), b3 = fetch(c, a + 3);
    const bool byteForm = b1 == 0x5C && b2 == 0x59 && b3 == 0x8F;
    const bool wordForm = b1 == 0xD4 && b2 == 0x59 && b3 == 0x8F;
    if (!byteForm && !wordForm) {
        std::printf(
            "[EEPMOV-UNKNOWN] 0x%06X: bytes %02X %02X %02X %02X - not an EEPMOV encoding (RENDERED page 799: "
            ".B = 7B 5C 59 8F, .W = 7B D4 59 8F)\n",
            a, 0x7B, b1, b2, b3);
        c.halted = true;
        return false;
    }
    // The count is R4L or R4, so at most 255 or 65535 bytes. Zero copies nothing and leaves ER5
    // and ER6 as they were.
    const uint32_t count = byteForm ? c.rl[4] : c.r[4];
    uint32_t src = c.er[5] & 0xFFFFFF, dst = c.er[6] & 0xFFFFFF;
    const uint32_t firstSrc = src, firstDst = dst;
    for (uint32_t i = 0; i < count; ++i) {
        // Bytes go one at a time in ascending order, which matters when the blocks overlap: with
        // dst = src + 1 the first byte is repeated through the whole destination.
        c.writeByte(dst, c.fetchByte(src));
        src = (src + 1) & 0xFFFFFF;
        dst = (dst + 1) & 0xFFFFFF;
    }
    // The addresses wrap at 24 bits during the copy, and the top byte of each pointer register is
    // put back as it was.
    c.er[5] = (c.er[5] & 0xFF000000u) | src;
    c.er[6] = (c.er[6] & 0xFF000000u) | dst;
    if (byteForm)
        c.er[4] &= 0xFFFFFF00u;
    else
        c.er[4] &= 0xFFFF0000u;
    // ER4 to ER6 were written directly in er above, so the sync calls must come after the last of
    // those writes.
    c.syncRegAfterLongWrite(4);
    c.syncRegAfterLongWrite(5);
    c.syncRegAfterLongWrite(6);
    std::printf("[EEPMOV] 0x%06X: %s  %u bytes  0x%06X -> 0x%06X  (ER5=0x%06X ER6=0x%06X)\n", a,
                byteForm ? "EEPMOV.B" : "EEPMOV.W", count, firstSrc, firstDst, src, dst);
    // The cost grows with the length: 16 bytes add 36.
    c.m_cycles += 2 * count + 4;
    return true;
}

bool E::executePrefix01(const DecodedInstruction& insn, H8S2350Emulator& c) {
    switch (insn.form) {
        case 1: return exrImmediate(insn, c);
        case 2: return ldcStcMemory(insn, c);
        case 3: return executeMovLongMemory(insn, c);
        case 0x10:
        case 0x11: return executeStmLdm(insn, c);
        case 0x12: return executeLogicLong(insn, c);
        case 0x51:
            // mulDivExtend charges no cycles, so they are added before the call. The true argument
            // selects the signed forms.
            c.m_cycles += static_cast<uint64_t>(insn.cycles);
            return c.mulDivExtend(insn.operandA, true, insn.operandB, insnAddress(c, insn));
        default: {
            const uint32_t a = insnAddress(c, insn);
            std::printf(
                "[0x01-UNDECODED] PC=0x%06X bytes %02X %02X %02X %02X - 0x01 is always a prefix; this form is "
                "not decoded. Halting rather than guessing.\n",
                a, fetch(c, a), fetch(c, a + 1), fetch(c, a + 2), fetch(c, a + 3));
            // An unknown form stops the run and returns false, instead of skipping the prefix and
            // executing the following bytes as another instruction.
            c.halted = true;
            return false;
        }
    }
}
