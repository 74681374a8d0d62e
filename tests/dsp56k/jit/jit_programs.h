#pragma once

// Seeded programs for the differential harness: straight-line words as the interpreter's
// random-program generator makes them, optionally drawn only from the instructions that have a
// translator (so that whole blocks are compiled code), and the register and memory set-up that
// both DSPs of the harness get.

#include <cstdint>
#include <random>
#include <vector>

#include "dsp56k/jit/jit_ops.h"
#include "tests/dsp56k/interpreter/random_program.h"
#include "tests/dsp56k/jit/jit_harness.h"

namespace dsp56k::test {
enum class ProgramMix {
    Any,         // every straight-line instruction (most of them run in the interpreter)
    Translated,  // only words whose every part has a translator
};

// Fills a program with opcodes that 'draw' makes with the generator, until it has 'instructions'
// words (or gives up): an opcode that decodes, stays on the straight line and has a translator in
// every part with the extension word 'extension' gives it, and that 'accept' keeps. A STOP ends
// the program; then the 26 register values the set-up uses.
template <class Draw, class Extension, class Accept>
void fillRandomProgram(RandomProgram& p, std::mt19937_64& rng, size_t instructions, Draw draw, Extension extension,
                       Accept accept) {
    const OpcodeMatcher matcher;
    size_t attempts = 0;
    while (p.words.size() < instructions && attempts++ < instructions * 100000) {
        const TWord op = draw(rng);
        Instruction first = InstructionNone, second = InstructionNone;
        if (!decodeForResolver(matcher, op, first, second)) continue;
        if (!isStraightLine(first) || !isStraightLine(second)) continue;
        const TWord ext = extension(rng);
        if (!JitOps::isTranslatable(matcher, op, ext) || !accept(first, second, op)) continue;
        p.words.push_back(op);
        if (matcher.getOpWordCount(op) == 2) p.words.push_back(ext);
    }
    p.words.push_back(0x000087);
    for (int i = 0; i < 26; ++i) {
        const uint64_t r = rng();
        p.registers.push_back(static_cast<TWord>(i >= 10 ? (r & 0xFFF) : (r & g_mask24)));
    }
}

inline RandomProgram makeJitProgram(uint64_t seed, size_t instructions, ProgramMix mix) {
    if (mix == ProgramMix::Any) return makeRandomProgram(seed, instructions);
    RandomProgram p;
    p.seed = seed;
    std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ull + 1);
    std::vector<Instruction> rows;
    for (uint32_t i = 0; i < ResolveCache; ++i) {
        const auto inst = static_cast<Instruction>(i);
        if (JitOps::hasTranslator(inst) && isStraightLine(inst) && inst != Pflush && inst != Plockr &&
            inst != Punlock && inst != Punlockr)
            rows.push_back(inst);
    }
    fillRandomProgram(
        p, rng, instructions,
        [&](std::mt19937_64& g) {
            const TWord bits = static_cast<TWord>(g()) & g_mask24;
            const OpcodeEntry& e = g_opcodes[rows[g() % rows.size()]];
            return (e.mask1 | (bits & ~(e.mask0 | e.mask1))) & g_mask24;
        },
        [](std::mt19937_64& g) {
            const uint64_t r = g();
            return static_cast<TWord>((r & 1) ? (r >> 8) & 0xFFF : (r >> 8) & g_mask24);
        },
        [](Instruction, Instruction, TWord) { return true; });
    return p;
}

// Edge-biased register values: mostly values around 0, the limits and the sign boundaries.
inline TWord edgeWord(std::mt19937_64& rng) {
    static const TWord edges[] = {0x000000, 0x000001, 0xFFFFFF, 0x800000, 0x7FFFFF, 0x400000, 0xC00000, 0x3FFFFF};
    const uint64_t r = rng();
    if (r & 1) return edges[(r >> 1) & 7];
    return static_cast<TWord>(r >> 8) & g_mask24;
}

// A random program's register values (X, Y, A, B, R, N) and the fixed X and Y memory pattern.
inline void loadProgramState(Bench& b, const std::vector<TWord>& v) { loadRandomProgramState(b.dsp.regs, b.mem, v); }

// Registers and memory of both DSPs; the program at $100.
inline void setUpProgram(JitHarness& h, const RandomProgram& p, bool edgeValues = false) {
    h.setSeed(p.seed);
    h.program(0x100, p.words);
    std::mt19937_64 rng(p.seed ^ 0x5DEECE66Dull);
    std::vector<TWord> v = p.registers;
    if (edgeValues)
        for (int i = 0; i < 10; ++i) v[i] = edgeWord(rng);
    h.both([&](Bench& b) {
        loadProgramState(b, v);
    });
    h.setPC(0x100);
}

// Runs a program to its STOP (the last word) through the harness.
inline bool runProgram(JitHarness& h, const RandomProgram& p) {
    return h.runTo(static_cast<TWord>(0x100 + p.words.size() - 1), static_cast<uint32_t>(p.words.size() * 4 + 16));
}
}  // namespace dsp56k::test
