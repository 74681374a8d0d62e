// The instruction decoder. Each first byte has its rule; a first byte without one, or a
// second byte that its rule does not accept, goes to the generic fallback decode.
#include "core/h8s/decoder.h"

#include <cstdio>

#include "core/h8s/diag/trace_settings.h"

namespace mcu {

namespace {

// Indexed by the condition code, which is the low nibble of first bytes 0x40-0x4F: 0x46 picks
// entry 6, BNE. The d:16 form leaves its mnemonic empty and does not use this table.
const char* const kBranchNames[16] = {"BRA", "BRN", "BHI", "BLS", "BCC", "BCS", "BNE", "BEQ",
                                      "BVC", "BVS", "BPL", "BMI", "BGE", "BLT", "BGT", "BLE"};
// Indexed by the low three bits of the second byte, so 00 83 picks entry 3. The XOR table below
// works the same way for 00 88-8F: 00 8A picks its entry 2.
const char* const kAndImm8Names[8] = {"AND_IMM8_R0", "AND_IMM8_R1", "AND_IMM8_R2", "AND_IMM8_R3",
                                      "AND_IMM8_R4", "AND_IMM8_R5", "AND_IMM8_R6", "AND_IMM8_R7"};
const char* const kXorImm8Names[8] = {"XOR_IMM8_R0", "XOR_IMM8_R1", "XOR_IMM8_R2", "XOR_IMM8_R3",
                                      "XOR_IMM8_R4", "XOR_IMM8_R5", "XOR_IMM8_R6", "XOR_IMM8_R7"};
const char* const kExtAluNames[16] = {"EXT_ALU_0",  "EXT_ALU_1",  "EXT_ALU_2",  "EXT_ALU_3", "EXT_ALU_4",  "EXT_ALU_5",
                                      "EXT_ALU_6",  "EXT_ALU_7",  "EXT_ALU_8",  "EXT_ALU_9", "EXT_ALU_10", "EXT_ALU_11",
                                      "EXT_ALU_12", "EXT_ALU_13", "EXT_ALU_14", "EXT_ALU_15"};

// Mnemonics of the 0B and 1B sub-codes (high nibble of the second byte); null = unknown.
const char* const kAddsIncNames[16] = {
    "ADDS #1,ERd", nullptr,       nullptr, nullptr, nullptr, "INC.W #1,Rd", nullptr, "INC.L #1,ERd",
    "ADDS #2,ERd", "ADDS #4,ERd", nullptr, nullptr, nullptr, "INC.W #2,Rd", nullptr, "INC.L #2,ERd"};
// Same index and same null rule as the table above: 1B 50 gives entry 5, DEC.W #1. A null entry is
// replaced by an "UNKNOWN" text before it reaches the record, because mnemonic is scanned and
// printed as a string.
const char* const kSubsDecNames[16] = {
    "SUBS #1,ERd", nullptr,       nullptr, nullptr, nullptr, "DEC.W #1,Rd", nullptr, "DEC.L #1,ERd",
    "SUBS #2,ERd", "SUBS #4,ERd", nullptr, nullptr, nullptr, "DEC.W #2,Rd", nullptr, "DEC.L #2,ERd"};
// Indexed by the high nibble of the second byte: 17 50 gives entry 5, EXTU.W. The even gaps are
// null and must be tested before use.
const char* const k17Names[16] = {"NOT.B", "NOT.W", nullptr, "NOT.L", nullptr, "EXTU.W", nullptr, "EXTU.L",
                                  "NEG.B", "NEG.W", nullptr, "NEG.L", nullptr, "EXTS.W", nullptr, "EXTS.L"};
// Only seven entries, so the caller has to check that the nibble is at most 6 before indexing.
const char* const k79Names[7] = {"MOV.W #imm16", "ADD.W #imm16", "CMP.W #imm16", "SUB.W #imm16",
                                 "OR.W #imm16",  "XOR.W #imm16", "AND.W #imm16"};

// Overwrites the nibbles that decodeInstruction preloads. A call with 0, 0 therefore means that
// the record carries no operand fields for that form, not that register 0 is used.
void setOps(DecodedInstruction& d, uint8_t a, uint8_t b) {
    d.operandA = a;
    d.operandB = b;
}

// Touches only these three fields; opcode, form, operands and immediate keep what was stored
// before. The text must have static lifetime, since the record keeps the pointer and is copied
// into the cache.
void set(DecodedInstruction& d, const char* mnemonic, uint8_t size, int32_t cycles) {
    d.mnemonic = mnemonic;
    d.size = size;
    d.cycles = cycles;
}

// Length of the 01-prefixed memory forms by their third byte.
uint8_t prefix01MemorySize(uint8_t b2, uint8_t b3) {
    // Counts the prefix word, the operation word and the address or displacement that follows. 6F
    // adds a 16-bit displacement (2+2+2 = 6); 78 adds a second operation word and a 32-bit
    // displacement (2+2+2+4 = 10).
    switch (b2) {
        // Bit 5 of the fourth byte separates a 32-bit absolute address from a 16-bit one: 01 00 6B
        // 20 is 8 bytes long, 01 00 6B 00 is 6.
        case 0x6B: return (b3 & 0x20) ? 8 : 6;
        case 0x6F: return 6;
        case 0x78: return 10;
        default: return 4;
    }
}

// Tests the second byte first and then the third, and returns at the first match. The form code is
// what tells the 01 variants apart, as they all share opcode 0x01. Branches that do not call
// setOps keep the nibbles of the second byte as operands.
void decodePrefix01(DecodedInstruction& d, uint32_t pc, uint8_t b1, uint8_t b2, uint8_t b3) {
    d.opcode = 0x01;
    if (b1 == 0x40 || b1 == 0x41) {
        if (b2 >= 0x04 && b2 <= 0x07) {
            // Indexed by the third byte minus 4, in the same order as the unprefixed CCR
            // instructions 04-07.
            static const char* const names[4] = {"ORC #xx:8,EXR", "XORC #xx:8,EXR", "ANDC #xx:8,EXR", "LDC #xx:8,EXR"};
            set(d, names[b2 - 4], 4, 2);
            d.form = 1;
            // operandA is the immediate byte and operandB is 1 only for the 41 prefix. 01 41 06 80
            // becomes ANDC with operandA 0x80 and operandB 1.
            setOps(d, b3, b1 == 0x41 ? 1 : 0);
        } else {
            set(d, "LDC/STC.W(01)", prefix01MemorySize(b2, b3), 4);
            // Every other third byte after 40 or 41 lands here. Neither the direction nor the
            // addressing mode is recorded; only the length depends on them.
            d.form = 2;
        }
        return;
    }
    if (b1 == 0x00) {
        set(d, "MOV.L_ext(01)", prefix01MemorySize(b2, b3), 4);
        // Accepts any third byte, so an unlisted one still gets the 4-byte default length.
        d.form = 3;
        return;
    }
    if ((b1 == 0x10 || b1 == 0x20 || b1 == 0x30) && b2 == 0x6D) {
        // The number of registers beyond the first, 1 to 3: 0x10 moves two registers, 0x30 moves
        // four.
        const uint8_t count = b1 >> 4;
        if ((b3 & 0xF0) == 0xF0) {
            set(d, "STM.L (ERn..),@-SP", 4, 6);
            d.form = 0x10;
            // STM encodes the first register of the list, so it is stored as it stands: 01 10 6D
            // F0 gives count 1 and first register 0, that is ER0-ER1.
            setOps(d, count, b3 & 7);
        } else {
            set(d, "LDM.L @SP+,(ERn..)", 4, 6);
            d.form = 0x11;
            // LDM encodes the last register of the list. Subtracting the count gives the first
            // one, so both forms hand over the same pair of fields: 01 10 6D 71 gives 1 - 1 = 0,
            // again ER0-ER1.
            setOps(d, count, static_cast<uint8_t>((b3 & 7) - count));
        }
        return;
    }
    if (b1 == 0xF0 && b2 >= 0x64 && b2 <= 0x66) {
        static const char* const names[3] = {"OR.L ERs,ERd", "XOR.L ERs,ERd", "AND.L ERs,ERd"};
        set(d, names[b2 - 0x64], 4, 2);
        d.form = 0x12;
        // operandA keeps the third byte, which tells the three operations apart under one form
        // code. operandB keeps the whole fourth byte with both register fields still packed in it.
        setOps(d, b2, b3);
        return;
    }
    // C0 goes only with the multiplies and D0 only with the divides; a crossed pair such as 01 C0
    // 51 falls through to the unknown case.
    if ((b1 == 0xC0 && (b2 == 0x50 || b2 == 0x52)) || (b1 == 0xD0 && (b2 == 0x51 || b2 == 0x53))) {
        // Bit 0 of the third byte selects divide and bit 1 selects the word size, which also
        // raises the cost from 13 to 21 states. 01 D0 53 picks entry 3, DIVXS.W, at 21.
        static const char* const names[4] = {"MULXS.B Rs,Rd", "DIVXS.B Rs,Rd", "MULXS.W Rs,ERd", "DIVXS.W Rs,ERd"};
        set(d, names[b2 - 0x50], 4, (b2 & 0x02) ? 21 : 13);
        d.form = 0x51;
        setOps(d, b2, b3);
        return;
    }
    set(d, "0x01_PREFIX_UNKNOWN", 2, 2);
    // An unrecognised prefix counts as a 2-byte instruction, so decoding can resume at the third
    // byte. Form 0 sets it apart from the recognised 01 forms, which all have a nonzero code.
    d.form = 0;
    if (!h8s_trace::quiet())
        std::printf("[DEBUG] 0x01 prefix UNKNOWN: 01 %02X at PC 0x%06X (size=2 fallback)\n", b1, pc);
}

// Completes the bare record from decodeFallback with an address, a length and a cost. The caller
// returns this record directly, so anything it had already put in its own is dropped.
DecodedInstruction fallback(uint32_t pc, uint8_t b0, uint8_t b1, uint8_t b2) {
    // This trace line is limited to a small window of addresses, even when tracing is on.
    if (!h8s_trace::quiet() && pc >= 0x810 && pc <= 0x820)
        std::printf("[DEBUG] Decoding at PC 0x%06X: 0x%02X 0x%02X -> word 0x%04X\n", pc, b0, b1, (b0 << 8) | b1);
    DecodedInstruction d = decodeFallback(static_cast<uint16_t>((b0 << 8) | b1));
    d.pc = pc;
    const uint8_t hi = b1 >> 4;
    // Length and cost are estimated from the high nibble of the second byte alone. 00 60 gives 4
    // bytes and 2 states, 00 70 gives 4 bytes and 1 state, 00 10 gives 2 bytes and 2 states.
    d.size = (hi == 4 || hi == 6 || hi == 7) ? 4 : 2;
    d.cycles = (hi == 1 || hi == 4 || hi == 6) ? 2 : 1;
    bool unknown = false;
    // Looks for "UNKNOWN" anywhere in the mnemonic. The && chain stops at the first mismatch, the
    // terminator included, so it does not read past the end of the text.
    for (const char* p = d.mnemonic; *p; ++p) {
        if (p[0] == 'U' && p[1] == 'N' && p[2] == 'K' && p[3] == 'N' && p[4] == 'O' && p[5] == 'W' && p[6] == 'N') {
            unknown = true;
            break;
        }
    }
    // Not governed by the quiet setting. Of the first bytes that decodeInstruction sends here,
    // only 0x57 has no name in decodeFallback and so triggers this message.
    if (unknown)
        std::printf("[UNKNOWN-OPCODE] @%06X: %02X %02X %02X (decoded as size=%d cycles=%d)\n", pc, b0, b1, b2, d.size,
                    d.cycles);
    return d;
}

}  // namespace

// Leaves pc at 0, size at 0 and cycles at 1. Size 0 fails hasValidSize, so a direct caller must
// fill in the length before the record can be executed.
DecodedInstruction decodeFallback(uint16_t word) {
    DecodedInstruction d;
    const uint8_t b0 = word >> 8;
    const uint8_t b1 = word & 0xFF;
    d.opcode = b0;
    d.form = b1 >> 4;
    d.operandA = b1 >> 4;
    d.operandB = b1 & 0x0F;
    d.immediate = 0;
    switch (b0) {
        case 0x00: d.mnemonic = "NOP"; break;
        case 0x10: d.mnemonic = "OR.W"; break;
        case 0x11: d.mnemonic = "OR.L"; break;
        case 0x12: d.mnemonic = "XOR.B"; break;
        case 0x13: d.mnemonic = "XOR.W"; break;
        case 0x54: d.mnemonic = "RTS"; break;
        // fallback() searches for this exact word to decide whether to report the opcode, so the
        // two must change together.
        default: d.mnemonic = "UNKNOWN"; break;
    }
    return d;
}

// Loads defaults from the first two bytes, then lets the case for the first byte override them.
// Four bytes are read whatever the length, so the source must be able to answer up to pc + 3.
// Addresses wrap at 24 bits: for pc 0xFFFFFE the third byte comes from address 0.
DecodedInstruction decodeInstruction(const DecoderByteSource& bytes, uint32_t address) {
    const uint32_t pc = address & 0xFFFFFF;
    DecodedInstruction d(pc);
    const uint8_t b0 = bytes.at(pc);
    const uint8_t b1 = bytes.at(pc + 1);
    const uint8_t b2 = bytes.at(pc + 2);
    const uint8_t b3 = bytes.at(pc + 3);
    const uint8_t hi = b1 >> 4;
    const uint8_t lo = b1 & 0x0F;
    const bool quiet = h8s_trace::quiet();
    if (!quiet) std::fprintf(stderr, "[DEBUG-DECODER-START] PC=0x%06X primaryOpcode=0x%02X\n", pc, b0);

    // Default fields for cases that do not call setOps: 79 13 leaves operandA 1 (the operation)
    // and operandB 3 (the register).
    d.opcode = b0;
    d.operandA = hi;
    d.operandB = lo;

    switch (b0) {
        case 0x00:
            if (b1 == 0x00) {
                set(d, "NOP", 2, 1);
                setOps(d, 0, 0);
            } else if (b1 == 0x0A || b1 == 0x0B || b1 == 0x20 || b1 == 0x45 || b1 == 0x5E || b1 == 0xF9) {
                static const char* const n0A = "EXT_0A";
                static const char* const n0B = "EXT_0B";
                static const char* const n20 = "EXT_20";
                static const char* const n45 = "EXT_45";
                static const char* const n5E = "EXT_5E";
                static const char* const nF9 = "EXT_F9";
                const char* n = b1 == 0x0A   ? n0A
                                : b1 == 0x0B ? n0B
                                : b1 == 0x20 ? n20
                                : b1 == 0x45 ? n45
                                : b1 == 0x5E ? n5E
                                             : nF9;
                set(d, n, 3, 2);
                // The second byte becomes the opcode, so 00 0A and a plain 0A both report opcode
                // 0x0A; their lengths, 3 and 2, still differ.
                d.opcode = b1;
                setOps(d, 0, 0);
            } else if (b1 == 0x1C || b1 == 0x4A || b1 == 0x5A || b1 == 0x5C) {
                const char* n = b1 == 0x1C ? "EXT_1C" : b1 == 0x4A ? "EXT_4A" : b1 == 0x5A ? "EXT_5A" : "EXT_5C";
                set(d, n, 4, 8);
                d.opcode = b1;
                setOps(d, 0, 0);
            } else if (b1 >= 0x80 && b1 <= 0x87) {
                set(d, kAndImm8Names[b1 & 7], 3, 2);
                d.opcode = b1;
                setOps(d, 0, 0);
            } else if (b1 >= 0x88 && b1 <= 0x8F) {
                set(d, kXorImm8Names[b1 & 7], 3, 2);
                d.opcode = b1;
                setOps(d, 0, 0);
            } else if (b1 >= 0x90 && b1 <= 0x9F) {
                set(d, kExtAluNames[b1 - 0x90], 4, 4);
                d.opcode = b1;
                setOps(d, 0, 0);
            } else if (b1 == 0xFF) {
                set(d, "NOP", 2, 2);
                setOps(d, 0, 0);
            } else {
                return fallback(pc, b0, b1, b2);
            }
            break;
        case 0x01: decodePrefix01(d, pc, b1, b2, b3); break;
        case 0x02:
            set(d, "STC.B CCR/EXR,Rd", 2, 1);
            setOps(d, 0, 0);
            break;
        case 0x03:
            set(d, "LDC Rs,CCR/EXR", 2, 2);
            d.form = 0x31;
            // The second byte is kept whole rather than split into nibbles.
            setOps(d, 0, b1);
            break;
        case 0x04:
        case 0x05:
        case 0x06:
        case 0x07: {
            static const char* const names[4] = {"ORC #xx:8,CCR", "XORC #xx:8,CCR", "ANDC #xx:8,CCR", "LDC #xx:8,CCR"};
            set(d, names[b0 - 4], 2, 2);
            d.form = 0x30;
            // The four operations share form 0x30, so operandA carries the first byte to tell them
            // apart. The immediate byte is not stored in the record.
            setOps(d, b0, 0);
            break;
        }
        case 0x08:
            set(d, "ADD.B Rs,Rd", 2, 1);
            setOps(d, 0, 0);
            break;
        case 0x09:
            set(d, "ADD.W Rs,Rd", 2, 1);
            setOps(d, 0, 0);
            break;
        case 0x0A:
            // Bit 7 of the second byte marks the long register form. operandA keeps that bit here:
            // 0A 81 gives operandA 8, so the register number is its low three bits.
            if (b1 & 0x80)
                set(d, "ADD.L ERs,ERd", 2, 1);
            else if (b1 <= 0x0F)
                set(d, "INC.B Rd", 2, 1);
            else
                set(d, "0x0A_UNKNOWN", 2, 1);
            break;
        // A null name still yields a 2-byte, 1-state instruction, so the next boundary does not
        // depend on whether the sub-code is known.
        case 0x0B: set(d, kAddsIncNames[hi] ? kAddsIncNames[hi] : "0x0B_UNKNOWN", 2, 1); break;
        case 0x0C:
            set(d, "MOV.B Rs,Rd", 2, 1);
            setOps(d, 0, 0);
            break;
        case 0x0D:
            set(d, "MOV.W Rs,Rd", 2, 1);
            setOps(d, 0, 0);
            break;
        case 0x0E: set(d, "ADDX_RR", 2, 1); break;
        case 0x0F:
            if (b1 & 0x80) {
                set(d, "MOV.L ERs,ERd", 2, 2);
                d.form = 0x0F;
                // Masking drops the marker bit from the source nibble: 0F A3 gives 0xA & 7 = 2 and
                // 3, that is ER2 to ER3.
                setOps(d, hi & 7, b1 & 7);
            } else if (b1 <= 0x07) {
                set(d, "DAA.B", 2, 1);
                setOps(d, 0, b1 & 7);
            } else {
                set(d, "DAA.B", 2, 2);
                d.form = 0x0E;
                setOps(d, 0, lo);
            }
            break;
        case 0x10:
        case 0x11:
        case 0x12:
        case 0x13: {
            // Only bits 5 and 4 matter, plus bit 3 when both are set. 10 90 and 10 B3 are
            // accepted, while 10 20 and 10 38 go to the fallback.
            const uint8_t s = b1 & 0x30;
            if (s == 0x00 || s == 0x10 || (s == 0x30 && !(b1 & 0x08))) {
                set(d, "", 2, 1);
                setOps(d, 0, 0);
            } else {
                return fallback(pc, b0, b1, b2);
            }
            break;
        }
        case 0x14:
        case 0x15:
        case 0x16: {
            static const char* const names[3] = {"OR.B Rs,Rd", "XOR.B Rs,Rd", "AND.B Rs,Rd"};
            set(d, names[b0 - 0x14], 2, 2);
            // One form code for all three operations; opcode distinguishes them, and the preloaded
            // nibbles remain as source and destination register.
            d.form = 0x22;
            break;
        }
        case 0x17:
            set(d, k17Names[hi] ? k17Names[hi] : "0x17-UNKNOWN", 2, 2);
            d.form = 0x25;
            break;
        case 0x18:
            set(d, "SUB.B_R_R", 2, 1);
            setOps(d, 0, 0);
            break;
        case 0x19:
            set(d, "SUB.W_R_R", 2, 1);
            setOps(d, 0, 0);
            break;
        case 0x1A:
            if (b1 & 0x80)
                set(d, "SUB.L_ER_ER", 2, 1);
            else if (b1 <= 0x0F)
                set(d, "DEC.B Rd", 2, 1);
            else
                set(d, "0x1A_UNKNOWN", 2, 1);
            break;
        case 0x1B: set(d, kSubsDecNames[hi] ? kSubsDecNames[hi] : "0x1B_UNKNOWN", 2, 1); break;
        case 0x1C: set(d, "CMP.B", 2, 1); break;
        case 0x1D: set(d, "CMP.W", 2, 1); break;
        case 0x1E:
            set(d, "SUBX_RR", 2, 1);
            d.form = 0x1E;
            break;
        case 0x1F:
            if (b1 & 0x80) {
                set(d, "CMP.L ERs,ERd", 2, 2);
                d.form = 0x26;
                setOps(d, hi & 7, b1 & 7);
            } else {
                // DAS names its byte register in the low nibble (operandB).
                set(d, "DAS.B", 2, 2);
                d.operandA = 0;
            }
            break;
        case 0x40:
        case 0x41:
        case 0x42:
        case 0x43:
        case 0x44:
        case 0x45:
        case 0x46:
        case 0x47:
        case 0x48:
        case 0x49:
        case 0x4A:
        case 0x4B:
        case 0x4C:
        case 0x4D:
        case 0x4E:
        case 0x4F:
            set(d, kBranchNames[b0 & 0x0F], 2, 2);
            // Only the condition is recorded, 0 to 15. The branch displacement in the second byte
            // is not stored, and no target is computed here.
            setOps(d, b0 & 0x0F, 0);
            break;
        case 0x50:
        case 0x51: {
            set(d, b0 == 0x50 ? "MULXU.B Rs,Rd" : "DIVXU.B Rs,Rd", 2, 12);
            // Marks the unsigned multiply and divide group, 0x50-0x53, with opcode telling the
            // four apart. The signed versions come through the 01 prefix as form 0x51 and cost one
            // state more.
            d.form = 0x50;
            break;
        }
        case 0x52:
        case 0x53:
            set(d, b0 == 0x52 ? "MULXU.W Rs,ERd" : "DIVXU.W Rs,ERd", 2, 20);
            d.form = 0x50;
            break;
        case 0x54:
            if (b1 != 0x70) return fallback(pc, b0, b1, b2);
            set(d, "RTS", 2, 4);
            setOps(d, 0, 0);
            break;
        case 0x55:
            set(d, "BSR d:8", 2, 4);
            setOps(d, 0, 0);
            break;
        case 0x56:
            if (b1 == 0x70)
                set(d, "RTE", 2, 5);
            else if (b1 <= 0x07)
                set(d, "PUSH.B", 2, 4);
            else
                set(d, "RTE", 1, 6);
            setOps(d, 0, 0);
            break;
        case 0x57:
            // TRAPA #n is 57 n0 with n = 0..3.
            if ((b1 & 0xCF) != 0) return fallback(pc, b0, b1, b2);
            set(d, "TRAPA", 2, 7);
            setOps(d, 0, 0);
            // The check above lets only bits 5 and 4 through, so this is the trap number 0 to 3:
            // 57 20 gives 2.
            d.immediate = (b1 >> 4) & 3;
            break;
        case 0x58:
            set(d, "", 4, 3);
            // The condition sits in the high nibble of the second byte here, not in the first byte
            // as in the short form. The displacement is stored raw, without sign extension: 58 60
            // FF FE gives condition 6 (BNE) and immediate 0xFFFE.
            setOps(d, hi, 0);
            d.immediate = (static_cast<uint32_t>(b2) << 8) | b3;
            break;
        case 0x59:
            set(d, "JMP @ERn", 2, 4);
            d.form = 0x59;
            // The target register is in the high nibble: 59 30 gives operandB 3.
            setOps(d, 0, hi & 7);
            break;
        case 0x5A:
            set(d, "JMP @aa:24", 4, 4);
            setOps(d, 0, 0);
            break;
        case 0x5B:
            // Memory-indirect jump through the longword at the 8-bit absolute address.
            set(d, "JMP @@aa:8", 2, 5);
            setOps(d, 0, 0);
            // The address of the pointer, 0 to 255, not the jump target. The longword is not read
            // at decode time, so a cached record does not go stale when the pointer changes.
            d.immediate = b1;
            break;
        case 0x5C:
            set(d, "BSR d:16", 4, 4);
            setOps(d, 0, 0);
            break;
        case 0x5D:
            set(d, "JSR @ERn", 2, 6);
            setOps(d, 0, 0);
            break;
        case 0x5E:
            set(d, "JSR @aa:24", 4, 5);
            setOps(d, 0, 0);
            break;
        case 0x5F:
            // Memory-indirect call through the longword at the 8-bit absolute address.
            set(d, "JSR @@aa:8", 2, 6);
            setOps(d, 0, 0);
            d.immediate = b1;
            break;
        case 0x60:
            set(d, "BSET Rn,Rd", 2, 2);
            setOps(d, 0, 0);
            break;
        case 0x61:
            set(d, "BNOT Rn,Rd", 2, 2);
            setOps(d, 0, 0);
            break;
        case 0x62:
            set(d, "BCLR Rn,Rd", 2, 2);
            setOps(d, 0, 0);
            break;
        case 0x63:
            set(d, "BTST Rn,Rd", 2, 2);
            // Keeps the preloaded nibbles, bit-number register and tested register, whereas the
            // three register bit operations above clear them.
            d.form = 0x21;
            break;
        case 0x64:
        case 0x65:
        case 0x66: {
            static const char* const names[3] = {"OR.W Rs,Rd", "XOR.W Rs,Rd", "AND.W Rs,Rd"};
            set(d, names[b0 - 0x64], 2, 2);
            d.form = 0x20;
            break;
        }
        // Bit 7 selects the inverted form and stays in operandA: 67 93 is BIST with operandA 9,
        // where the bit number is 9 & 7 = 1.
        case 0x67: set(d, (b1 & 0x80) ? "BIST #imm3,Rd" : "BST #imm3,Rd", 2, 1); break;
        case 0x68:
            set(d, (b1 & 0x80) ? "MOV.B Rs,@ERd" : "MOV.B @ERs,Rd", 2, 4);
            setOps(d, 0, 0);
            break;
        case 0x69:
            if (!quiet) std::fprintf(stderr, "[DEBUG-DECODER-0x69] PC=0x%06X setting opcode=0x69\n", pc);
            set(d, "0x69_FAMILY", 2, 4);
            setOps(d, 0, 0);
            break;
        case 0x6A:
            // The high nibble fixes the length: 4 bytes with a 16-bit address and 6 with a 32-bit
            // one. The BIT forms carry one more operation word after the address, which makes them
            // 6 and 8.
            switch (hi) {
                case 0x0: set(d, "MOV.B @aa:16,Rd", 4, 3); break;
                case 0x1: set(d, "BIT.B @aa:16", 6, 4); break;
                case 0x2: set(d, "MOV.B @aa:32,Rd", 6, 4); break;
                case 0x3: set(d, "BIT.B @aa:32", 8, 5); break;
                case 0x8: set(d, "MOV.B Rs,@aa:16", 4, 3); break;
                case 0xA: set(d, "MOV.B Rs,@aa:32", 6, 4); break;
                // Unlisted sub-codes are taken as 2 bytes here instead of going through
                // fallback(), so they are not reported as unknown opcodes.
                default: set(d, "0x6A_UNKNOWN", 2, 2); break;
            }
            if (!quiet)
                std::printf("[DEBUG] 0x6A decoded: 0x%02X 0x%02X (op=0x%X reg=%d) %s size=%d at PC 0x%06X\n", b0, b1,
                            hi, lo, d.mnemonic, d.size, pc);
            break;
        case 0x6B:
            switch (hi) {
                case 0x0: set(d, "MOV.W @aa:16,Rd", 4, 3); break;
                case 0x2: set(d, "MOV.W @aa:32,Rd", 6, 4); break;
                case 0x8: set(d, "MOV.W Rs,@aa:16", 4, 3); break;
                case 0xA: set(d, "MOV.W Rs,@aa:32", 6, 4); break;
                default: set(d, "0x6B_UNKNOWN", 2, 2); break;
            }
            if (!quiet)
                std::printf("[DEBUG] 0x6B decoded: 0x%02X 0x%02X (op=0x%X reg=%d) %s size=%d at PC 0x%06X\n", b0, b1,
                            hi, lo, d.mnemonic, d.size, pc);
            break;
        case 0x6C:
            set(d, "MOV.B_INDIRECT_TO_REG", 2, 4);
            setOps(d, 0, 0);
            break;
        case 0x6D:
            set(d, "MOVU_W_AT_ERM_INC_RN", 2, 4);
            setOps(d, 0, 0);
            break;
        case 0x6E:
            set(d, "MOV.B_REG_TO_DISP_INDIRECT", 4, 6);
            setOps(d, 0, 0);
            break;
        // Bit 7 is the direction and remains in operandA, as in 6F 92, where operandA is 9 and the
        // address register is 1. The displacement is not stored.
        case 0x6F: set(d, (b1 & 0x80) ? "MOV.W Rs,@(d:16,ERd)" : "MOV.W @(d:16,ERs),Rd", 4, 3); break;
        case 0x70:
        case 0x71:
        case 0x72:
        case 0x73: {
            static const char* const names[4] = {"BSET #imm3,Rd", "BNOT #imm3,Rd", "BCLR #imm3,Rd", "BTST #imm3,Rd"};
            set(d, names[b0 - 0x70], 2, 1);
            // Leaves only the bit number, 0 to 7: 72 53 clears bit 5, with operandB 3 naming the
            // register.
            d.operandA = hi & 7;
            break;
        }
        case 0x74: set(d, (b1 & 0x80) ? "BIOR #imm3,Rd" : "BOR #imm3,Rd", 2, 1); break;
        case 0x75: set(d, (b1 & 0x80) ? "BIXOR #imm3,Rd" : "BXOR #imm3,Rd", 2, 1); break;
        case 0x76: set(d, (b1 & 0x80) ? "BIAND #imm3,Rd" : "BAND #imm3,Rd", 2, 1); break;
        case 0x77: set(d, (b1 & 0x80) ? "BILD #imm3,Rd" : "BLD #imm3,Rd", 2, 1); break;
        case 0x78: {
            const bool word = b2 == 0x6B;
            const bool store = (b3 >> 4) == 0xA;
            set(d,
                word ? (store ? "MOV.W Rs,@(d:32,ERd)" : "MOV.W @(d:32,ERs),Rd")
                     : (store ? "MOV.B Rs,@(d:32,ERd)" : "MOV.B @(d:32,ERs),Rd"),
                8, 10);
            // operandA is the address register and operandB the data register, taken from
            // different words: 78 30 6A A2 gives 3 and 2, a byte store.
            setOps(d, hi & 7, b3 & 0x0F);
            // This is the second operation word, 0x6AA2 in that example, not the displacement. The
            // 32-bit displacement lies in bytes 4 to 7, beyond the four bytes read here.
            d.immediate = (static_cast<uint32_t>(b2) << 8) | b3;
            break;
        }
        case 0x79: set(d, hi <= 6 ? k79Names[hi] : "0x79_IMMW?", 4, 2); break;
        case 0x7A:
            set(d, "0x7A_IMM32", 6, 3);
            // Neither the operation nibble nor the 32-bit immediate is stored, so the record alone
            // does not say which operation this is.
            d.form = 0xFF;
            setOps(d, 0, 0);
            break;
        case 0x7B:
            // D4 as second byte selects the word-count form; any other value is taken as the byte
            // form. The base cost is 4 in both cases, whatever the length of the block.
            if (b1 == 0xD4) {
                set(d, "EEPMOV.W", 4, 4);
                d.form = 0x23;
            } else {
                set(d, "EEPMOV.B", 4, 4);
                d.form = 0x24;
            }
            setOps(d, 0, 0);
            break;
        case 0x7C:
        case 0x7D:
        case 0x7E:
        case 0x7F:
            set(d, (b0 == 0x7C || b0 == 0x7E) ? "BITOP @mem (test)" : "BITOP @mem (modify)", 4, 6);
            d.form = 0x27;
            // operandA is the whole second byte, which locates the memory operand, and operandB is
            // the first byte of the following operation word. The fourth byte is not kept.
            setOps(d, b1, b2);
            break;
        default:
            // Only 20-3F and 80-FF get here, as the other first bytes have their own cases. In
            // these ranges the low nibble of the first byte names the register: 3A 10 gives
            // operandA 0xA and operandB 0x10, the low byte of the address.
            if (b0 >= 0x20 && b0 <= 0x3F) {
                set(d, b0 < 0x30 ? "MOV.B @aa:8,Rd" : "MOV.B Rs,@aa:8", 2, 4);
                d.form = 0x40;
                setOps(d, b0 & 0x0F, b1);
            } else if (b0 >= 0x80 && b0 <= 0x8F) {
                set(d, "MOV_B_IMM8_RN", 2, 2);
                setOps(d, 0, 0);
            } else if (b0 >= 0x90 && b0 <= 0x9F) {
                set(d, "ADDX_IMM8", 2, 1);
                // ADDX, like SUBX below, extracts both its register and its immediate, while the
                // other immediate instructions in this chain clear their operands and leave
                // immediate at 0.
                setOps(d, 0, b0 & 0x0F);
                d.immediate = b1;
            } else if (b0 >= 0xA0 && b0 <= 0xAF) {
                set(d, "CMP.B #imm8,Rd", 2, 1);
                setOps(d, 0, 0);
            } else if (b0 >= 0xB0 && b0 <= 0xBF) {
                set(d, "SUBX_IMM8", 2, 1);
                d.form = 0x1D;
                setOps(d, 0, b0 & 0x0F);
                d.immediate = b1;
            } else if (b0 >= 0xC0 && b0 <= 0xCF) {
                set(d, "OR.B #imm8,Rd", 2, 1);
                setOps(d, 0, 0);
            } else if (b0 >= 0xD0 && b0 <= 0xDF) {
                set(d, "XOR.B #imm8,Rd", 2, 1);
                setOps(d, 0, 0);
            } else if (b0 >= 0xE0 && b0 <= 0xEF) {
                set(d, "AND.B #imm8,Rd", 2, 2);
                d.form = 0xE0;
                setOps(d, 0, 0);
            } else {  // F0-FF
                set(d, (b0 == 0xFF && b1 == 0xFF) ? "NOP_FF" : "MOV.B #imm8,Rd", 2, 2);
                // FF FF differs from the other MOV.B immediates only in its mnemonic; length, cost
                // and operand fields are the same.
                setOps(d, 0, 0);
            }
            break;
    }
    return d;
}

}  // namespace mcu
