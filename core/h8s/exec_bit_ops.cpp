// Bit manipulation: BSET, BNOT, BCLR, BTST, BST/BIST, BOR/BIOR, BXOR/BIXOR, BAND/BIAND and
// BLD/BILD on byte registers and on memory bytes (@ERd, @aa:8, @aa:16, @aa:32), and the
// test group with first byte 7C.
#include <array>
#include <cstddef>
#include <cstdlib>
#include <utility>
#include <type_traits>

#include "core/h8s/exec_common.h"

using namespace mcu;

using namespace h8s_exec;
using E = H8S2350Emulator;

namespace mcu::h8s_exec {
// Read once, on the first call, and kept for the life of the process, so a later change of the
// environment has no effect. Unset, empty, or a value that starts with 0 means off; "01" is
// therefore off too.
bool bitProbeEnabled() {
    static const bool on = [] {
        const char* v = std::getenv("VQ4K_BITPROBE");
        return v && v[0] != '\0' && v[0] != '0';
    }();
    return on;
}
}  // namespace mcu::h8s_exec

namespace {

// Shared by all emulator instances in the process. executeBitTestGroup counts it up to 40 and then
// prints no more [BITGRP] lines.
unsigned g_bitGroupProbeLines = 0;

// One bit operation on memory byte m by its operation byte. Returns false for an operation
// byte that is not in the table. `write` tells whether m is to be written back.
bool memoryBitOperation(H8S2350Emulator& c, uint8_t op, unsigned bit, bool invert, uint8_t& m, bool& write,
                        const char*& name) {
    // bit must be 0 to 7; both executors and executeBitTestGroup mask it with 7 before the call.
    const uint8_t mask = static_cast<uint8_t>(1u << bit);
    const bool b = (m & mask) != 0;
    // The bit as the carry group sees it. For two bools != is exclusive or, so the BIxx forms get
    // the complement: bit 1 with invert gives eff false.
    const bool eff = b != invert;
    write = false;
    switch (op) {
        // 6x and 7x differ only in where the bit number comes from. memoryBitNumber has settled
        // that already, so the pairs share one case, and invert plays no part in them.
        case 0x60:
        case 0x70:
            m |= mask;
            write = true;
            name = "BSET";
            return true;
        case 0x61:
        case 0x71:
            m ^= mask;
            write = true;
            name = "BNOT";
            return true;
        case 0x62:
        case 0x72:
            m = static_cast<uint8_t>(m & ~mask);
            write = true;
            name = "BCLR";
            return true;
        case 0x63:
        // Z is the complement of the bit: m = 0x08 with bit 3 gives b true and Z = 0. m stays as
        // it was and write stays false, so the caller stores nothing.
        case 0x73:
            setFlag(c, F::Z, !b);
            name = "BTST";
            return true;
        case 0x67: {
            // The one operation that goes from C to memory. With C = 1 and invert set, v is false
            // and the bit is cleared.
            const bool v = flag(c, F::C) != invert;
            m = static_cast<uint8_t>(v ? (m | mask) : (m & ~mask));
            write = true;
            name = invert ? "BIST" : "BST";
            return true;
        }
        case 0x74:
            setFlag(c, F::C, flag(c, F::C) || eff);
            name = invert ? "BIOR" : "BOR";
            return true;
        case 0x75:
            setFlag(c, F::C, flag(c, F::C) != eff);
            name = invert ? "BIXOR" : "BXOR";
            return true;
        case 0x76:
            setFlag(c, F::C, flag(c, F::C) && eff);
            name = invert ? "BIAND" : "BAND";
            return true;
        case 0x77:
            setFlag(c, F::C, eff);
            name = invert ? "BILD" : "BLD";
            return true;
        // m, write and name keep the values they had on entry to the switch. The callers check the
        // operation byte first and drop the result, so a new case here also needs their checks
        // widened.
        default: return false;
    }
}

// Bit number of a memory bit operation: a register's low three bits for 60-63, else the
// bit field of the bit byte.
unsigned memoryBitNumber(const H8S2350Emulator& c, uint8_t op, uint8_t bitByte) {
    if (op >= 0x60 && op <= 0x63) return getByteReg(c, bitByte >> 4) & 7;
    // The top bit of the bit byte is the invert bit and must not get into the number: 0xB0 gives
    // 0xB, then bit 3, with invert taken separately by the caller. 67 comes here as well.
    return (bitByte >> 4) & 7;
}

}  // namespace

