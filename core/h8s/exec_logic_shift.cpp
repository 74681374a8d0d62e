// Logic handlers (AND, OR, XOR on bytes, words and longwords) and the shift and rotate
// group (first bytes 10-13: SHLL/SHAL, SHLR/SHAR, ROTXL/ROTL, ROTXR/ROTR, by 1 or 2).
#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>
#include <utility>

#include "core/h8s/exec_common.h"

using namespace mcu;
using namespace h8s_exec;
using E = H8S2350Emulator;

bool h8s_exec::traceThenTrue(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    return true;
}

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

namespace {

// One row of the shift group, by operation (0 SHLL/SHAL, 1 SHLR/SHAR, 2 ROTXL/ROTL,
// 3 ROTXR/ROTR), width, count (1 or 2) and the arithmetic/rotate variant (SHAL, SHAR, ROTL,
// ROTR): shifts register field rn, sets C, N, Z and V (H unchanged). Returns true (the
// handler's result).
template <unsigned Op, int Bits, unsigned Count, bool Alt>
[[gnu::always_inline]] inline bool shiftRow(H8S2350Emulator& c, unsigned rn) {
    constexpr uint32_t mask = widthMask(Bits), msb = signBit(Bits);
    uint32_t v;
    if constexpr (Bits == 8)
        v = getByteReg(c, rn);
    else if constexpr (Bits == 16)
        v = getWordReg(c, rn);
    else
        v = getLongReg(c, rn);
    bool carry = flag(c, F::C);
    bool msbChanged = false;
    for (unsigned i = 0; i < Count; ++i) {
        const uint32_t old = v;
        if constexpr (Op == 0) {
            carry = (old & msb) != 0;
            v = (old << 1) & mask;
        } else if constexpr (Op == 1) {
            carry = (old & 1) != 0;
            v = (old >> 1) | (Alt ? (old & msb) : 0);
        } else if constexpr (Op == 2) {
            const bool out = (old & msb) != 0;
            v = ((old << 1) & mask) | (Alt ? (out ? 1u : 0u) : (carry ? 1u : 0u));
            carry = out;
        } else {
            const bool out = (old & 1) != 0;
            v = (old >> 1) | ((Alt ? out : carry) ? msb : 0);
            carry = out;
        }
        if ((old ^ v) & msb) msbChanged = true;
    }
    setFlags(c, F::C | F::N | F::Z | F::V,
             static_cast<uint8_t>(flagIf(carry, F::C) | flagIf((v & msb) != 0, F::N) | flagIf(v == 0, F::Z) |
                                  flagIf(Op == 0 && Alt && msbChanged, F::V)));
    if constexpr (Bits == 8)
        setByteReg(c, rn, static_cast<uint8_t>(v));
    else if constexpr (Bits == 16)
        setWordReg(c, rn, static_cast<uint16_t>(v));
    else
        setLongReg(c, rn, v);
    return true;
}

using ShiftRow = bool (*)(H8S2350Emulator&, unsigned);

// A row's key: (operation << 4) | high nibble of the second byte; the size code 2 has no row.
template <unsigned Key>
struct ShiftRowKey {
    static constexpr unsigned op = Key >> 4, hi = Key & 0xF, sizeCode = hi & 3;
    static constexpr bool exists = sizeCode != 2;
    static constexpr int bits = sizeCode == 0 ? 8 : sizeCode == 1 ? 16 : 32;
    static constexpr unsigned count = (hi & 4) ? 2u : 1u;
    static constexpr bool alt = (hi & 8) != 0;
};

template <unsigned Key>
constexpr ShiftRow shiftRowFor() {
    using K = ShiftRowKey<Key>;
    if constexpr (!K::exists)
        return nullptr;
    else
        return &shiftRow<K::op, K::bits, K::count, K::alt>;
}

template <std::size_t... Keys>
constexpr std::array<ShiftRow, sizeof...(Keys)> makeShiftRows(std::index_sequence<Keys...>) {
    return {shiftRowFor<Keys>()...};
}

constexpr std::array<ShiftRow, 64> kShiftRows = makeShiftRows(std::make_index_sequence<64>{});

// The handler of one form (row and register field), bound by the decode cache: the row's
// shift on a fixed register, for as long as the fetch window holds the form's own two bytes
// (anything else takes the group's handler). A 32-bit row has the forms of ER0-ER7 only.
template <unsigned Key, unsigned Reg>
struct ShiftFormKey : ShiftRowKey<Key> {
    static constexpr bool exists = ShiftRowKey<Key>::exists && (ShiftRowKey<Key>::bits != 32 || Reg < 8);
    static constexpr uint8_t first = static_cast<uint8_t>(0x10 + ShiftRowKey<Key>::op);
    static constexpr uint8_t second = static_cast<uint8_t>((ShiftRowKey<Key>::hi << 4) | Reg);
};

template <unsigned Key, unsigned Reg>
bool shiftFormHandler(const DecodedInstruction& insn, H8S2350Emulator& c) {
    using K = ShiftFormKey<Key, Reg>;
    const uint32_t a = insnAddress(c, insn);
    if (!windowHolds(c, a, 2) || c.fetchWindowBytes[0] != K::first || c.fetchWindowBytes[1] != K::second)
        return E::executeShiftGroup(insn, c);
    c.pc = (insn.pc + insn.size) & 0xFFFFFF;
    c.m_cycles += static_cast<uint64_t>(insn.cycles);
    return shiftRow<K::op, K::bits, K::count, K::alt>(c, Reg);
}

// The same form for a decode cache entry whose fetch window always holds the instruction's
// bytes, which chose the form: nothing to check. Every route to a cache entry's handler has
// set the PC past the instruction already.
template <unsigned Key, unsigned Reg>
bool shiftFormTrusted(const DecodedInstruction& insn, H8S2350Emulator& c) {
    using K = ShiftFormKey<Key, Reg>;
    c.m_cycles += static_cast<uint64_t>(insn.cycles);
    return shiftRow<K::op, K::bits, K::count, K::alt>(c, Reg);
}

template <std::size_t Index, bool Trusted>
constexpr InstructionHandler shiftFormHandlerFor() {
    constexpr unsigned key = Index / 16, reg = Index % 16;
    if constexpr (!ShiftFormKey<key, reg>::exists)
        return nullptr;
    else if constexpr (Trusted)
        return &shiftFormTrusted<key, reg>;
    else
        return &shiftFormHandler<key, reg>;
}

template <bool Trusted, std::size_t... I>
constexpr std::array<InstructionHandler, sizeof...(I)> makeShiftFormHandlers(std::index_sequence<I...>) {
    return {shiftFormHandlerFor<I, Trusted>()...};
}

// By row key * 16 + register field.
constexpr std::array<InstructionHandler, 1024> kShiftFormHandlers =
    makeShiftFormHandlers<false>(std::make_index_sequence<1024>{});
constexpr std::array<InstructionHandler, 1024> kShiftFormTrusted =
    makeShiftFormHandlers<true>(std::make_index_sequence<1024>{});

// The bound form handlers with their twins (a decode cache fill asks for every handler it binds).
const HandlerTwins<2048>& shiftFormTwins() {
    static const HandlerTwins<2048> twins(kShiftFormHandlers.data(), kShiftFormTrusted.data(), kShiftFormHandlers.size());
    return twins;
}

// A second byte that is no row of the group.
[[gnu::cold, gnu::noinline]] bool shiftUnmatched(H8S2350Emulator& c, uint8_t first, uint8_t b) {
    std::printf("[SHIFT-UNMATCHED] PC=0x%06X %02X %02X - not a row of Table A.2\n", c.pc, first, b);
    c.raiseIllegalInstruction();
    return true;
}

}  // namespace

