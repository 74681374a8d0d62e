// Arithmetic handlers: ADD, ADDS, INC, ADDX, SUB, SUBS, DEC, SUBX, CMP, NEG, EXTU, EXTS
// (with NOT, which shares the 17 group), DAA and DAS, and the word and longword immediate
// groups 79 and 7A.
#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "core/h8s/exec_common.h"

using namespace mcu;
using namespace h8s_exec;
using E = H8S2350Emulator;

namespace {

const char* const kImmOpNames16[7] = {"MOV.W", "ADD.W", "CMP.W", "SUB.W", "OR.W", "XOR.W", "AND.W"};
const char* const kImmOpNames32[7] = {"MOV.L", "ADD.L", "CMP.L", "SUB.L", "OR.L", "XOR.L", "AND.L"};

// The seven immediate operations of the 79 and 7A groups on a value of the given width.
// Returns whether the destination is written (CMP writes nothing).
bool immediateOperation(H8S2350Emulator& c, unsigned code, uint32_t& d, uint32_t imm, int bits) {
    switch (code) {
        case 0:
            d = imm;
            setMoveFlags(c, d, bits);
            return true;
        case 1: d = addWithFlags(c, d, imm, bits); return true;
        case 2: (void)subWithFlags(c, d, imm, bits); return false;
        case 3: d = subWithFlags(c, d, imm, bits); return true;
        case 4:
            d |= imm;
            setMoveFlags(c, d, bits);
            return true;
        case 5:
            d ^= imm;
            setMoveFlags(c, d, bits);
            return true;
        default:
            d &= imm;
            setMoveFlags(c, d, bits);
            return true;
    }
}

}  // namespace

bool E::executeAddByteRegister(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t b = fetch(c, a + 1);
    const unsigned s = b >> 4, d = b & 0x0F;
    const uint8_t sv = getByteReg(c, s), dv = getByteReg(c, d);
    const uint8_t r = static_cast<uint8_t>(addWithFlags(c, dv, sv, 8));
    setByteReg(c, d, r);
    H8S_TRACE("[EXECUTE] 0x%06X: ADD.B R%d%c -> R%d%c (0x%02X + 0x%02X = 0x%02X)\n", a, s & 7, byteRegHalf(s), d & 7,
              byteRegHalf(d), dv, sv, r);
    return true;
}

bool E::executeAddWordRegister(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t b = fetch(c, a + 1);
    const unsigned s = b >> 4, d = b & 0x0F;
    const uint16_t sv = getWordReg(c, s), dv = getWordReg(c, d);
    const uint16_t r = static_cast<uint16_t>(addWithFlags(c, dv, sv, 16));
    setWordReg(c, d, r);
    H8S_TRACE("[EXECUTE] 0x%06X: ADD.W %s%d -> %s%d (0x%04X + 0x%04X = 0x%04X)\n", a, wordRegPrefix(s), s & 7,
              wordRegPrefix(d), d & 7, dv, sv, r);
    return true;
}

namespace {

// ADD.L ERs,ERd (second byte 80-FF) or INC.B Rd (the others) by the second byte, run-time or
// constant.
template <class SecondByte>
bool addLongOrIncByte(const DecodedInstruction& insn, H8S2350Emulator& c, SecondByte second) {
    const uint8_t b = second;
    if (b & 0x80) {
        const unsigned s = (b >> 4) & 7, d = b & 7;
        const uint32_t sv = c.er[s], dv = c.er[d];
        const uint32_t r = addWithFlags(c, dv, sv, 32);
        setLongReg(c, d, r);
        H8S_TRACE_RETURN_TRUE("[EXECUTE] 0x%06X: ADD.L ER%d -> ER%d (0x%08X + 0x%08X = 0x%08X)\n",
                              insnAddress(c, insn), s, d, dv, sv, r);
    }
    // INC.B; second bytes 10-7F act as INC.B of the register in the low nibble.
    const unsigned d = b & 0x0F;
    const uint8_t old = getByteReg(c, d);
    const uint8_t r = static_cast<uint8_t>(old + 1);
    setByteReg(c, d, r);
    setFlags(c, F::N | F::Z | F::V, static_cast<uint8_t>(nzFlags<8>(r) | flagIf(old == 0x7F, F::V)));
    H8S_TRACE_RETURN_TRUE("[EXECUTE] 0x%06X: INC.B R%d%c (0x%02X -> 0x%02X)\n", insnAddress(c, insn), d & 7,
                          byteRegHalf(d), old, r);
}

// The bound form: bytes that did not choose it go to the general handler.
template <unsigned Second>
bool addLongOrIncByteForm(const DecodedInstruction& insn, H8S2350Emulator& c) {
    if (!windowHolds(c, insnAddress(c, insn), 2) || c.fetchWindowBytes[1] != Second)
        return E::executeAddLongOrIncByte(insn, c);
    return addLongOrIncByte(insn, c, std::integral_constant<uint8_t, Second>{});
}

// Its twin for a decode cache entry whose fetch window always holds the bytes that chose it:
// the register changed in place, the flags at once. A traced run takes the general handler,
// which prints the line.
template <unsigned Second>
bool addLongOrIncByteTrusted(const DecodedInstruction& insn, H8S2350Emulator& c) {
    if (!h8s_trace::quiet()) [[unlikely]]
        return E::executeAddLongOrIncByte(insn, c);
    if constexpr ((Second & 0x80) != 0) {
        constexpr unsigned s = (Second >> 4) & 7, d = Second & 7;
        uint8_t bits;
        c.er[d] = addFlags<32>(c.er[d], c.er[s], bits);
        setFlags(c, F::H | F::N | F::Z | F::V | F::C, bits);
        if constexpr (d == 7) c.noteEr7Rebuilt();
    } else {
        // INC.B: the host's addition of 1 gives the same V.
        constexpr unsigned d = Second & 0x0F, i = d & 7;
        uint8_t bits;
        c.er[i] = fieldOpFlags<8, (d & 8) ? 0u : 8u, FieldOp::Add>(c.er[i], 1, bits);
        setFlags(c, F::N | F::Z | F::V, static_cast<uint8_t>(bits & (F::N | F::Z | F::V)));
        if constexpr (i == 7) c.noteEr7Rebuilt();
    }
    return true;
}

// By second byte.
template <bool Trusted, std::size_t... K>
constexpr std::array<InstructionHandler, sizeof...(K)> makeAddLongOrIncByteForms(std::index_sequence<K...>) {
    if constexpr (Trusted)
        return {&addLongOrIncByteTrusted<K>...};
    else
        return {&addLongOrIncByteForm<K>...};
}
constexpr std::array<InstructionHandler, 256> kAddLongOrIncByteForms =
    makeAddLongOrIncByteForms<false>(std::make_index_sequence<256>{});
constexpr std::array<InstructionHandler, 256> kAddLongOrIncByteTrusted =
    makeAddLongOrIncByteForms<true>(std::make_index_sequence<256>{});

const HandlerTwins<512>& addLongOrIncByteTwins() {
    static const HandlerTwins<512> twins(kAddLongOrIncByteForms.data(), kAddLongOrIncByteTrusted.data(),
                                         kAddLongOrIncByteForms.size());
    return twins;
}

}  // namespace