namespace {

// A bit operation on a byte register by its opcode: the run-time opcode of the record, or a
// constant one for the handler of a single opcode.
template <class Opcode>
bool registerBitOp(const DecodedInstruction& insn, H8S2350Emulator& c, Opcode opcode) {
    const uint32_t a = insnAddress(c, insn);
    // With an integral_constant this is a constant known at compile time, so the switch below can
    // shrink to one case in each handler; with insn.opcode it is decided at run time.
    const uint8_t op = opcode;
    const unsigned rn = insn.operandB & 0x0F;
    const unsigned bit = insn.operandA & 7;
    // Bit 3 of the bit field counts as invert for 67 and 74 to 77 alone. operandA = 0xB is bit 3
    // inverted under 77, but plain bit 3 under 70, 71 and 73.
    const bool invert = (op == 0x67 || op >= 0x74) && (insn.operandA & 8);
    const uint8_t v = getByteReg(c, rn);
    const uint8_t mask = static_cast<uint8_t>(1u << bit);
    const bool b = (v & mask) != 0;
    const bool eff = b != invert;
    uint8_t nv = v;
    bool write = false;
    switch (op) {
        case 0x70:
            nv = v | mask;
            write = true;
            break;
        case 0x71:
            nv = v ^ mask;
            write = true;
            break;
        case 0x73: setFlag(c, F::Z, !b); break;
        case 0x67: {
            const bool s = flag(c, F::C) != invert;
            nv = static_cast<uint8_t>(s ? (v | mask) : (v & ~mask));
            write = true;
            break;
        }
        case 0x74: setFlag(c, F::C, flag(c, F::C) || eff); break;
        case 0x75: setFlag(c, F::C, flag(c, F::C) != eff); break;
        case 0x76: setFlag(c, F::C, flag(c, F::C) && eff); break;
        // An opcode without a case of its own would load C as well, so the function may be given
        // only the eight opcodes that registerBitOpHandlerFor lists.
        default: setFlag(c, F::C, eff); break;  // 0x77 BLD / BILD
    }
    // Only 67, 70 and 71 reach the store; the test and carry operations leave the register alone
    // and change one flag.
    if (write) storeByteRegister(c, rn, nv);
    H8S_TRACE_RETURN_TRUE("[EXECUTE] 0x%06X: %s #%u,R%d%c (0x%02X -> 0x%02X) C=%d Z=%d\n", a, insn.mnemonic, bit,
                          rn & 7, byteRegHalf(rn), v, nv, flag(c, F::C), flag(c, F::Z));
}

// Each opcode gets a function with its own address, which isRegisterBitOpRowHandler and
// trustedBitOpForm rely on when they compare handlers.
template <uint8_t Op>
bool registerBitOpHandler(const DecodedInstruction& insn, H8S2350Emulator& c) {
    return registerBitOp(insn, c, std::integral_constant<uint8_t, Op>{});
}

}  // namespace

bool E::executeRegisterBitOp(const DecodedInstruction& insn, H8S2350Emulator& c) {
    return registerBitOp(insn, c, insn.opcode);
}

// True for the eight single-opcode handlers only. The general executeRegisterBitOp gives false,
// although it does the same work.
bool h8s_exec::isRegisterBitOpRowHandler(InstructionHandler h) {
    for (uint8_t op : {0x67, 0x70, 0x71, 0x73, 0x74, 0x75, 0x76, 0x77})
        if (registerBitOpHandlerFor(op) == h) return true;
    return false;
}

