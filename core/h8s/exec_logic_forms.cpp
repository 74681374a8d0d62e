// The trusted forms of the logic operations on registers, one handler per encoding: OR, XOR
// and AND on byte and word registers (14-16, 64-66) and with a byte immediate (C0-EF).
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/h8s/exec_common.h"

using namespace mcu;
using namespace h8s_exec;
using E = H8S2350Emulator;

// Bound by a decode cache entry with the fetch window on, whose window always holds the bytes
// (and whose record is the one) that chose the form. A traced run takes the general handler,
// which prints the line.

namespace {

// d op s (0 OR, 1 XOR, 2 AND) on the field of width Bits at bit Shift of ER's word, the other
// bits kept; s within the width.
template <unsigned Op, int Bits, unsigned Shift>
[[gnu::always_inline]] inline uint32_t logicField(uint32_t word, uint32_t s) {
    if constexpr (Op == 0) return word | (s << Shift);
    if constexpr (Op == 1) return word ^ (s << Shift);
    return word & ~((~s & widthMask(Bits)) << Shift);
}

// OR.B, XOR.B, AND.B #xx:8,Rd (C0-EF) by first byte.
template <unsigned Op, unsigned D>
bool byteImmediateTrusted(const DecodedInstruction& insn, H8S2350Emulator& c) {
    if (!h8s_trace::quiet()) [[unlikely]]
        return Op == 0 ? E::executeOrByteImmediate(insn, c)
                       : Op == 1 ? E::executeXorByteImmediate(insn, c) : E::executeAndByteImmediate(insn, c);
    constexpr unsigned i = D & 7, shift = (D & 8) ? 0 : 8;
    const uint32_t w = logicField<Op, 8, shift>(c.er[i], c.fetchWindowBytes[1]);
    c.er[i] = w;
    setMoveFlags<8>(c, w >> shift);
    if constexpr (i == 7) c.noteEr7Rebuilt();
    return true;
}
template <std::size_t... K>
constexpr std::array<InstructionHandler, sizeof...(K)> makeByteImmediateForms(std::index_sequence<K...>) {
    return {&byteImmediateTrusted<K / 16, K % 16>...};
}
// By (first byte - C0).
constexpr std::array<InstructionHandler, 48> kByteImmediateForms =
    makeByteImmediateForms(std::make_index_sequence<48>{});

// OR.B, XOR.B, AND.B Rs,Rd (14-16) by first byte and the record's register fields; two more
// states.
template <unsigned Op, unsigned S, unsigned D>
bool logicByteRegisterTrusted(const DecodedInstruction& insn, H8S2350Emulator& c) {
    if (!h8s_trace::quiet()) [[unlikely]]
        return E::executeLogicByteRegister(insn, c);
    constexpr unsigned i = D & 7, shift = (D & 8) ? 0 : 8;
    const uint32_t sv = (c.er[S & 7] >> ((S & 8) ? 0 : 8)) & 0xFF;
    const uint32_t w = logicField<Op, 8, shift>(c.er[i], sv);
    c.er[i] = w;
    setMoveFlags<8>(c, w >> shift);
    if constexpr (i == 7) c.noteEr7Rebuilt();
    c.m_cycles += 2;
    return true;
}

// OR.W, XOR.W, AND.W Rs,Rd (64-66) by the record's opcode and register fields; two more
// states.
template <unsigned Op, unsigned S, unsigned D>
bool logicWordRegisterTrusted(const DecodedInstruction& insn, H8S2350Emulator& c) {
    if (!h8s_trace::quiet()) [[unlikely]]
        return E::executeLogicWordRegister(insn, c);
    constexpr unsigned i = D & 7, shift = (D & 8) ? 16 : 0;
    const uint32_t sv = (c.er[S & 7] >> ((S & 8) ? 16 : 0)) & 0xFFFF;
    const uint32_t w = logicField<Op, 16, shift>(c.er[i], sv);
    c.er[i] = w;
    setMoveFlags<16>(c, w >> shift);
    if constexpr (i == 7) c.noteEr7Rebuilt();
    c.m_cycles += 2;
    return true;
}

template <bool Word, std::size_t... K>
constexpr std::array<InstructionHandler, sizeof...(K)> makeLogicRegisterForms(std::index_sequence<K...>) {
    if constexpr (Word)
        return {&logicWordRegisterTrusted<K / 256, (K / 16) % 16, K % 16>...};
    else
        return {&logicByteRegisterTrusted<K / 256, (K / 16) % 16, K % 16>...};
}
// By operation * 256 + source field * 16 + destination field.
constexpr std::array<InstructionHandler, 768> kLogicByteRegisterForms =
    makeLogicRegisterForms<false>(std::make_index_sequence<768>{});
constexpr std::array<InstructionHandler, 768> kLogicWordRegisterForms =
    makeLogicRegisterForms<true>(std::make_index_sequence<768>{});

}  // namespace

InstructionHandler h8s_exec::trustedLogicForm(InstructionHandler h, const DecodedInstruction& d, const uint8_t* bytes) {
    const unsigned fields = (d.operandA & 0x0Fu) * 16u + (d.operandB & 0x0Fu);
    if (h == &E::executeLogicByteRegister && bytes[0] >= 0x14 && bytes[0] <= 0x16)
        return kLogicByteRegisterForms[(bytes[0] - 0x14u) * 256u + fields];
    if (h == &E::executeLogicWordRegister && d.opcode >= 0x64 && d.opcode <= 0x66)
        return kLogicWordRegisterForms[(d.opcode - 0x64u) * 256u + fields];
    if (bytes[0] != d.opcode || d.size != 2 || bytes[0] < 0xC0 || bytes[0] > 0xEF) return nullptr;
    if (h == &E::executeOrByteImmediate || h == &E::executeXorByteImmediate || h == &E::executeAndByteImmediate)
        return kByteImmediateForms[bytes[0] - 0xC0u];
    return nullptr;
}