bool E::executeAddLongOrIncByte(const DecodedInstruction& insn, H8S2350Emulator& c) {
    return addLongOrIncByte(insn, c, fetch(c, insnAddress(c, insn) + 1));
}

InstructionHandler h8s_exec::addLongOrIncByteHandlerFor(uint8_t second) { return kAddLongOrIncByteForms[second]; }

bool h8s_exec::isAddLongOrIncByteFormHandler(InstructionHandler h) { return addLongOrIncByteTwins().twinOf(h); }

InstructionHandler h8s_exec::trustedAddLongOrIncByteHandler(InstructionHandler h) {
    if (InstructionHandler twin = addLongOrIncByteTwins().twinOf(h)) return twin;
    return h;
}

bool E::executeAddsInc(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t b = fetch(c, a + 1);
    const unsigned sub = b >> 4, d = b & 0x0F;
    switch (sub) {
        case 0x0:
        case 0x8:
        case 0x9: {
            const uint32_t n = sub == 0 ? 1 : sub == 8 ? 2 : 4;
            const uint32_t old = c.er[d & 7];
            setLongReg(c, d, old + n);
            H8S_TRACE("[EXECUTE] 0x%06X: ADDS #%u,ER%d (0x%08X -> 0x%08X)\n", a, n, d & 7, old, c.er[d & 7]);
            return true;
        }
        case 0x5:
        case 0xD: {
            const uint16_t n = sub == 5 ? 1 : 2;
            const uint16_t old = getWordReg(c, d);
            const uint16_t r = static_cast<uint16_t>(old + n);
            setWordReg(c, d, r);
            setFlags(c, F::N | F::Z | F::V,
                     static_cast<uint8_t>(nzFlags<16>(r) | flagIf(!(old & 0x8000) && (r & 0x8000), F::V)));
            H8S_TRACE("[EXECUTE] 0x%06X: INC.W #%u,%s%d (0x%04X -> 0x%04X)\n", a, n, wordRegPrefix(d), d & 7, old, r);
            return true;
        }
        case 0x7:
        case 0xF: {
            const uint32_t n = sub == 7 ? 1 : 2;
            const uint32_t old = c.er[d & 7];
            const uint32_t r = old + n;
            setLongReg(c, d, r);
            setFlags(c, F::N | F::Z | F::V,
                     static_cast<uint8_t>(nzFlags<32>(r) | flagIf(!(old & 0x80000000u) && (r & 0x80000000u), F::V)));
            H8S_TRACE("[EXECUTE] 0x%06X: INC.L #%u,ER%d (0x%08X -> 0x%08X)\n", a, n, d & 7, old, r);
            return true;
        }
        default: H8S_TRACE("[EXECUTE] 0x%06X: 0x0B UNKNOWN subop hi=0x%X\n", a, sub); return true;
    }
}