// Never null: an opcode outside the eight gets the general handler, which reads the opcode from
// the record.
InstructionHandler h8s_exec::registerBitOpHandlerFor(uint8_t opcode) {
    switch (opcode) {
        case 0x67: return &registerBitOpHandler<0x67>;
        case 0x70: return &registerBitOpHandler<0x70>;
        case 0x71: return &registerBitOpHandler<0x71>;
        case 0x73: return &registerBitOpHandler<0x73>;
        case 0x74: return &registerBitOpHandler<0x74>;
        case 0x75: return &registerBitOpHandler<0x75>;
        case 0x76: return &registerBitOpHandler<0x76>;
        case 0x77: return &registerBitOpHandler<0x77>;
        default: return &E::executeRegisterBitOp;
    }
}

namespace {

// The trusted form of one register bit operation by opcode, bit field (with its invert bit)
// and register field of the record, for a decode cache entry whose record chose it: the bit
// tested or changed in ER's word at once, C or Z put in place. A traced run takes the general
// handler, which prints the line.
template <uint8_t Op, unsigned A, unsigned Rn>
bool registerBitOpTrusted(const DecodedInstruction& insn, H8S2350Emulator& c) {
    // Asked on every call, not when the form is chosen, so an entry already in the cache still
    // prints once tracing is on.
    if (!h8s_trace::quiet()) [[unlikely]]
        return E::executeRegisterBitOp(insn, c);
    // Register fields 0 to 7 are the high bytes (bits 8 to 15 of ER), 8 to 15 the low bytes (bits
    // 0 to 7). A = 3 with Rn = 2 gives at = 11 in ER2; Rn = 0xA gives at = 3 in the same word. The
    // upper 16 bits of ER are never touched.
    constexpr unsigned i = Rn & 7, at = (A & 7) + ((Rn & 8) ? 0 : 8);
    constexpr uint32_t invert = (Op == 0x67 || Op >= 0x74) && (A & 8) ? 1 : 0;
    constexpr uint32_t m = 1u << at;
    const uint32_t w = c.er[i];
    // Only these three change the register. The store form flips C by exclusive or with invert,
    // which works because C is bit 0 of flags.
    if constexpr (Op == 0x70 || Op == 0x71 || Op == 0x67) {
        if constexpr (Op == 0x70)
            c.er[i] = w | m;
        else if constexpr (Op == 0x71)
            c.er[i] = w ^ m;
        else
            c.er[i] = ((c.flags & F::C) ^ invert) ? (w | m) : (w & ~m);
        // sp mirrors the low 24 bits of ER7 and must follow every change of it. The operations
        // below only read ER, so they need no such step.
        if constexpr (i == 7) c.sp = c.er[7] & 0xFFFFFF;
    } else if constexpr (Op == 0x73) {
        c.flags = static_cast<uint8_t>((c.flags & ~F::Z) | ((w & m) ? 0 : F::Z));
    } else {
        // Bit at moved down to bit 0, where C sits, so it can be combined with flags without a
        // branch. For AND the mask ~C | eff is all ones when eff is 1 and drops only C when it is
        // 0; the other flags survive in each case.
        const uint32_t eff = ((w >> at) & 1) ^ invert;  // in the place of C
        if constexpr (Op == 0x74)
            c.flags = static_cast<uint8_t>(c.flags | eff);
        else if constexpr (Op == 0x75)
            c.flags = static_cast<uint8_t>(c.flags ^ eff);
        else if constexpr (Op == 0x76)
            c.flags = static_cast<uint8_t>(c.flags & (~F::C | eff));
        else
            c.flags = static_cast<uint8_t>((c.flags & ~F::C) | eff);
    }
    return true;
}

// K runs from 0 to 255 and is split as bit field K / 16 and register field K % 16, the reverse of
// the index computed in trustedBitOpForm.
template <uint8_t Op, std::size_t... K>
constexpr std::array<InstructionHandler, sizeof...(K)> makeRegisterBitOpForms(std::index_sequence<K...>) {
    return {&registerBitOpTrusted<Op, K / 16, K % 16>...};
}
// By opcode (67, 70, 71, 73, 74, 75, 76, 77 in that order), then bit field * 16 + register field.
constexpr std::array<std::array<InstructionHandler, 256>, 8> kRegisterBitOpForms = {
    makeRegisterBitOpForms<0x67>(std::make_index_sequence<256>{}),
    makeRegisterBitOpForms<0x70>(std::make_index_sequence<256>{}),
    makeRegisterBitOpForms<0x71>(std::make_index_sequence<256>{}),
    makeRegisterBitOpForms<0x73>(std::make_index_sequence<256>{}),
    makeRegisterBitOpForms<0x74>(std::make_index_sequence<256>{}),
    makeRegisterBitOpForms<0x75>(std::make_index_sequence<256>{}),
    makeRegisterBitOpForms<0x76>(std::make_index_sequence<256>{}),
    makeRegisterBitOpForms<0x77>(std::make_index_sequence<256>{})};

}  // namespace

