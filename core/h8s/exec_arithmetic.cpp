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

// Both name tables are indexed by the same operation code as the switch in immediateOperation, so
// the three must keep one order. They have seven entries, and the group handlers turn away larger
// codes before they index them.
const char* const kImmOpNames16[7] = {"MOV.W", "ADD.W", "CMP.W", "SUB.W", "OR.W", "XOR.W", "AND.W"};
const char* const kImmOpNames32[7] = {"MOV.L", "ADD.L", "CMP.L", "SUB.L", "OR.L", "XOR.L", "AND.L"};

// The seven immediate operations of the 79 and 7A groups on a value of the given width.
// Returns whether the destination is written (CMP writes nothing).
bool immediateOperation(H8S2350Emulator& c, unsigned code, uint32_t& d, uint32_t imm, int bits) {
    // The caller passes a copy of the register in d and stores it back only on a true return. The
    // default case is AND (code 6) and would also take any larger code, so the range check belongs
    // to the callers.
    switch (code) {
        case 0:
            d = imm;
            setMoveFlags(c, d, bits);
            return true;
        case 1: d = addWithFlags(c, d, imm, bits); return true;
        // The difference is dropped and d keeps the old value, so only the flags carry the result
        // of the comparison.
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

// The second byte is read again at the instruction's address; its high nibble names the source and
// its low nibble the destination. Values 0-7 mean RnH and 8-F mean RnL, so 0x19 adds R1H to R1L.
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

// For words the same nibbles select the low half of ERn (0-7) or its upper half (8-F).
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
    // The conversion accepts a plain byte as well as an integral_constant. With the constant, the
    // tests and register numbers below can be settled at compile time, so one body serves both the
    // general handler and the bound forms.
    const uint8_t b = second;
    if (b & 0x80) {
        // Bits 4-6 are the source and bits 0-2 the destination; 0x92 adds ER1 to ER2.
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
    // INC leaves H and C as they were, which lets a loop counter be advanced between the steps of
    // a multi-byte addition. V is set only by 0x7F becoming 0x80.
    setFlags(c, F::N | F::Z | F::V, static_cast<uint8_t>(nzFlags<8>(r) | flagIf(old == 0x7F, F::V)));
    H8S_TRACE_RETURN_TRUE("[EXECUTE] 0x%06X: INC.B R%d%c (0x%02X -> 0x%02X)\n", insnAddress(c, insn), d & 7,
                          byteRegHalf(d), old, r);
}

// The bound form: bytes that did not choose it go to the general handler.
template <unsigned Second>
bool addLongOrIncByteForm(const DecodedInstruction& insn, H8S2350Emulator& c) {
    // The window test comes first, because fetchWindowBytes describes this instruction only when
    // the window holds both of its bytes.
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
        // The register is written directly instead of through setLongReg, and addFlags hands back
        // the new flag bits in the same step.
        c.er[d] = addFlags<32>(c.er[d], c.er[s], bits);
        setFlags(c, F::H | F::N | F::Z | F::V | F::C, bits);
        // A direct write to c.er bypasses the register helpers, so a changed ER7 has to be
        // reported here. The test is made at compile time and costs the other registers nothing.
        if constexpr (d == 7) c.noteEr7Rebuilt();
    } else {
        // INC.B: the host's addition of 1 gives the same V.
        constexpr unsigned d = Second & 0x0F, i = d & 7;
        uint8_t bits;
        // The shift picks the byte inside ERn: 0 for RnL, 8 for RnH. Second byte 0x0A gives i = 2
        // with shift 0, R2L; 0x02 gives the same register with shift 8, R2H.
        c.er[i] = fieldOpFlags<8, (d & 8) ? 0u : 8u, FieldOp::Add>(c.er[i], 1, bits);
        // The addition also works out H and C, but INC must not change them, so they are masked
        // out of both the mask and the value.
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
// Entry k is the form bound to second byte k, so the byte itself is the index.
constexpr std::array<InstructionHandler, 256> kAddLongOrIncByteForms =
    makeAddLongOrIncByteForms<false>(std::make_index_sequence<256>{});
// Must stay in the same order as the table above, since handlers and their twins are paired by
// position.
constexpr std::array<InstructionHandler, 256> kAddLongOrIncByteTrusted =
    makeAddLongOrIncByteForms<true>(std::make_index_sequence<256>{});

// Maps a bound form's address to its trusted twin, giving null for a handler that is not in the
// table. It is built at the first call and reused from then on.
const HandlerTwins<512>& addLongOrIncByteTwins() {
    static const HandlerTwins<512> twins(kAddLongOrIncByteForms.data(), kAddLongOrIncByteTrusted.data(),
                                         kAddLongOrIncByteForms.size());
    return twins;
}

}  // namespace

bool E::executeAddLongOrIncByte(const DecodedInstruction& insn, H8S2350Emulator& c) {
    return addLongOrIncByte(insn, c, fetch(c, insnAddress(c, insn) + 1));
}

// A uint8_t cannot exceed the 256 entries, so no range check is needed.
InstructionHandler h8s_exec::addLongOrIncByteHandlerFor(uint8_t second) { return kAddLongOrIncByteForms[second]; }

bool h8s_exec::isAddLongOrIncByteFormHandler(InstructionHandler h) { return addLongOrIncByteTwins().twinOf(h); }

// A handler without a twin comes back unchanged, so callers may pass one of any kind. The twin
// does not compare the second byte with the one it was bound to, so it fits only entries whose
// fetch window is sure to hold the instruction.
InstructionHandler h8s_exec::trustedAddLongOrIncByteHandler(InstructionHandler h) {
    if (InstructionHandler twin = addLongOrIncByteTwins().twinOf(h)) return twin;
    return h;
}

// The high nibble of the second byte selects both the operation and the amount, the low nibble the
// register.
bool E::executeAddsInc(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t b = fetch(c, a + 1);
    const unsigned sub = b >> 4, d = b & 0x0F;
    switch (sub) {
        case 0x0:
        case 0x8:
        case 0x9: {
            // ADDS is address arithmetic: it works on the whole longword and changes no flags,
            // unlike the INC cases below.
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
            // V marks a step from positive to negative: 0x7FFF + 1 and 0x7FFE + 2 both give 0x8000
            // and set it. H and C keep their values.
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
            // The same sign rule at 32 bits; 0x7FFFFFFF + 2 = 0x80000001 sets V.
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
            // As with ADDS, no flag is touched.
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
            // V marks a step from negative to positive. For #1 that is only 0x8000 -> 0x7FFF; for
            // #2 it is 0x8000 -> 0x7FFE and 0x8001 -> 0x7FFF, recognised here by the result. The
            // longword case below recognises the same two steps by the old value.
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
            // The message does not depend on the quiet setting. The handler still returns true, as
            // the illegal-instruction exception has taken over the outcome.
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
        // SUBS ends here without a setFlags call, so all flags survive.
        c.er[i] -= Sub == 0 ? 1u : Sub == 8 ? 2u : 4u;
    } else if constexpr (Sub == 0x5 || Sub == 0xD) {
        // DEC.W: V when the word passes from 0x8000 (or 0x8001 for #2) to below.
        // The host's subtraction of the width gives the same V.
        constexpr uint16_t n = Sub == 5 ? 1 : 2;
        uint8_t bits;
        if constexpr (D < 8) {
            // Register fields 0-7 are the low word, which fieldOpFlags changes in place at shift
            // 0.
            c.er[i] = fieldOpFlags<16, 0, FieldOp::Sub>(c.er[i], n, bits);
        } else {
            // Fields 8-F are the upper word: it is moved down, decremented and put back above the
            // untouched low word. With D = 9, n = 1 and ER1 = 0x80001234, r is 0x7FFF, ER1 becomes
            // 0x7FFF1234 and V is set.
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
    // Stands after all three branches, because SUBS and both DEC widths can each change ER7.
    if constexpr (i == 7) c.noteEr7Rebuilt();
    return true;
}

template <std::size_t K>
constexpr InstructionHandler subsDecFormFor() {
    // The constexpr test keeps subsDecForm from being instantiated for an illegal sub-code, which
    // its last branch would treat as DEC.L. Index 0x5B splits into sub-code 5 and field 11, DEC.W
    // #1 on the upper half of ER3.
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
    // The table is its own twin list: these forms check no instruction bytes and need no separate
    // trusted version, so the lookup serves only to tell whether a handler is one of them.
    static const HandlerTwins<512> forms(kSubsDecForms.data(), kSubsDecForms.data(), kSubsDecForms.size());
    return forms;
}

}  // namespace

// Sub-code and register come from the decoded record, not from a new fetch, and so do the bound
// forms' choices in subsDecHandlerFor.
bool E::executeSubsDec(const DecodedInstruction& insn, H8S2350Emulator& c) {
    return subsDec(insn, c, unsigned{insn.operandA}, unsigned{insn.operandB});
}

InstructionHandler h8s_exec::subsDecHandlerFor(const DecodedInstruction& d) {
    // Illegal sub-codes go to the general handler, which raises the exception, so the null entries
    // of the table are never handed out. With both fields below 16 the index is at most 15 * 16 +
    // 15 = 255.
    if (!subsDecSubCode(d.operandA) || d.operandB >= 16) return &E::executeSubsDec;
    return kSubsDecForms[d.operandA * 16u + d.operandB];
}

bool h8s_exec::isSubsDecFormHandler(InstructionHandler h) { return subsDecForms().twinOf(h) != nullptr; }

// One handler serves first bytes 18, 19 and 1A and tells them apart by fetching the byte again;
// whatever is neither 18 nor 19 is treated as 1A.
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
        // The order of operands matters: destination minus source, as in the byte and word forms.
        const uint32_t r = subWithFlags(c, dv, sv, 32);
        setLongReg(c, d, r);
        H8S_TRACE("[EXECUTE] 0x%06X: SUB.L ER%d,ER%d (0x%08X - 0x%08X = 0x%08X)\n", a, s, d, dv, sv, r);
        return true;
    }
    // With a zero high nibble, b is itself the byte register number.
    if (b <= 0x0F) {
        const uint8_t old = getByteReg(c, b);
        const uint8_t r = static_cast<uint8_t>(old - 1);
        setByteReg(c, b, r);
        // H and C are kept as in INC.B; V is set only by 0x80 becoming 0x7F.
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
    // Both branches subtract source from destination for the flags alone and write no register.
    // Any first byte other than 1C is handled as the word compare.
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
    // The register numbers come from the record and are masked to 0-7, so they stay inside the er
    // array whatever the upper bit of the field holds.
    const uint32_t sv = c.er[insn.operandA & 7], dv = c.er[insn.operandB & 7];
    (void)subWithFlags(c, dv, sv, 32);
    H8S_TRACE("[EXECUTE] 0x%06X: CMP.L ER%d,ER%d (0x%08X - 0x%08X) Z=%d N=%d C=%d\n", a, insn.operandA & 7,
              insn.operandB & 7, dv, sv, flag(c, F::Z), flag(c, F::N), flag(c, F::C));
    // Charged here by the handler itself; the byte and word compares above leave m_cycles alone.
    c.m_cycles += 2;
    return true;
}

bool E::executeAddx(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    // The choice of operand rests on the sixth character of the decoder's mnemonic, so renaming
    // these mnemonics would change what is executed.
    const bool imm = insn.mnemonic[5] == 'I';  // "ADDX_IMM8" rather than "ADDX_RR"
    const uint8_t s = imm ? fetch(c, a + 1) : getByteReg(c, insn.operandA);
    const unsigned dn = insn.operandB;
    const uint8_t d = getByteReg(c, dn);
    // The old carry must be read before setFlags below replaces C.
    const unsigned carry = flag(c, F::C) ? 1 : 0;
    // Kept wider than a byte so that the carry out stays visible; the largest sum is 0xFF + 0xFF +
    // 1 = 0x1FF. For 0xFF + 0x00 + 1 the sum is 0x100: the result is 0, H and C are set, and Z
    // keeps its earlier value. After a multi-byte addition Z therefore tells whether all the bytes
    // were zero, provided it was set at the start.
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
    // Opcode 1E is the register form; otherwise the immediate is taken from the record, not
    // fetched again.
    const uint8_t s = insn.opcode == 0x1E ? getByteReg(c, insn.operandA) : static_cast<uint8_t>(insn.immediate);
    const unsigned dn = insn.operandB;
    const uint8_t d = getByteReg(c, dn);
    const unsigned carry = flag(c, F::C) ? 1 : 0;
    const uint8_t r = static_cast<uint8_t>(d - s - carry);
    setByteReg(c, dn, r);
    // Z enters the mask only for a nonzero result and is then cleared, as in ADDX. The borrow
    // tests use unsigned sums, so s + carry does not wrap: 0x00 - 0xFF - 1 compares 0 with 0x100
    // and sets C, though the result byte is 0.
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
    // This first switch only finds the operand size and stops the machine on codes outside the
    // group. The second switch relies on it: its default case can be reached only by D and F.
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
            // The complement also sets the bits above the operand, so it is cut to the width
            // before the flags are taken.
            v = ~old & widthMask(bits);
            setMoveFlags(c, v, bits);
            break;
        case 0x5:
        case 0x7:  // EXTU
            // The sizes are those of the result: EXTU.W keeps the low byte, EXTU.L the low word,
            // and the rest becomes zero.
            v = old & (bits == 16 ? 0x00FFu : 0xFFFFu);
            setMoveFlags(c, v, bits);
            break;
        case 0x8:
        case 0x9:
        case 0xB:  // NEG
            // Negation is 0 - old, so the flags are those of a real subtraction; 0x01 gives 0xFF
            // with a borrow.
            v = subWithFlags(c, 0, old, bits);
            break;
        default:  // 0xD, 0xF: EXTS
            // The narrowing cast picks the sign bit of the lower half and the widening cast
            // spreads it: 0x0080 becomes 0xFF80, and word 0x8000 becomes 0xFFFF8000.
            v = bits == 16 ? static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(old)))
                           : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(old)));
            setMoveFlags(c, v, bits);
            break;
    }
    if (size == 2) {
        setLongReg(c, rn, v);  // one rebuild of the views (ER7's noted)
    } else {
        c.writeRegisterBySize(static_cast<uint8_t>(rn), v, size);
        // A word write to either half of register 7 alters ER7, so the longword sync follows it.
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
    // H and C are those left by the preceding addition or subtraction; the adjustment means
    // nothing without them, so they are read before any flag is written.
    const bool h = flag(c, F::H), carry = flag(c, F::C);
    uint8_t r;
    // The third letter of the mnemonic separates DAA from DAS.
    if (insn.mnemonic[2] == 'A') {  // "DAA.B"
        unsigned k = 0;
        // A low digit above 9, or a carry out of it, needs 6 more: 0x45 + 0x38 = 0x7D, and adding
        // 0x06 gives the decimal 0x83.
        if (h || (v & 0x0F) > 9) k += 0x06;
        // Judged on the value before the low digit is corrected, so that a carry caused by that
        // correction counts too. 0x99 + 0x01 = 0x9A is above 0x99, so k is 0x66, the byte becomes
        // 0x00 and C stands for the hundred.
        const bool high = carry || v > 0x99;
        if (high) k += 0x60;
        r = static_cast<uint8_t>(v + k);
        // C is only ever set here: if it was set before, high is true as well, and otherwise it
        // stays clear.
        if (high) setFlag(c, F::C, true);
    } else {  // "DAS.B"
        unsigned k = 0;
        // After a subtraction the borrows alone decide, without looking at the digits: 0x42 - 0x15
        // = 0x2D with H set, less 0x06, gives 0x27. C is left standing for the next byte of a
        // longer number.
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
    // byte(i) delivers the i-th instruction byte; the source may be a run-time reader or one whose
    // first byte is a constant, which fixes the register number at compile time.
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
    // Borrowed from the machine's fetch window, so the object must not outlive the handler call
    // that made it.
    const uint8_t* bytes;
    uint8_t operator()(uint32_t i) const { return i == 0 ? First : bytes[i]; }
};

// The handler of one first byte 80-8F: ADD.B #imm with the register fixed, for as long as
// the fetch window holds that first byte and the immediate (anything else takes
// executeAddByteImmediate, the 00-prefixed forms of the same opcode among them).
template <uint8_t First>
bool addByteImmediateHandler(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    // As in the ADD.L/INC.B forms, the window is checked before its bytes are read. The immediate
    // is not compared, since it is read afresh below.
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
    // Only the first byte is bound; the immediate still comes from the window at each run. First
    // byte 0x8B gives d = 11, so i = 3 with shift 0: the addition goes to R3L.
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

// Entry r belongs to first byte 0x80 + r, here and in the trusted table below;
// trustedAddByteImmediateHandler uses one index for both.
constexpr std::array<InstructionHandler, 16> kAddByteImmediateHandlers =
    makeAddByteImmediateHandlers(std::make_index_sequence<16>{});
constexpr std::array<InstructionHandler, 16> kAddByteImmediateTrusted =
    makeAddByteImmediateTrusted(std::make_index_sequence<16>{});

}  // namespace

bool E::executeAddByteImmediate(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    // The lambda is generic so that addByteImmediate is compiled for whatever type of byte source
    // it is given.
    return withInstructionBytes<2>(c, a, [&](auto byte) { return addByteImmediate(c, a, byte); });
}

// True only for the checked row forms; the general handler and the trusted twins are not in this
// table.
bool h8s_exec::isAddByteImmediateRowHandler(InstructionHandler h) {
    for (InstructionHandler row : kAddByteImmediateHandlers)
        if (row == h) return true;
    return false;
}

// Both the handler and the first byte must agree before the unchecked twin is chosen: the form for
// 0x83 with first byte 0x83 gives trusted entry 3, and any other pairing returns h itself.
InstructionHandler h8s_exec::trustedAddByteImmediateHandler(InstructionHandler h, uint8_t firstByte) {
    // The 00-prefixed forms of the same opcode reach the handler too, and take the general one.
    for (std::size_t i = 0; i < kAddByteImmediateHandlers.size(); ++i)
        if (kAddByteImmediateHandlers[i] == h && firstByte == 0x80 + i) return kAddByteImmediateTrusted[i];
    return h;
}

InstructionHandler h8s_exec::addByteImmediateHandlerFor(uint8_t opcode) {
    // The table has only the sixteen rows 80-8F, so other opcodes must leave before the
    // subtraction below.
    if (opcode < 0x80 || opcode > 0x8F) return &E::executeAddByteImmediate;
    return kAddByteImmediateHandlers[opcode - 0x80];
}

bool E::executeCmpByteImmediate(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    // The register number sits in the low nibble of the first byte, as in ADD.B #imm, and the
    // second byte is the immediate.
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
    // Must come before the name table is indexed and before immediateOperation, whose default case
    // would run a larger code as AND.
    if (code > 6) {
        std::printf("[ERROR] 0x79 unknown sub-op 0x%X at PC 0x%06X\n", code, a);
        c.raiseIllegalInstruction();
        return true;
    }
    const uint16_t imm = fetchWord(c, a + 2);
    uint32_t v = getWordReg(c, d);
    // For CMP the call returns false and the register is not rewritten; v then still holds the old
    // word, which the trace line shows.
    if (immediateOperation(c, code, v, imm, 16)) setWordReg(c, d, static_cast<uint16_t>(v));
    H8S_TRACE("[EXECUTE] 0x%06X: %s #0x%04X, %s%d%s = 0x%04X\n", a, kImmOpNames16[code], imm, wordRegPrefix(d), d & 7,
              code == 2 ? " (compare)" : "", static_cast<uint16_t>(v));
    return true;
}

bool E::execute0x7AGroup(const DecodedInstruction& insn, H8S2350Emulator& c) {
    H8S_TRACE("[0x7A-EXEC] \xF0\x9F\x8E\xAF Execute0x7AGroup called! PC=0x%06X\n", c.pc);
    const uint32_t a = insnAddress(c, insn);
    // Two opcode bytes and a four-byte immediate make six; a record of another length is refused
    // before anything is fetched or changed.
    if (insn.size != 6) {
        std::printf("[H8S-7A][ERROR] Expected 0x7A ABS32 size=6, got %d at PC=%06X\n", insn.size, c.pc);
        return false;
    }
    const uint8_t b1 = fetch(c, a + 1);
    // A high nibble of 7 or more has no operation or name. Here the machine is halted and false
    // returned, whereas the word group raises an illegal-instruction exception.
    if (b1 >= 0x70) {
        std::printf(
            "[7A-UNKNOWN] 0x%06X: 7A %02X - sub-op %d is not in the longword immediate group (RENDERED pages "
            "794/799/802/803/806). Halting rather than guessing.\n",
            a, b1, b1 >> 4);
        c.halted = true;
        return false;
    }
    // The high nibble is the operation and the low three bits the register, so 0x13 is ADD.L to
    // ER3.
    const unsigned code = b1 >> 4, rn = b1 & 7;
    const uint32_t imm = fetchLong(c, a + 2);
    uint32_t v = c.er[rn];
    // setLongReg is skipped for CMP.L, so comparing against ER7 does not count as a change of it.
    if (immediateOperation(c, code, v, imm, 32)) setLongReg(c, rn, v);
    H8S_TRACE("[EXECUTE] 0x%06X: %s #0x%08X, ER%d -> 0x%08X (C=%d Z=%d N=%d)\n", a, kImmOpNames32[code], imm, rn, v,
              flag(c, F::C), flag(c, F::Z), flag(c, F::N));
    c.m_cycles += 1;
    return true;
}