namespace {

// SUBS #n,ERd, DEC.W #n,Rd and DEC.L #n,ERd by the record's sub-code and register field,
// run-time or constant.
template <class SubField, class RegisterField>
bool subsDec(const DecodedInstruction& insn, H8S2350Emulator& c, SubField subField, RegisterField registerField) {
    const uint32_t a = insnAddress(c, insn);
    H8S_TRACE("[EXECUTE-0x1B-ENTRY] pc=0x%06X base=0x%06X opcode=0x%04X size=%d src_op=%d dst_op=%d\n", c.pc, a,
              insn.opcode, insn.size, insn.operandA, insn.operandB);
    const unsigned sub = subField, d = registerField;
    switch (sub) {
        case 0x0:
        case 0x8:
        case 0x9: {
            const uint32_t n = sub == 0 ? 1 : sub == 8 ? 2 : 4;
            const uint32_t old = c.er[d & 7];
            setLongReg(c, d, old - n);
            H8S_TRACE_RETURN_TRUE("[EXECUTE] 0x%06X: SUBS #%u,ER%d (0x%08X -> 0x%08X)\n", a, n, d & 7, old,
                                  c.er[d & 7]);
        }
        case 0x5:
        case 0xD: {
            const uint16_t n = sub == 5 ? 1 : 2;
            const uint16_t old = getWordReg(c, d);
            const uint16_t r = static_cast<uint16_t>(old - n);
            setWordReg(c, d, r);
            setFlags(c, F::N | F::Z | F::V,
                     static_cast<uint8_t>(nzFlags<16>(r) |
                                          flagIf(n == 1 ? old == 0x8000 : (r == 0x7FFE || r == 0x7FFF), F::V)));
            H8S_TRACE_RETURN_TRUE("[EXECUTE] 0x%06X: DEC.W #%u,%s%d (0x%04X -> 0x%04X)\n", a, n, wordRegPrefix(d),
                                  d & 7, old, r);
        }
        case 0x7:
        case 0xF: {
            const uint32_t n = sub == 7 ? 1 : 2;
            const uint32_t old = c.er[d & 7];
            const uint32_t r = old - n;
            setLongReg(c, d, r);
            setFlags(c, F::N | F::Z | F::V,
                     static_cast<uint8_t>(
                         nzFlags<32>(r) |
                         flagIf(n == 1 ? old == 0x80000000u : (old == 0x80000000u || old == 0x80000001u), F::V)));
            H8S_TRACE_RETURN_TRUE("[EXECUTE] 0x%06X: DEC.L #%u,ER%d (0x%08X -> 0x%08X)\n", a, n, d & 7, old, r);
        }
        default:
            std::printf("[ERROR] 0x1B unknown sub-op 0x%X at PC 0x%06X\n", sub, a);
            c.raiseIllegalInstruction();
            return true;
    }
}

// The sub-codes of SUBS and DEC: 0, 5, 7, 8, 9, D, F (the others are illegal).
constexpr bool subsDecSubCode(unsigned sub) { return sub < 16 && ((0xA3A1u >> sub) & 1); }

// The form of one sub-code and register field, bound by the record: the register changed in
// place, the flags at once. A traced run takes the general handler, which prints the lines.
template <unsigned Sub, unsigned D>
bool subsDecForm(const DecodedInstruction& insn, H8S2350Emulator& c) {
    if (!h8s_trace::quiet()) [[unlikely]]
        return E::executeSubsDec(insn, c);
    constexpr unsigned i = D & 7;
    if constexpr (Sub == 0x0 || Sub == 0x8 || Sub == 0x9) {
        c.er[i] -= Sub == 0 ? 1u : Sub == 8 ? 2u : 4u;
    } else if constexpr (Sub == 0x5 || Sub == 0xD) {
        // DEC.W: V when the word passes from 0x8000 (or 0x8001 for #2) to below.
        // The host's subtraction of the width gives the same V.
        constexpr uint16_t n = Sub == 5 ? 1 : 2;
        uint8_t bits;
        if constexpr (D < 8) {
            c.er[i] = fieldOpFlags<16, 0, FieldOp::Sub>(c.er[i], n, bits);
        } else {
            const uint32_t w = c.er[i];
            const uint32_t r = subFlags<16>(w >> 16, n, bits);
            c.er[i] = (w & 0xFFFFu) | (r << 16);
        }
        setFlags(c, F::N | F::Z | F::V, static_cast<uint8_t>(bits & (F::N | F::Z | F::V)));
    } else {
        constexpr uint32_t n = Sub == 7 ? 1 : 2;
        uint8_t bits;
        c.er[i] = subFlags<32>(c.er[i], n, bits);
        setFlags(c, F::N | F::Z | F::V, static_cast<uint8_t>(bits & (F::N | F::Z | F::V)));
    }
    if constexpr (i == 7) c.noteEr7Rebuilt();
    return true;
}

template <std::size_t K>
constexpr InstructionHandler subsDecFormFor() {
    if constexpr (subsDecSubCode(K / 16))
        return &subsDecForm<K / 16, K % 16>;
    else
        return nullptr;
}

// By sub-code * 16 + register field; nullptr for the illegal sub-codes.
template <std::size_t... K>
constexpr std::array<InstructionHandler, sizeof...(K)> makeSubsDecForms(std::index_sequence<K...>) {
    return {subsDecFormFor<K>()...};
}
constexpr std::array<InstructionHandler, 256> kSubsDecForms = makeSubsDecForms(std::make_index_sequence<256>{});

const HandlerTwins<512>& subsDecForms() {
    static const HandlerTwins<512> forms(kSubsDecForms.data(), kSubsDecForms.data(), kSubsDecForms.size());
    return forms;
}

}  // namespace

bool E::executeSubsDec(const DecodedInstruction& insn, H8S2350Emulator& c) {
    return subsDec(insn, c, unsigned{insn.operandA}, unsigned{insn.operandB});
}

InstructionHandler h8s_exec::subsDecHandlerFor(const DecodedInstruction& d) {
    if (!subsDecSubCode(d.operandA) || d.operandB >= 16) return &E::executeSubsDec;
    return kSubsDecForms[d.operandA * 16u + d.operandB];
}

bool h8s_exec::isSubsDecFormHandler(InstructionHandler h) { return subsDecForms().twinOf(h) != nullptr; }

bool E::executeSubRegister(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t first = fetch(c, a);
    const uint8_t b = fetch(c, a + 1);
    if (first == 0x18) {
        const unsigned s = b >> 4, d = b & 0x0F;
        const uint8_t sv = getByteReg(c, s), dv = getByteReg(c, d);
        const uint8_t r = static_cast<uint8_t>(subWithFlags(c, dv, sv, 8));
        setByteReg(c, d, r);
        H8S_TRACE("[EXECUTE] 0x%06X: SUB.B R%d%c,R%d%c (0x%02X - 0x%02X = 0x%02X)\n", a, s & 7, byteRegHalf(s), d & 7,
                  byteRegHalf(d), dv, sv, r);
        return true;
    }
    if (first == 0x19) {
        const unsigned s = b >> 4, d = b & 0x0F;
        const uint16_t sv = getWordReg(c, s), dv = getWordReg(c, d);
        const uint16_t r = static_cast<uint16_t>(subWithFlags(c, dv, sv, 16));
        setWordReg(c, d, r);
        H8S_TRACE("[EXECUTE] 0x%06X: SUB.W %s%d,%s%d (0x%04X - 0x%04X = 0x%04X)\n", a, wordRegPrefix(s), s & 7,
                  wordRegPrefix(d), d & 7, dv, sv, r);
        return true;
    }
    // First byte 1A: SUB.L ERs,ERd (b bit 7), DEC.B Rd (b = 00-0F).
    if (b & 0x80) {
        const unsigned s = (b >> 4) & 7, d = b & 7;
        const uint32_t sv = c.er[s], dv = c.er[d];
        const uint32_t r = subWithFlags(c, dv, sv, 32);
        setLongReg(c, d, r);
        H8S_TRACE("[EXECUTE] 0x%06X: SUB.L ER%d,ER%d (0x%08X - 0x%08X = 0x%08X)\n", a, s, d, dv, sv, r);
        return true;
    }
    if (b <= 0x0F) {
        const uint8_t old = getByteReg(c, b);
        const uint8_t r = static_cast<uint8_t>(old - 1);
        setByteReg(c, b, r);
        setFlags(c, F::N | F::Z | F::V, static_cast<uint8_t>(nzFlags<8>(r) | flagIf(old == 0x80, F::V)));
        H8S_TRACE("[EXECUTE] 0x%06X: DEC.B R%d%c (0x%02X -> 0x%02X)\n", a, b & 7, byteRegHalf(b), old, r);
        return true;
    }
    std::printf(
        "[0x1A-UNKNOWN] spec=0x%02X at PC 0x%06X is neither SUB.L ERs,ERd (bit7 set) nor DEC.B Rd (high "
        "nibble 0)\n",
        b, a);
    return true;
}