// Null when there is no such form, and the caller keeps h. Opcode and handler must both match, so
// an entry with a different handler is not replaced. Opcode 70 with operandA = 3 and operandB =
// 0xA gives row 1, index 3 * 16 + 10 = 58.
InstructionHandler h8s_exec::trustedBitOpForm(InstructionHandler h, const DecodedInstruction& d) {
    // The order must be that of the rows in kRegisterBitOpForms, since row indexes both.
    static constexpr uint8_t kOps[8] = {0x67, 0x70, 0x71, 0x73, 0x74, 0x75, 0x76, 0x77};
    for (std::size_t row = 0; row < 8; ++row)
        if (d.opcode == kOps[row] && (h == registerBitOpHandlerFor(kOps[row]) || h == &E::executeRegisterBitOp))
            return kRegisterBitOpForms[row][(d.operandA & 0x0Fu) * 16u + (d.operandB & 0x0Fu)];
    return nullptr;
}

bool E::executeBclrImmediate(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t b1 = fetch(c, a + 1);
    // Taken from the instruction byte itself, not from the record's operands: b1 = 0x3A is bit 3
    // of R2L, so 0x08 is cleared there.
    const unsigned bit = (b1 >> 4) & 7, rn = b1 & 0x0F;
    const uint8_t old = getByteReg(c, rn);
    const uint8_t nv = static_cast<uint8_t>(old & ~(1u << bit));
    storeByteRegister(c, rn, nv);
    // Holds for both halves of R7, rn = 7 and rn = 15, since either one changes ER7.
    if ((rn & 7) == 7) c.noteEr7Rebuilt();
    H8S_TRACE("[EXECUTE] 0x%06X: BCLR #%d,R%d%c (0x%02X -> 0x%02X)\n", a, bit, rn & 7, byteRegHalf(rn), old, nv);
    return true;
}

bool E::executeBtstRegister(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const unsigned s = insn.operandA & 0x0F, d = insn.operandB & 0x0F;
    // The bit number is the register's value modulo 8: 0x0B tests bit 3. Neither register is
    // written; only Z changes.
    const unsigned bit = getByteReg(c, s) & 7;
    setFlag(c, F::Z, !(getByteReg(c, d) & (1u << bit)));
    H8S_TRACE("[EXECUTE] 0x%06X: BTST R%d%c(bit %d),R%d%c -> Z=%d\n", a, s & 7, byteRegHalf(s), bit, d & 7,
              byteRegHalf(d), flag(c, F::Z));
    return true;
}

bool E::executeBitRegisterNumber(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t first = fetch(c, a), b1 = fetch(c, a + 1);
    const unsigned s = b1 >> 4, d = b1 & 0x0F;
    // Taken before the destination is written, so source and destination may be the same register:
    // BNOT R0L,R0L with 0x05 flips bit 5 and leaves 0x25.
    const unsigned bit = getByteReg(c, s) & 7;
    const uint8_t mask = static_cast<uint8_t>(1u << bit);
    const uint8_t old = getByteReg(c, d);
    const uint8_t nv = first == 0x60 ? (old | mask) : first == 0x61 ? (old ^ mask) : static_cast<uint8_t>(old & ~mask);
    setByteReg(c, d, nv);
    H8S_TRACE("[EXECUTE] 0x%06X: %s R%d%c(bit %u),R%d%c (0x%02X -> 0x%02X)\n", a,
              first == 0x60   ? "BSET"
              : first == 0x61 ? "BNOT"
                              : "BCLR",
              s & 7, byteRegHalf(s), bit, d & 7, byteRegHalf(d), old, nv);
    c.m_cycles += 2;
    return true;
}

