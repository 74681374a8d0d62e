#pragma once

// Seeded random straight-line DSP programs: words the decoder accepts, without program-control
// instructions (branches, loops, repeats, returns, traps, STOP, WAIT, RESET, cache control) and
// without writes to P memory, ended by STOP. Every engine that runs such a program must end in
// the state the interpreter reaches.

#include <cstdint>
#include <random>
#include <vector>

#include "dsp56k/core/decoder.h"
#include "dsp56k/core/memory.h"
#include "dsp56k/core/opcode_table.h"
#include "dsp56k/core/registers.h"
#include "dsp56k/core/types.h"

namespace dsp56k::test {
struct RandomProgram {
    std::vector<TWord> words;  // from $100, STOP last
    uint64_t seed = 0;
    // initial register words (X1, X0, Y1, Y0, A2, A1, A0, B2, B1, B0, R0-R7, N0-N7)
    std::vector<TWord> registers;
};

inline bool isStraightLine(Instruction inst) {
    if (inst == InstructionNone) return true;
    constexpr uint32_t excludedFlags = OpFlagBranch | OpFlagLoop | OpFlagCacheControl | OpFlagReturn |
                                       OpFlagRepImmediate | OpFlagRepDynamic | OpFlagDoLoop | OpFlagReturnFromInterrupt;
    if (getOpcodeEntry(inst).flags & excludedFlags) return false;
    switch (inst) {
        case Stop:
        case Wait:
        case Debug:
        case Debugcc:
        case Trap:
        case Trapcc:
        case Illegal:
        case Reset:
        case Enddo:
        case BRKcc:
        case Movem_ea:
        case Movem_aa:
        case Movep_ppP:
        case Movep_qqP:
        case Vsl:  // reported as not implemented
            return false;
        default: return true;
    }
}

// The instruction (plain form, or move part) and the ALU part of an opcode as the
// interpreter's resolver finds them; false for a word it cannot decode.
inline bool decodeForResolver(const OpcodeMatcher& matcher, TWord op, Instruction& first, Instruction& second) {
    first = second = InstructionNone;
    if (!isParallelOpcode(op)) {
        const OpcodeEntry* e = matcher.findNonParallelOpcodeInfo(op);
        if (!e) return false;
        first = e->instruction;
        return true;
    }
    const OpcodeEntry* move = matcher.findParallelMoveOpcodeInfo(op);
    if (!move) return false;
    first = move->instruction;
    if (op & 0xFF)
        if (const OpcodeEntry* alu = matcher.findParallelAluOpcodeInfo(op)) second = alu->instruction;
    return true;
}

inline RandomProgram makeRandomProgram(uint64_t seed, size_t instructions) {
    RandomProgram p;
    p.seed = seed;
    std::mt19937_64 rng(seed);
    const OpcodeMatcher matcher;
    while (p.words.size() < instructions) {
        // half of the words uniformly random (mostly parallel forms), half drawn from a
        // random row of the instruction table with its free bits random
        TWord op = static_cast<TWord>(rng()) & g_mask24;
        if (rng() & 1) {
            const OpcodeEntry& e = g_opcodes[rng() % (InstructionCount - 2)];
            op = (e.mask1 | (op & ~(e.mask0 | e.mask1))) & g_mask24;
        }
        // decoded as the interpreter's resolver decodes a cache slot
        Instruction first = InstructionNone, second = InstructionNone;
        if (!decodeForResolver(matcher, op, first, second)) continue;
        if (!isStraightLine(first) || !isStraightLine(second)) continue;
        p.words.push_back(op);
        if (matcher.getOpWordCount(op) == 2) {
            // addresses and data: half of them small, so that memory operands land in memory
            const uint64_t r = rng();
            p.words.push_back(static_cast<TWord>((r & 1) ? (r >> 8) & 0xFFF : (r >> 8) & g_mask24));
        }
    }
    p.words.push_back(0x000087);
    for (int i = 0; i < 26; ++i) {
        const uint64_t r = rng();
        // address registers small, so that most effective addresses stay inside memory
        p.registers.push_back(static_cast<TWord>(i >= 10 ? (r & 0xFFF) : (r & g_mask24)));
    }
    return p;
}
// A random program's register values (X, Y, A, B, R, N, in the order of `registers`) and the
// fixed X and Y memory pattern every engine starts it with.
inline void loadRandomProgramState(DspRegs& r, Memory& mem, const std::vector<TWord>& v) {
    r.x = makeReg48(v[0], v[1]);
    r.y = makeReg48(v[2], v[3]);
    r.a = makeAcc(v[4], v[5], v[6]);
    r.b = makeAcc(v[7], v[8], v[9]);
    for (int i = 0; i < 8; ++i) {
        r.r[i] = v[10 + i];
        r.n[i] = v[18 + i] & 0xFF;
    }
    for (TWord i = 0; i < 0x1000; ++i) {
        mem.set(MemArea_X, i, (i * 0x9E3779u) & g_mask24);
        mem.set(MemArea_Y, i, (i * 0x7F4A7Cu + 0x123) & g_mask24);
    }
}
}  // namespace dsp56k::test