bool E::executeCmpRegister(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t first = fetch(c, a);
    const uint8_t b = fetch(c, a + 1);
    const unsigned s = b >> 4, d = b & 0x0F;
    if (first == 0x1C) {
        const uint8_t sv = getByteReg(c, s), dv = getByteReg(c, d);
        (void)subWithFlags(c, dv, sv, 8);
        H8S_TRACE("[EXECUTE] 0x%06X: CMP.B R%d%c,R%d%c (0x%02X - 0x%02X)\n", a, s & 7, byteRegHalf(s), d & 7,
                  byteRegHalf(d), dv, sv);
    } else {
        const uint16_t sv = getWordReg(c, s), dv = getWordReg(c, d);
        (void)subWithFlags(c, dv, sv, 16);
        H8S_TRACE("[EXECUTE] 0x%06X: CMP.W %s%d,%s%d (0x%04X - 0x%04X)\n", a, wordRegPrefix(s), s & 7, wordRegPrefix(d),
                  d & 7, dv, sv);
    }
    // The PC: CMP is of the PC-fixed group, whose routes set it past the instruction.
    return true;
}

bool E::executeCmpLong(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint32_t sv = c.er[insn.operandA & 7], dv = c.er[insn.operandB & 7];
    (void)subWithFlags(c, dv, sv, 32);
    H8S_TRACE("[EXECUTE] 0x%06X: CMP.L ER%d,ER%d (0x%08X - 0x%08X) Z=%d N=%d C=%d\n", a, insn.operandA & 7,
              insn.operandB & 7, dv, sv, flag(c, F::Z), flag(c, F::N), flag(c, F::C));
    c.m_cycles += 2;
    return true;
}

bool E::executeAddx(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const bool imm = insn.mnemonic[5] == 'I';  // "ADDX_IMM8" rather than "ADDX_RR"
    const uint8_t s = imm ? fetch(c, a + 1) : getByteReg(c, insn.operandA);
    const unsigned dn = insn.operandB;
    const uint8_t d = getByteReg(c, dn);
    const unsigned carry = flag(c, F::C) ? 1 : 0;
    const unsigned wide = unsigned{d} + s + carry;
    const uint8_t r = static_cast<uint8_t>(wide);
    setByteReg(c, dn, r);
    // Z is only cleared (by a nonzero result), never set: the flags written at once.
    setFlags(c, static_cast<uint8_t>(F::H | F::N | F::V | F::C | flagIf(r != 0, F::Z)),
             static_cast<uint8_t>(flagIf(((d & 0x0F) + (s & 0x0F) + carry) > 0x0F, F::H) | flagIf(r & 0x80, F::N) |
                                  flagIf((~(d ^ s) & (d ^ r) & 0x80) != 0, F::V) | flagIf(wide > 0xFF, F::C)));
    H8S_TRACE("[EXECUTE] 0x%06X: ADDX 0x%02X,R%d%c (0x%02X + 0x%02X + %u = 0x%02X)\n", a, s, dn & 7, byteRegHalf(dn), d,
              s, carry, r);
    return true;
}

bool E::executeSubx(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t s = insn.opcode == 0x1E ? getByteReg(c, insn.operandA) : static_cast<uint8_t>(insn.immediate);
    const unsigned dn = insn.operandB;
    const uint8_t d = getByteReg(c, dn);
    const unsigned carry = flag(c, F::C) ? 1 : 0;
    const uint8_t r = static_cast<uint8_t>(d - s - carry);
    setByteReg(c, dn, r);
    setFlags(c, static_cast<uint8_t>(F::H | F::N | F::V | F::C | flagIf(r != 0, F::Z)),
             static_cast<uint8_t>(flagIf((d & 0x0F) < (s & 0x0F) + carry, F::H) |
                                  flagIf(unsigned{d} < unsigned{s} + carry, F::C) |
                                  flagIf(((d ^ r) & (s ^ d) & 0x80) != 0, F::V) | flagIf(r & 0x80, F::N)));
    H8S_TRACE("[EXECUTE] 0x%06X: SUBX 0x%02X,R%d%c (0x%02X - 0x%02X - %u = 0x%02X)\n", a, s, dn & 7, byteRegHalf(dn), d,
              s, carry, r);
    c.m_cycles += 2;
    return true;
}

bool E::execute0x17Group(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const unsigned sub = insn.operandA & 0x0F, rn = insn.operandB & 0x0F;
    uint8_t size = 0;  // 0 byte, 1 word, 2 longword
    uint32_t v = 0;
    switch (sub) {
        case 0x0:
        case 0x8: size = 0; break;
        case 0x1:
        case 0x5:
        case 0x9:
        case 0xD: size = 1; break;
        case 0x3:
        case 0x7:
        case 0xB:
        case 0xF: size = 2; break;
        default:
            std::printf("[0x17-UNKNOWN] 0x%06X: 17 %02X - sub-code 0x%X is not a row of the 17 group\n", a,
                        fetch(c, a + 1), sub);
            c.halted = true;
            return false;
    }
    const int bits = size == 0 ? 8 : size == 1 ? 16 : 32;
    const uint32_t old = c.readRegisterBySize(static_cast<uint8_t>(rn), size);
    switch (sub) {
        case 0x0:
        case 0x1:
        case 0x3:  // NOT
            v = ~old & widthMask(bits);
            setMoveFlags(c, v, bits);
            break;
        case 0x5:
        case 0x7:  // EXTU
            v = old & (bits == 16 ? 0x00FFu : 0xFFFFu);
            setMoveFlags(c, v, bits);
            break;
        case 0x8:
        case 0x9:
        case 0xB:  // NEG
            v = subWithFlags(c, 0, old, bits);
            break;
        default:  // 0xD, 0xF: EXTS
            v = bits == 16 ? static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(old)))
                           : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(old)));
            setMoveFlags(c, v, bits);
            break;
    }
    if (size == 2) {
        setLongReg(c, rn, v);  // one rebuild of the views (ER7's noted)
    } else {
        c.writeRegisterBySize(static_cast<uint8_t>(rn), v, size);
        if (size == 1 && (rn & 7) == 7) c.syncRegAfterLongWrite(7);
    }
    H8S_TRACE("[EXECUTE] 0x%06X: %s field=%X -> ER%d=0x%08X\n", a, insn.mnemonic, rn, rn & 7, c.er[rn & 7]);
    c.m_cycles += 2;
    return true;
}