bool E::executeBitMemory(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t b0 = fetch(c, a), b1 = fetch(c, a + 1), b2 = fetch(c, a + 2), b3 = fetch(c, a + 3);
    // 7D is @ERd with the register in bits 4 to 6 of b1, cut to 24 bits. Any other first byte is
    // taken as @aa:8 in the top 256 bytes: b1 = 0xB9 gives 0xFFFFB9.
    const uint32_t address = b0 == 0x7D ? (c.er[(b1 >> 4) & 7] & 0xFFFFFF) : (0xFFFF00u + b1);
    const uint8_t op = b2 & 0x7F;
    // Must list the same operation bytes as memoryBitOperation. It is checked before the operand
    // is read, so an unknown byte touches no operand and the result of the later call can be
    // dropped.
    const bool known = op == 0x67 || (op >= 0x60 && op <= 0x63) || (op >= 0x70 && op <= 0x77);
    if (!known) {
        std::printf(
            "[BITOP-UNKNOWN] 0x%06X: %02X %02X %02X %02X - operation byte %02X is not a bit operation on "
            "memory. Halting rather than guessing.\n",
            a, b0, b1, b2, b3, b2);
        // Stops the emulator, whereas executeBitAbsolute raises an illegal instruction for the
        // same condition and returns true.
        c.halted = true;
        return false;
    }
    const unsigned bit = memoryBitNumber(c, op, b3);
    uint8_t m = c.readByte(address);
    bool write = false;
    const char* name = "";
    (void)memoryBitOperation(c, op, bit, (b3 & 0x80) != 0, m, write, name);
    // Tests and carry operations must not write, as a write to an address with side effects would
    // be more than the instruction does.
    if (write) c.writeByte(address, m);
    H8S_TRACE("[EXECUTE] 0x%06X: %s #%d,@0x%06X -> 0x%02X\n", a, name, bit, address, m);
    c.m_cycles += 6;
    return true;
}

// Bit operations on @aa:16 (6A 1x aa aa op bb) and @aa:32 (6A 3x xx aa aa aa op bb).
bool E::executeBitAbsolute(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t b1 = fetch(c, a + 1);
    const bool abs32 = (b1 >> 4) == 3;
    // The 32-bit form skips the top address byte at a + 2 and takes the 24 bits after it. The
    // 16-bit form is sign extended: 0xFF40 becomes 0xFFFF40, while 0x2000 stays 0x002000.
    const uint32_t address = abs32 ? fetch24(c, a + 3) : (signExtend16(fetchWord(c, a + 2)) & 0xFFFFFF);
    // The longer address moves the operation byte by two: offset 4 for @aa:16, offset 6 for
    // @aa:32.
    const uint32_t opAt = abs32 ? a + 6 : a + 4;
    const uint8_t op = fetch(c, opAt), bb = fetch(c, opAt + 1);
    const bool known = op == 0x67 || (op >= 0x60 && op <= 0x63) || (op >= 0x70 && op <= 0x77);
    if (!known) {
        std::printf(
            "[BITOP-UNKNOWN] 0x%06X: 6A %02X ... %02X %02X - operation byte %02X is not a row of the @aa bit "
            "group (RENDERED pp.758-762)\n",
            a, b1, op, bb, op);
        c.raiseIllegalInstruction();
        return true;
    }
    const unsigned bit = memoryBitNumber(c, op, bb);
    uint8_t m = fetch(c, address);
    bool write = false;
    const char* name = "";
    (void)memoryBitOperation(c, op, bit, (bb & 0x80) != 0, m, write, name);
    if (write) c.writeByte(address, m);
    if (!h8s_trace::quiet())
        std::printf("[EXECUTE] 0x%06X: %s #%d,@0x%06X:%s -> 0x%02X\n", a, name, bit, address, abs32 ? "32" : "16",
                    c.readByte(address));
    return true;
}

