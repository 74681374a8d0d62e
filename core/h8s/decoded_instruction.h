// One decoded H8S instruction: length, base cost, mnemonic text and a few pre-extracted
// operand fields. The decoder (decoder.cpp) builds it, the decode cache keeps it, the
// executor and the handlers read it. The mnemonic is a pointer to a static string so that
// the record stays a small plain value (the decode cache holds one per even code address).
#pragma once

#include <cstdint>
#include <type_traits>

class H8S2350Emulator;

namespace mcu {

struct DecodedInstruction {
    uint8_t opcode = 0;         // first byte; the second byte for the 00-prefixed forms; 0x01 for the 01 family
    uint8_t form = 0;           // variant code for the handlers (0 where none)
    uint8_t operandA = 0;       // first operand field (by default the high nibble of the second byte)
    uint8_t operandB = 0;       // second operand field (by default the low nibble of the second byte)
    uint32_t immediate = 0;     // immediate, displacement bytes or absolute address, where a form sets it
    int16_t displacement = 0;   // always 0: no handler reads it
    uint32_t pc = 0;            // address of the instruction, 24 bits
    uint8_t size = 0;           // length in bytes
    int32_t cycles = 1;         // base cost in states before bus-timing additions
    const char* mnemonic = "";  // static text; empty for the shift group and Bcc d:16

    DecodedInstruction() = default;
    explicit DecodedInstruction(uint32_t address) : pc(address & 0xFFFFFF) {}

    // A length both execution paths accept: 2 to 10 bytes, even.
    bool hasValidSize() const { return size <= 10 && ((0x554u >> size) & 1); }  // bits 2, 4, 6, 8, 10
};

// Result of running one decoded instruction through the executor.
struct ExecResult {
    uint8_t pcChanged = 0;  // the PC after execution differs from start + size
    uint32_t newPc = 0;     // that PC, 0 when pcChanged is 0
    uint32_t cycles = 0;    // the cost to charge
};

// The shift and rotate group: 0x10-0x13.
inline bool shiftGroup(uint8_t opcode) { return opcode - 0x10u <= 3u; }

// The forms whose PC the executor sets to the next instruction after the handler (unless
// an illegal-instruction entry moved it): the shift group, SUBS/DEC and CMP/DEC forms.
inline bool pcFixedGroup(uint8_t opcode) {
    const unsigned i = opcode - 0x10u;  // 0x10-0x13 and 0x1B-0x1D: bits 0-3 and 11-13
    return i < 14 && ((0x380Fu >> i) & 1);
}

// An instruction handler: executes the decoded instruction on the machine; true when it was
// executed (or skipped by its handler), false when it was refused.
using InstructionHandler = bool (*)(const DecodedInstruction& insn, H8S2350Emulator& cpu);

static_assert(std::is_trivially_copyable_v<DecodedInstruction>, "the decode cache copies records as plain values");

}  // namespace mcu