// DAA and DAS adjust the byte register that the low nibble of the second byte names
// (0F 00 is DAA R0H, 0F 08 is DAA R0L).
bool E::executeDecimalAdjust(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const unsigned rn = insn.operandB & 0x0F;
    const uint8_t v = getByteReg(c, rn);
    const bool h = flag(c, F::H), carry = flag(c, F::C);
    uint8_t r;
    if (insn.mnemonic[2] == 'A') {  // "DAA.B"
        unsigned k = 0;
        if (h || (v & 0x0F) > 9) k += 0x06;
        const bool high = carry || v > 0x99;
        if (high) k += 0x60;
        r = static_cast<uint8_t>(v + k);
        if (high) setFlag(c, F::C, true);
    } else {  // "DAS.B"
        unsigned k = 0;
        if (h) k += 0x06;
        if (carry) k += 0x60;
        r = static_cast<uint8_t>(v - k);
    }
    setByteReg(c, rn, r);
    setFlags(c, F::N | F::Z, nzFlags<8>(r));
    return true;
}

namespace {

// ADD.B #xx:8,Rd from the first byte (its low nibble names Rd) and the immediate.
template <class Bytes>
bool addByteImmediate(H8S2350Emulator& c, uint32_t a, Bytes byte) {
    const unsigned d = byte(0) & 0x0F;
    const uint8_t imm = byte(1);
    const uint8_t dv = getByteReg(c, d);
    const uint8_t r = static_cast<uint8_t>(addWithFlags<8>(c, dv, imm));
    setByteReg(c, d, r);
    H8S_TRACE_RETURN_TRUE("[EXECUTE] 0x%06X: ADD.B #0x%02X,R%d%c (0x%02X -> 0x%02X)\n", a, imm, d & 7, byteRegHalf(d),
                          dv, r);
}

// The first byte as a constant: the window's byte 0 when it equals First.
template <uint8_t First>
struct FirstByteSource {
    const uint8_t* bytes;
    uint8_t operator()(uint32_t i) const { return i == 0 ? First : bytes[i]; }
};

// The handler of one first byte 80-8F: ADD.B #imm with the register fixed, for as long as
// the fetch window holds that first byte and the immediate (anything else takes
// executeAddByteImmediate, the 00-prefixed forms of the same opcode among them).
template <uint8_t First>
bool addByteImmediateHandler(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    if (!windowHolds(c, a, 2) || c.fetchWindowBytes[0] != First) return E::executeAddByteImmediate(insn, c);
    return addByteImmediate(c, a, FirstByteSource<First>{c.fetchWindowBytes});
}

// The same for a decode cache entry whose fetch window always holds the instruction's bytes,
// which chose the first byte: nothing to check. The byte is added in place in ERn; a traced
// run takes the general handler, which prints the line.
template <uint8_t First>
bool addByteImmediateTrusted(const DecodedInstruction& insn, H8S2350Emulator& c) {
    if (!h8s_trace::quiet()) [[unlikely]]
        return E::executeAddByteImmediate(insn, c);
    constexpr unsigned d = First & 0x0F, i = d & 7;
    uint8_t bits;
    c.er[i] = fieldOpFlags<8, (d & 8) ? 0u : 8u, FieldOp::Add>(c.er[i], c.fetchWindowBytes[1], bits);
    setFlags(c, F::H | F::N | F::Z | F::V | F::C, bits);
    if constexpr (i == 7) c.noteEr7Rebuilt();
    return true;
}

template <std::size_t... R>
constexpr std::array<InstructionHandler, sizeof...(R)> makeAddByteImmediateHandlers(std::index_sequence<R...>) {
    return {&addByteImmediateHandler<static_cast<uint8_t>(0x80 + R)>...};
}
template <std::size_t... R>
constexpr std::array<InstructionHandler, sizeof...(R)> makeAddByteImmediateTrusted(std::index_sequence<R...>) {
    return {&addByteImmediateTrusted<static_cast<uint8_t>(0x80 + R)>...};
}

constexpr std::array<InstructionHandler, 16> kAddByteImmediateHandlers =
    makeAddByteImmediateHandlers(std::make_index_sequence<16>{});
constexpr std::array<InstructionHandler, 16> kAddByteImmediateTrusted =
    makeAddByteImmediateTrusted(std::make_index_sequence<16>{});

}  // namespace

bool E::executeAddByteImmediate(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    return withInstructionBytes<2>(c, a, [&](auto byte) { return addByteImmediate(c, a, byte); });
}

bool h8s_exec::isAddByteImmediateRowHandler(InstructionHandler h) {
    for (InstructionHandler row : kAddByteImmediateHandlers)
        if (row == h) return true;
    return false;
}

InstructionHandler h8s_exec::trustedAddByteImmediateHandler(InstructionHandler h, uint8_t firstByte) {
    // The 00-prefixed forms of the same opcode reach the handler too, and take the general one.
    for (std::size_t i = 0; i < kAddByteImmediateHandlers.size(); ++i)
        if (kAddByteImmediateHandlers[i] == h && firstByte == 0x80 + i) return kAddByteImmediateTrusted[i];
    return h;
}

InstructionHandler h8s_exec::addByteImmediateHandlerFor(uint8_t opcode) {
    if (opcode < 0x80 || opcode > 0x8F) return &E::executeAddByteImmediate;
    return kAddByteImmediateHandlers[opcode - 0x80];
}

bool E::executeCmpByteImmediate(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const unsigned d = fetch(c, a) & 0x0F;
    const uint8_t imm = fetch(c, a + 1);
    const uint8_t dv = getByteReg(c, d);
    (void)subWithFlags(c, dv, imm, 8);
    H8S_TRACE("[EXECUTE] 0x%06X: CMP.B #0x%02X,R%d%c (0x%02X) Z=%d C=%d\n", a, imm, d & 7, byteRegHalf(d), dv,
              flag(c, F::Z), flag(c, F::C));
    return true;
}

bool E::execute0x79Group(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const unsigned code = insn.operandA, d = insn.operandB;
    if (code > 6) {
        std::printf("[ERROR] 0x79 unknown sub-op 0x%X at PC 0x%06X\n", code, a);
        c.raiseIllegalInstruction();
        return true;
    }
    const uint16_t imm = fetchWord(c, a + 2);
    uint32_t v = getWordReg(c, d);
    if (immediateOperation(c, code, v, imm, 16)) setWordReg(c, d, static_cast<uint16_t>(v));
    H8S_TRACE("[EXECUTE] 0x%06X: %s #0x%04X, %s%d%s = 0x%04X\n", a, kImmOpNames16[code], imm, wordRegPrefix(d), d & 7,
              code == 2 ? " (compare)" : "", static_cast<uint16_t>(v));
    return true;
}