bool H8S2350Emulator::executeBitTestGroup(uint8_t firstByte, uint8_t& size) {
    // On entry size is the number of bytes pc has already moved past, so this gets back to the
    // start of the instruction.
    const uint32_t ipc = (pc - size) & 0xFFFFFF;
    const uint32_t second = (ipc + 1) & 0xFFFFFF;
    // When the second byte lies outside the current fetch window, readByte is called for its
    // effect alone and must come before the fetchByte calls below.
    if (!(fetchWindowValid && second >= fetchWindowStart && second < fetchWindowStart + fetchWindowLength))
        (void)readByte(second);
    // Set before any check, so the caller sees 4 on the false returns as well.
    size = 4;
    const uint8_t b1 = fetchByte(second), b2 = fetchByte((ipc + 2) & 0xFFFFFF), b3 = fetchByte((ipc + 3) & 0xFFFFFF);
    const bool probe = bitProbeEnabled();
    if (probe && g_bitGroupProbeLines < 40) {
        ++g_bitGroupProbeLines;
        std::fprintf(stderr, "[BITGRP] ipc=0x%06X op=%02X size=%u bytes=%02X %02X %02X %02X\n", ipc, firstByte, size,
                     firstByte, b1, b2, b3);
    }
    // b1 must have the form 0rrr0000: 0x30 is @ER3, while 0x38 and 0xB0 are refused.
    if (b1 & 0x8F) {
        std::fprintf(stderr, "[BITMANIP-UNKNOWN] PC=0x%06X 7C %02X %02X %02X (byte2 form)\n", ipc, b1, b2, b3);
        return false;
    }
    const unsigned rd = (b1 >> 4) & 7;
    const uint32_t address = er[rd] & 0xFFFFFF;
    const uint8_t m = fetchByte(address);
    // The bit number comes from a register here: the high half of b3 names it and the low half
    // must be zero.
    if (b2 == 0x63) {
        if (b3 & 0x0F) {
            std::fprintf(stderr, "[BITMANIP-UNKNOWN] PC=0x%06X 7C %02X 63 %02X\n", ipc, b1, b3);
            return false;
        }
        const unsigned rn = b3 >> 4;
        const unsigned bit = getByteReg(*this, rn) & 7;
        setFlag(*this, F::Z, !(m & (1u << bit)));
        if (probe)
            std::fprintf(stderr, "[BTST] PC=0x%06X ER%u=0x%06X rn=%u bit=%u mem=0x%02X Z=%d\n", ipc, rd, address, rn,
                         bit, m, flag(*this, F::Z));
        return true;
    }
    // What remains is 73 to 77, which only read memory. The storing operations 67 and 70 to 72 are
    // refused under 7C.
    if ((b3 & 0x0F) || b2 < 0x73 || b2 > 0x77) {
        std::fprintf(stderr, "[BITMANIP-UNKNOWN] PC=0x%06X 7C %02X %02X %02X\n", ipc, b1, b2, b3);
        return false;
    }
    const bool invert = (b3 & 0x80) != 0;
    // BTST has no inverted form, so the invert bit makes the encoding unknown.
    if (b2 == 0x73 && invert) {
        std::fprintf(stderr, "[BITMANIP-UNKNOWN] PC=0x%06X 7C %02X 73 %02X\n", ipc, b1, b3);
        return false;
    }
    // A copy to satisfy the interface: for 73 to 77 write stays false and only C or Z changes. b2
    // = 0x76 with b3 = 0xA0 is BIAND on bit 2, so C stays set only if that bit is 0.
    uint8_t scratch = m;
    bool write = false;
    const char* name = "";
    (void)memoryBitOperation(*this, b2, (b3 >> 4) & 7, invert, scratch, write, name);
    return true;
}