bool E::executeShiftGroup(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    return withInstructionBytes<2>(c, a, [&](auto byte) {
        const uint8_t first = byte(0);
        const uint8_t b = byte(1);
        const unsigned sizeCode = (b >> 4) & 3;
        if (sizeCode == 2 || (sizeCode == 3 && (b & 0x08))) return shiftUnmatched(c, first, b);
        // 10 SHLL/SHAL, 11 SHLR/SHAR, 12 ROTXL/ROTL; anything else acts as 13 ROTXR/ROTR.
        const unsigned op = first >= 0x10 && first <= 0x12 ? first - 0x10u : 3u;
        c.pc = (insn.pc + insn.size) & 0xFFFFFF;
        c.m_cycles += static_cast<uint64_t>(insn.cycles);
        return kShiftRows[op * 16 + (b >> 4)](c, sizeCode == 3 ? (b & 7u) : (b & 0x0Fu));
    });
}

bool h8s_exec::isShiftRowHandler(InstructionHandler h) { return h && shiftFormTwins().twinOf(h) != nullptr; }

InstructionHandler h8s_exec::trustedBoundHandler(InstructionHandler h) {
    if (InstructionHandler twin = h ? shiftFormTwins().twinOf(h) : nullptr) return twin;
    if (InstructionHandler twin = trustedMovRegisterPairHandler(h); twin != h) return twin;
    if (InstructionHandler twin = trustedAddLongOrIncByteHandler(h); twin != h) return twin;
    return trustedMovLongMemoryHandler(h);
}