bool E::execute0x7AGroup(const DecodedInstruction& insn, H8S2350Emulator& c) {
    H8S_TRACE("[0x7A-EXEC] \xF0\x9F\x8E\xAF Execute0x7AGroup called! PC=0x%06X\n", c.pc);
    const uint32_t a = insnAddress(c, insn);
    if (insn.size != 6) {
        std::printf("[H8S-7A][ERROR] Expected 0x7A ABS32 size=6, got %d at PC=%06X\n", insn.size, c.pc);
        return false;
    }
    const uint8_t b1 = fetch(c, a + 1);
    if (b1 >= 0x70) {
        std::printf(
            "[7A-UNKNOWN] 0x%06X: 7A %02X - sub-op %d is not in the longword immediate group (RENDERED pages "
            "794/799/802/803/806). Halting rather than guessing.\n",
            a, b1, b1 >> 4);
        c.halted = true;
        return false;
    }
    const unsigned code = b1 >> 4, rn = b1 & 7;
    const uint32_t imm = fetchLong(c, a + 2);
    uint32_t v = c.er[rn];
    if (immediateOperation(c, code, v, imm, 32)) setLongReg(c, rn, v);
    H8S_TRACE("[EXECUTE] 0x%06X: %s #0x%08X, ER%d -> 0x%08X (C=%d Z=%d N=%d)\n", a, kImmOpNames32[code], imm, rn, v,
              flag(c, F::C), flag(c, F::Z), flag(c, F::N));
    c.m_cycles += 1;
    return true;
}

// ---- Trusted forms of the register arithmetic: one handler per encoding ----
//
// Bound by a decode cache entry with the fetch window on, whose window always holds the bytes
// (and whose record is the one) that chose the form: nothing is read or checked at run time
// but the registers and flags. A traced run takes the general handler, which prints the line.

