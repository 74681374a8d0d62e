// The trusted forms of the register arithmetic, one handler per encoding: ADD, SUB and CMP
// of byte, word and longword registers, ADDS and INC (0B), DEC.B (1A), CMP.L, the 17 group
// (NOT, EXTU, NEG, EXTS), the word and longword immediate groups 79 and 7A, and CMP.B #imm.
#include <array>
#include <cstddef>
#include <utility>

#include "core/h8s/exec_common.h"

using namespace mcu;
using namespace h8s_exec;
using E = H8S2350Emulator;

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

// CMP.B #xx:8,Rd (A0-AF) by first byte, the immediate from the window.
template <unsigned D>
bool cmpByteImmediateTrusted(const DecodedInstruction& insn, H8S2350Emulator& c) {
    if (!h8s_trace::quiet()) [[unlikely]]
        return E::executeCmpByteImmediate(insn, c);
    uint8_t bits;
    (void)fieldOpFlags<8, (D & 8) ? 0u : 8u, FieldOp::Cmp>(c.er[D & 7], c.fetchWindowBytes[1], bits);
    setFlags(c, F::H | F::N | F::Z | F::V | F::C, bits);
    return true;
}
template <std::size_t... K>
constexpr std::array<InstructionHandler, sizeof...(K)> makeCmpByteImmediateForms(std::index_sequence<K...>) {
    return {&cmpByteImmediateTrusted<K>...};
}
constexpr std::array<InstructionHandler, 16> kCmpByteImmediateForms =
    makeCmpByteImmediateForms(std::make_index_sequence<16>{});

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
    if (h == &E::executeCmpByteImmediate && d.size == 2 && bytes[0] >= 0xA0 && bytes[0] <= 0xAF)
        return kCmpByteImmediateForms[bytes[0] - 0xA0u];
    if (h == &E::execute0x17Group) return kGroup17Forms[(d.operandA & 0x0Fu) * 16u + (d.operandB & 0x0Fu)];
    if (h == &E::execute0x79Group && d.size == 4 && d.operandA <= 6)
        return kWordImmediateForms[d.operandA * 16u + (d.operandB & 0x0Fu)];
    if (h == &E::execute0x7AGroup && d.size == 6 && bytes[1] < 0x70)
        return kLongImmediateForms[(bytes[1] >> 4) * 16u + (bytes[1] & 7u)];
    return nullptr;
}
