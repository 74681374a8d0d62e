// The instruction decoder: the bytes at one PC become a DecodedInstruction (length, base
// states, mnemonic and pre-extracted operand fields). It is the authority on instruction
// boundaries. It only reads bytes; the machine form reads them through fetchByte.
#pragma once

#include <cstdint>

#include "core/h8s/decoded_instruction.h"

class H8S2350Emulator;

namespace mcu {

// Where the decoder takes its bytes from: read(context, address) gives the byte there.
struct DecoderByteSource {
    uint8_t (*read)(void* context, uint32_t address) = nullptr;
    void* context = nullptr;
    uint8_t at(uint32_t address) const { return read(context, address & 0xFFFFFF); }
};

// Decodes the instruction at pc from the given byte source.
DecodedInstruction decodeInstruction(const DecoderByteSource& bytes, uint32_t pc);

// Decodes the instruction at pc, reading every byte through the machine's fetchByte.
DecodedInstruction decodeInstruction(H8S2350Emulator& cpu, uint32_t pc);

// The generic decode for first bytes that no specific rule claims: opcode = high byte,
// form = operandA = high nibble of the low byte, operandB = its low nibble.
DecodedInstruction decodeFallback(uint16_t word);

}  // namespace mcu