namespace {

// ADD, SUB, CMP of byte register S on byte register D (fields 0-15), flags written at once.
template <FieldOp Op, unsigned S, unsigned D>
[[gnu::always_inline]] inline void byteRegisterOp(H8S2350Emulator& c) {
    constexpr unsigned si = S & 7, di = D & 7;
    const uint32_t sv = (c.er[si] >> ((S & 8) ? 0 : 8)) & 0xFF;
    uint8_t bits;
    const uint32_t w = fieldOpFlags<8, (D & 8) ? 0u : 8u, Op>(c.er[di], sv, bits);
    if constexpr (Op != FieldOp::Cmp) c.er[di] = w;
    setFlags(c, F::H | F::N | F::Z | F::V | F::C, bits);
    if constexpr (Op != FieldOp::Cmp && di == 7) c.noteEr7Rebuilt();
}

// The same for word registers (0-7 Rn, 8-15 En).
template <FieldOp Op, unsigned S, unsigned D>
[[gnu::always_inline]] inline void wordRegisterOp(H8S2350Emulator& c) {
    constexpr unsigned si = S & 7, di = D & 7;
    const uint32_t sv = (c.er[si] >> ((S & 8) ? 16 : 0)) & 0xFFFF;
    uint8_t bits;
    if constexpr (D < 8) {
        const uint32_t w = fieldOpFlags<16, 0, Op>(c.er[di], sv, bits);
        if constexpr (Op != FieldOp::Cmp) c.er[di] = w;
    } else {
        const uint32_t dv = c.er[di] >> 16;
        const uint32_t r = Op == FieldOp::Add ? addFlags<16>(dv, sv, bits) : subFlags<16>(dv, sv, bits);
        if constexpr (Op != FieldOp::Cmp) c.er[di] = (c.er[di] & 0xFFFFu) | (r << 16);
    }
    setFlags(c, F::H | F::N | F::Z | F::V | F::C, bits);
    if constexpr (Op != FieldOp::Cmp && di == 7) c.noteEr7Rebuilt();
}

// ADD.L / SUB.L / CMP.L ERs,ERd.
template <FieldOp Op, unsigned S, unsigned D>
[[gnu::always_inline]] inline void longRegisterOp(H8S2350Emulator& c) {
    uint8_t bits;
    const uint32_t r = Op == FieldOp::Add ? addFlags<32>(c.er[D], c.er[S], bits) : subFlags<32>(c.er[D], c.er[S], bits);
    if constexpr (Op != FieldOp::Cmp) c.er[D] = r;
    setFlags(c, F::H | F::N | F::Z | F::V | F::C, bits);
    if constexpr (Op != FieldOp::Cmp && D == 7) c.noteEr7Rebuilt();
}

// Two-byte register forms by first byte and second byte: 08 ADD.B, 09 ADD.W, 18 SUB.B,
// 19 SUB.W, 1A SUB.L (second byte 80-FF) and DEC.B (00-0F), 1C CMP.B, 1D CMP.W, 0B ADDS and
// INC (sub-codes 0, 5, 7, 8, 9, D, F). False for the bytes that are none of them.
constexpr bool pairFormExists(unsigned first, unsigned second) {
    switch (first) {
        case 0x08:
        case 0x09:
        case 0x18:
        case 0x19:
        case 0x1C:
        case 0x1D: return true;
        case 0x1A: return (second & 0x80) || second <= 0x0F;
        case 0x0B: return ((0xA3A1u >> (second >> 4)) & 1) != 0;
        default: return false;
    }
}

template <unsigned First>
constexpr InstructionHandler pairGeneral() {
    if constexpr (First == 0x08) return &E::executeAddByteRegister;
    if constexpr (First == 0x09) return &E::executeAddWordRegister;
    if constexpr (First == 0x0B) return &E::executeAddsInc;
    if constexpr (First == 0x18 || First == 0x19 || First == 0x1A) return &E::executeSubRegister;
    return &E::executeCmpRegister;
}

template <unsigned First, unsigned Second>
bool pairFormTrusted(const DecodedInstruction& insn, H8S2350Emulator& c) {
    if (!h8s_trace::quiet()) [[unlikely]]
        return pairGeneral<First>()(insn, c);
    constexpr unsigned s = Second >> 4, d = Second & 0x0F;
    if constexpr (First == 0x08) {
        byteRegisterOp<FieldOp::Add, s, d>(c);
    } else if constexpr (First == 0x18) {
        byteRegisterOp<FieldOp::Sub, s, d>(c);
    } else if constexpr (First == 0x1C) {
        byteRegisterOp<FieldOp::Cmp, s, d>(c);
    } else if constexpr (First == 0x09) {
        wordRegisterOp<FieldOp::Add, s, d>(c);
    } else if constexpr (First == 0x19) {
        wordRegisterOp<FieldOp::Sub, s, d>(c);
    } else if constexpr (First == 0x1D) {
        wordRegisterOp<FieldOp::Cmp, s, d>(c);
    } else if constexpr (First == 0x1A && (Second & 0x80)) {
        longRegisterOp<FieldOp::Sub, s & 7, d & 7>(c);
    } else if constexpr (First == 0x1A) {
        // DEC.B Rd: V when the byte was 0x80 (as the host's subtraction of 1 gives it); H and C kept.
        constexpr unsigned i = d & 7;
        uint8_t bits;
        c.er[i] = fieldOpFlags<8, (d & 8) ? 0u : 8u, FieldOp::Sub>(c.er[i], 1, bits);
        setFlags(c, F::N | F::Z | F::V, static_cast<uint8_t>(bits & (F::N | F::Z | F::V)));
        if constexpr (i == 7) c.noteEr7Rebuilt();
    } else {
        // 0B: ADDS #1/#2/#4,ERd (no flags); INC.W #1/#2,Rd; INC.L #1/#2,ERd.
        constexpr unsigned i = d & 7;
        if constexpr (s == 0 || s == 8 || s == 9) {
            c.er[i] += s == 0 ? 1u : s == 8 ? 2u : 4u;
        } else if constexpr (s == 5 || s == 0xD) {
            // INC.W: the host's addition of 1 or 2 gives the same V.
            uint8_t bits;
            if constexpr (d < 8) {
                c.er[i] = fieldOpFlags<16, 0, FieldOp::Add>(c.er[i], s == 5 ? 1u : 2u, bits);
            } else {
                const uint32_t w = c.er[i];
                const uint32_t r = addFlags<16>(w >> 16, s == 5 ? 1u : 2u, bits);
                c.er[i] = (w & 0xFFFFu) | (r << 16);
            }
            setFlags(c, F::N | F::Z | F::V, static_cast<uint8_t>(bits & (F::N | F::Z | F::V)));
        } else {
            uint8_t bits;
            c.er[i] = addFlags<32>(c.er[i], s == 7 ? 1u : 2u, bits);
            setFlags(c, F::N | F::Z | F::V, static_cast<uint8_t>(bits & (F::N | F::Z | F::V)));
        }
        if constexpr (i == 7) c.noteEr7Rebuilt();
    }
    return true;
}

template <unsigned First, std::size_t Second>
constexpr InstructionHandler pairFormFor() {
    if constexpr (pairFormExists(First, Second))
        return &pairFormTrusted<First, Second>;
    else
        return nullptr;
}
template <unsigned First, std::size_t... K>
constexpr std::array<InstructionHandler, 256> makePairForms(std::index_sequence<K...>) {
    return {pairFormFor<First, K>()...};
}
// By first byte (08, 09, 0B, 18, 19, 1A, 1C, 1D in that order) and second byte.
constexpr std::array<std::array<InstructionHandler, 256>, 8> kPairForms = {
    makePairForms<0x08>(std::make_index_sequence<256>{}), makePairForms<0x09>(std::make_index_sequence<256>{}),
    makePairForms<0x0B>(std::make_index_sequence<256>{}), makePairForms<0x18>(std::make_index_sequence<256>{}),
    makePairForms<0x19>(std::make_index_sequence<256>{}), makePairForms<0x1A>(std::make_index_sequence<256>{}),
    makePairForms<0x1C>(std::make_index_sequence<256>{}), makePairForms<0x1D>(std::make_index_sequence<256>{})};

int pairRow(uint8_t first) {
    switch (first) {
        case 0x08: return 0;
        case 0x09: return 1;
        case 0x0B: return 2;
        case 0x18: return 3;
        case 0x19: return 4;
        case 0x1A: return 5;
        case 0x1C: return 6;
        case 0x1D: return 7;
        default: return -1;
    }
}

// CMP.L ERs,ERd (1F) by the record's register fields: CMP of the longwords, two more states.
template <unsigned S, unsigned D>
bool cmpLongTrusted(const DecodedInstruction& insn, H8S2350Emulator& c) {
    if (!h8s_trace::quiet()) [[unlikely]]
        return E::executeCmpLong(insn, c);
    longRegisterOp<FieldOp::Cmp, S, D>(c);
    c.m_cycles += 2;
    return true;
}
template <std::size_t... K>
constexpr std::array<InstructionHandler, sizeof...(K)> makeCmpLongForms(std::index_sequence<K...>) {
    return {&cmpLongTrusted<K / 8, K % 8>...};
}
constexpr std::array<InstructionHandler, 64> kCmpLongForms = makeCmpLongForms(std::make_index_sequence<64>{});

// NOT, EXTU, NEG, EXTS (17) by the record's sub-code and register field, as execute0x17Group
// runs them: the byte and word results go through writeRegisterBySize (the SP shadow follows
// R7; a word of ER7 also rebuilds it), the longword through setLongReg; two more states.
constexpr bool group17SubCode(unsigned sub) { return ((0xABABu >> sub) & 1) != 0; }

template <unsigned Sub, unsigned Rn>
bool group17Trusted(const DecodedInstruction& insn, H8S2350Emulator& c) {
    if (!h8s_trace::quiet()) [[unlikely]]
        return E::execute0x17Group(insn, c);
    constexpr int bits = (Sub & 3) == 0 ? 8 : (Sub & 3) == 1 ? 16 : 32;
    constexpr unsigned i = Rn & 7;
    constexpr unsigned shift = bits == 8 ? ((Rn & 8) ? 0 : 8) : bits == 16 ? ((Rn & 8) ? 16 : 0) : 0;
    constexpr uint32_t mask = widthMask(bits) << shift;
    const uint32_t w = c.er[i];
    const uint32_t old = (w & mask) >> shift;
    uint32_t v;
    if constexpr (Sub == 0x0 || Sub == 0x1 || Sub == 0x3) {
        v = ~old & widthMask(bits);
        setMoveFlags<bits>(c, v);
    } else if constexpr (Sub == 0x5 || Sub == 0x7) {
        v = old & (bits == 16 ? 0x00FFu : 0xFFFFu);
        setMoveFlags<bits>(c, v);
    } else if constexpr (Sub == 0x8 || Sub == 0x9 || Sub == 0xB) {
        uint8_t flagBits;
        v = subFlags<bits>(0, old, flagBits);
        setFlags(c, F::H | F::N | F::Z | F::V | F::C, flagBits);
    } else {
        v = bits == 16 ? static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(old)))
                       : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(old)));
        setMoveFlags<bits>(c, v);
    }
    c.er[i] = (w & ~mask) | (v << shift);
    if constexpr (i == 7) {
        if constexpr (bits == 8)
            c.sp = c.er[7] & 0xFFFFFF;
        else
            c.noteEr7Rebuilt();
    }
    c.m_cycles += 2;
    return true;
}
template <std::size_t K>
constexpr InstructionHandler group17FormFor() {
    if constexpr (group17SubCode(K / 16))
        return &group17Trusted<K / 16, K % 16>;
    else
        return nullptr;
}
template <std::size_t... K>
constexpr std::array<InstructionHandler, sizeof...(K)> makeGroup17Forms(std::index_sequence<K...>) {
    return {group17FormFor<K>()...};
}
constexpr std::array<InstructionHandler, 256> kGroup17Forms = makeGroup17Forms(std::make_index_sequence<256>{});