InstructionHandler h8s_exec::shiftGroupHandlerFor(uint8_t first, uint8_t second) {
    const unsigned sizeCode = (second >> 4) & 3;
    if (first < 0x10 || first > 0x13 || sizeCode == 2 || (sizeCode == 3 && (second & 0x08)))
        return &E::executeShiftGroup;
    return kShiftFormHandlers[((first - 0x10u) * 16 + (second >> 4)) * 16 + (second & 0x0F)];
}

bool E::executeLogicByteRegister(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const unsigned op = fetch(c, a) - 0x14;
    const unsigned s = insn.operandA & 0x0F, d = insn.operandB & 0x0F;
    const uint8_t r = static_cast<uint8_t>(logic(op, getByteReg(c, d), getByteReg(c, s)));
    setByteReg(c, d, r);
    setMoveFlags(c, r, 8);
    H8S_TRACE("[EXECUTE] 0x%06X: %s R%d%c,R%d%c = 0x%02X\n", a, kByteLogicNames[op < 3 ? op : 2], s & 7, byteRegHalf(s),
              d & 7, byteRegHalf(d), r);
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

namespace {

// OR.L, XOR.L, AND.L ERs,ERd (01 F0 64-66 sd) by the record's operation and register byte,
// run-time or constant.
template <class Operation, class RegisterByte>
bool logicLong(const DecodedInstruction& insn, H8S2350Emulator& c, Operation operation, RegisterByte registers) {
    const uint32_t a = insnAddress(c, insn);
    const unsigned d = registers & 7u, s = (registers >> 4) & 7u;
    const unsigned op = operation - 0x64u;
    const uint32_t r = logic(op, c.er[d], c.er[s]);
    setLongReg(c, d, r);
    setMoveFlags<32>(c, r);
    H8S_TRACE_RETURN_TRUE("[EXECUTE] 0x%06X: %s ER%d,ER%d -> 0x%08X\n", a, insn.mnemonic, s, d, r);
}

// The form of one operation and register pair, bound by the record. A traced run takes the
// general handler, which prints the line.
template <unsigned Operation, unsigned Registers>
bool logicLongForm(const DecodedInstruction& insn, H8S2350Emulator& c) {
    if (!h8s_trace::quiet()) [[unlikely]]
        return E::executeLogicLong(insn, c);
    constexpr unsigned d = Registers & 7u, s = (Registers >> 4) & 7u;
    const uint32_t r = Operation == 0x64 ? (c.er[d] | c.er[s]) : Operation == 0x65 ? (c.er[d] ^ c.er[s]) : (c.er[d] & c.er[s]);
    c.er[d] = r;
    setMoveFlags<32>(c, r);
    if constexpr (d == 7) c.noteEr7Rebuilt();
    return true;
}

// By operation (OR, XOR, AND) * 64 + source * 8 + destination.
template <std::size_t... K>
constexpr std::array<InstructionHandler, sizeof...(K)> makeLogicLongForms(std::index_sequence<K...>) {
    return {&logicLongForm<0x64 + K / 64, ((K / 8) % 8) * 16 + K % 8>...};
}
constexpr std::array<InstructionHandler, 192> kLogicLongForms = makeLogicLongForms(std::make_index_sequence<192>{});

const HandlerTwins<512>& logicLongForms() {
    static const HandlerTwins<512> forms(kLogicLongForms.data(), kLogicLongForms.data(), kLogicLongForms.size());
    return forms;
}

}  // namespace

bool E::executeLogicLong(const DecodedInstruction& insn, H8S2350Emulator& c) {
    return logicLong(insn, c, unsigned{insn.operandA}, unsigned{insn.operandB});
}

InstructionHandler h8s_exec::logicLongHandlerFor(const DecodedInstruction& d) {
    const unsigned op = d.operandA - 0x64u;
    if (d.form != 0x12 || op > 2) return &E::executePrefix01;
    return kLogicLongForms[op * 64 + ((d.operandB >> 4) & 7u) * 8 + (d.operandB & 7u)];
}

bool h8s_exec::isLogicLongFormHandler(InstructionHandler h) { return logicLongForms().twinOf(h) != nullptr; }

bool E::executeOrByteImmediate(const DecodedInstruction& insn, H8S2350Emulator& c) { return byteImmediate(insn, c, 0); }
bool E::executeXorByteImmediate(const DecodedInstruction& insn, H8S2350Emulator& c) {
    return byteImmediate(insn, c, 1);
}
bool E::executeAndByteImmediate(const DecodedInstruction& insn, H8S2350Emulator& c) {
    return byteImmediate(insn, c, 2);
}