// The seven immediate operations of 79 (word, register field 0-15) and 7A (longword,
// ER0-ER7) with the immediate from the window, as execute0x79Group and execute0x7AGroup run
// them (7A: one more state).
template <int Bits, unsigned Code, unsigned Rn>
bool immediateTrusted(const DecodedInstruction& insn, H8S2350Emulator& c) {
    if (!h8s_trace::quiet()) [[unlikely]]
        return Bits == 16 ? E::execute0x79Group(insn, c) : E::execute0x7AGroup(insn, c);
    const uint8_t* b = c.fetchWindowBytes;
    constexpr unsigned i = Rn & 7;
    if constexpr (Bits == 16) {
        constexpr unsigned shift = (Rn & 8) ? 16 : 0;
        const uint32_t imm = (static_cast<uint32_t>(b[2]) << 8) | b[3];
        const uint32_t w = c.er[i];
        uint32_t v = (w >> shift) & 0xFFFF;
        if constexpr (Code == 2) {
            uint8_t bits;
            (void)subFlags<16>(v, imm, bits);
            setFlags(c, F::H | F::N | F::Z | F::V | F::C, bits);
            return true;
        } else {
            if constexpr (Code == 0 || Code >= 4) {
                v = Code == 0 ? imm : Code == 4 ? (v | imm) : Code == 5 ? (v ^ imm) : (v & imm);
                setMoveFlags<16>(c, v);
            } else {
                uint8_t bits;
                v = Code == 1 ? addFlags<16>(v, imm, bits) : subFlags<16>(v, imm, bits);
                setFlags(c, F::H | F::N | F::Z | F::V | F::C, bits);
            }
            c.er[i] = (w & ~(0xFFFFu << shift)) | (v << shift);
            if constexpr (i == 7) c.noteEr7Rebuilt();
            return true;
        }
    } else {
        const uint32_t imm = (static_cast<uint32_t>(b[2]) << 24) | (static_cast<uint32_t>(b[3]) << 16) |
                             (static_cast<uint32_t>(b[4]) << 8) | b[5];
        uint32_t v = c.er[i];
        if constexpr (Code == 2) {
            uint8_t bits;
            (void)subFlags<32>(v, imm, bits);
            setFlags(c, F::H | F::N | F::Z | F::V | F::C, bits);
        } else {
            if constexpr (Code == 0 || Code >= 4) {
                v = Code == 0 ? imm : Code == 4 ? (v | imm) : Code == 5 ? (v ^ imm) : (v & imm);
                setMoveFlags<32>(c, v);
            } else {
                uint8_t bits;
                v = Code == 1 ? addFlags<32>(v, imm, bits) : subFlags<32>(v, imm, bits);
                setFlags(c, F::H | F::N | F::Z | F::V | F::C, bits);
            }
            c.er[i] = v;
            if constexpr (i == 7) c.noteEr7Rebuilt();
        }
        c.m_cycles += 1;
        return true;
    }
}
template <int Bits, std::size_t... K>
constexpr std::array<InstructionHandler, sizeof...(K)> makeImmediateForms(std::index_sequence<K...>) {
    return {&immediateTrusted<Bits, K / 16, K % 16>...};
}
// By operation code * 16 + register field.
constexpr std::array<InstructionHandler, 112> kWordImmediateForms =
    makeImmediateForms<16>(std::make_index_sequence<112>{});
constexpr std::array<InstructionHandler, 112> kLongImmediateForms =
    makeImmediateForms<32>(std::make_index_sequence<112>{});

}  // namespace

InstructionHandler h8s_exec::trustedArithmeticForm(InstructionHandler h, const DecodedInstruction& d,
                                                   const uint8_t* bytes) {
    const bool plain = bytes[0] == d.opcode;  // not a 00-prefixed form of the same opcode
    if (h == &E::executeCmpLong) return kCmpLongForms[(d.operandA & 7u) * 8u + (d.operandB & 7u)];
    if (!plain) return nullptr;
    if (d.size == 2 && (h == &E::executeAddByteRegister || h == &E::executeAddWordRegister || h == &E::executeAddsInc ||
                        h == &E::executeSubRegister || h == &E::executeCmpRegister)) {
        const int row = pairRow(bytes[0]);
        return row < 0 ? nullptr : kPairForms[static_cast<std::size_t>(row)][bytes[1]];
    }
    if (h == &E::execute0x17Group) return kGroup17Forms[(d.operandA & 0x0Fu) * 16u + (d.operandB & 0x0Fu)];
    if (h == &E::execute0x79Group && d.size == 4 && d.operandA <= 6)
        return kWordImmediateForms[d.operandA * 16u + (d.operandB & 0x0Fu)];
    if (h == &E::execute0x7AGroup && d.size == 6 && bytes[1] < 0x70)
        return kLongImmediateForms[(bytes[1] >> 4) * 16u + (bytes[1] & 7u)];
    return nullptr;
}
