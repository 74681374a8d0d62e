#pragma once

// Seeded random DSP programs shaped like the instrument's DSP code, for the differential runs
// of the recompiler against the interpreter: most words are data-ALU instructions with parallel
// moves (XY moves over modulo delay lines above all) inside DO and DOR loops whose bodies are
// several such instructions, nested (with shared ends and ENDDO), with REP, IFcc, BRKcc,
// conditional branches (around mode changes too), tap loops (a DO over one MAC or MPY that loads
// both of its next operands through (Rn)+, as an FIR section's inner loop does), subroutine
// calls and mode changes inside the bodies: MOVEC to the M registers, to SR and to OMR, BSET
// and BCLR of SR's mode bits (SC among them), ORI and ANDI of MR. An interrupt vector (fast, or a long one with its service
// routine) is part of every program; the runs decide when interrupts are queued.
//
// The programs stay inside the rules under which both engines are defined: every address
// register keeps to its own region of X and Y memory, a modulo register inside its buffer (the
// code that makes Rn modulo puts Rn back into the buffer, and Nn is at most the modulus);
// loops nest at most three deep (with a subroutine and an interrupt the stack stays below
// half); no loop count is 0 while SC may be set; the interrupt mask, LF and FV are never
// written (a program that starts with the full interrupt mask keeps it); and no transfer leaves
// a loop body but the loop's end, ENDDO and BRKcc. A program is a few hundred words at most, so
// that the twelve-bit jump forms reach every address of it.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dsp56k/core/decoder.h"
#include "dsp56k/core/opcode_table.h"
#include "dsp56k/core/registers.h"
#include "dsp56k/core/types.h"
#include "dsp56k/jit/jit_ops.h"
#include "tests/dsp56k/interpreter/random_program.h"

namespace dsp56k::test {
// Fills the letter fields of an instruction row: each letter's bits, from the most significant
// pattern position down, take the bits of its value from the top; 'o' bits stay 0 and '?' bits
// take the bits of 'rest'.
inline TWord encodeRow(Instruction inst, std::initializer_list<std::pair<char, uint32_t>> fields, TWord rest = 0) {
    const char* p = getOpcodeEntry(inst).pattern;
    TWord op = 0;
    for (int i = 0; i < 24; ++i) {
        const TWord bit = 1u << (23 - i);
        const char c = p[i];
        if (c == '1') op |= bit;
        if (c == '?' && (rest & bit)) op |= bit;
        if (c == '0' || c == '1' || c == '?' || c == 'o') continue;
        int below = 0;  // the letter's bits after this one
        for (int j = i + 1; j < 24; ++j)
            if (p[j] == c) ++below;
        for (const auto& [letter, value] : fields)
            if (letter == c && ((value >> below) & 1)) op |= bit;
    }
    return op & g_mask24;
}

// What a program holds (for the statistics of a run).
enum LoopProgramFeature : uint32_t {
    FeatureLoop = 1u << 0,
    FeatureNestedLoop = 1u << 1,
    FeatureSharedEnd = 1u << 2,
    FeatureEnddo = 1u << 3,
    FeatureBrk = 1u << 4,
    FeatureRep = 1u << 5,
    FeatureIfcc = 1u << 6,
    FeatureModeInLoop = 1u << 7,
    FeatureBranchAroundMode = 1u << 8,
    FeatureSc = 1u << 9,
    FeatureCall = 1u << 10,
    FeatureLongLoop = 1u << 11,
    FeatureLongInterrupt = 1u << 12,
    FeatureModulo = 1u << 13,
    FeatureBitReverse = 1u << 14,
    FeatureTapLoop = 1u << 15,
    FeatureTapChain = 1u << 16,
    FeatureLongRep = 1u << 17,
    FeatureStraightLoop = 1u << 18,
};

struct LoopProgram {
    static constexpr TWord Origin = 0x100;
    static constexpr TWord Vector = 0x20;  // the interrupt the runs queue (level 2)

    uint64_t seed = 0;
    std::vector<TWord> words;  // from Origin: the program, its end, the subroutines
    TWord end = 0;             // the address of the program's last word (JMP to itself)
    TWord vectorWords[2] = {0, 0};
    // the start state
    int64_t a = 0, b = 0;
    uint64_t x = 0, y = 0;
    TWord r[8]{}, n[8]{}, m[8]{};
    TWord sr = 0, omr = 0;
    std::vector<std::pair<TWord, TWord>> xTable, yTable;  // words of X:$0-$3F and Y:$0-$3F
    uint32_t features = 0;
    uint64_t dynamicInstructions = 0;  // an estimate from above
};

class LoopProgramGenerator {
    // the instructions a program runs, about (long loops get fewer passes to keep to it)
    static constexpr uint64_t g_budget = 6000;

public:
    explicit LoopProgramGenerator(uint64_t seed) : m_rng(seed * 0xD1B54A32D192ED03ull + 0x8BB84B93962EACC9ull) {
        m_p.seed = seed;
    }

    LoopProgram make() {
        setUpState();
        for (int& s : m_subLabel) s = newLabel();
        // the vector: two one-word instructions (a fast interrupt) or a JSR to the routine
        const bool longInterrupt = chance(40);
        // the top level: straight code and loops, then the end
        const uint32_t units = 3 + below(6);
        for (uint32_t i = 0; i < units; ++i) topUnit(i + 1 == units);
        m_p.end = address();
        m_p.words.push_back(0);  // JMP to itself, filled below
        m_p.words.back() = encodeRow(Jmp_xxx, {{'a', m_p.end & 0xFFF}});
        // the subroutines and the interrupt service routine after the end (called from loops
        // and from outside them: LF is not known there)
        m_srKnown = false;
        for (int s = 0; s < 2; ++s) {
            bind(m_subLabel[s]);
            const uint32_t n = 1 + below(4);
            for (uint32_t i = 0; i < n; ++i) aluMove(false);
            if (chance(35)) modeChange(false);
            aluMove(false);
            emit(0x00000C);  // RTS
        }
        // The interrupt's code addresses no memory through the address registers: it may come
        // between a loop's last word that makes Mn modulo and the move that puts Rn back into
        // its buffer.
        m_noPointer = true;
        if (longInterrupt) {
            m_p.features |= FeatureLongInterrupt;
            const int isr = newLabel();
            bind(isr);
            for (uint32_t i = 0, n = 1 + below(4); i < n; ++i) aluMove(false);
            if (chance(30)) modeChange(false);
            aluMove(false);
            emit(0x000004);  // RTI
            m_p.vectorWords[0] = encodeRow(Jsr_xxx, {{'a', static_cast<TWord>(m_labels[isr]) & 0xFFF}});
            m_p.vectorWords[1] = 0;
        } else {
            for (TWord& w : m_p.vectorWords) w = aluMoveWord(true);
        }
        m_noPointer = false;
        resolve();
        return m_p;
    }

private:
    // ---- drawing ----
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(m_rng() % n); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    template <class T>
    const T& pick(const std::vector<T>& v) {
        return v[below(static_cast<uint32_t>(v.size()))];
    }

    // ---- emitting ----
    TWord address() const { return LoopProgram::Origin + static_cast<TWord>(m_p.words.size()); }
    void emit(TWord w) { m_p.words.push_back(w & g_mask24); }
    int newLabel() {
        m_labels.push_back(-1);
        return static_cast<int>(m_labels.size()) - 1;
    }
    void bind(int label) { m_labels[static_cast<size_t>(label)] = address(); }
    enum class Fix { Absolute, Relative, Short12 };
    // the word at 'index' receives the label's address (Absolute), its distance from 'from'
    // (Relative) or its low twelve bits (Short12)
    void fixup(int label, Fix kind, TWord from = 0) { m_fixups.push_back({m_p.words.size() - 1, label, kind, from}); }
    void resolve() {
        for (const Fixup& f : m_fixups) {
            const TWord to = static_cast<TWord>(m_labels[static_cast<size_t>(f.label)]);
            TWord& w = m_p.words[f.index];
            switch (f.kind) {
                case Fix::Absolute: w = to; break;
                case Fix::Relative: w = (to - f.from) & g_mask24; break;
                case Fix::Short12: w |= to & 0xFFF; break;
            }
        }
    }

    // ---- the start state: pointers over delay lines, tables, data ----
    struct Pointer {
        TWord base = 0;             // aligned to $400 (the largest buffer)
        std::vector<TWord> modulo;  // the modulo M values it may take (largest first)
        bool switching = false;     // its M changes in the program
        bool reverse = false;       // M = 0 is one of its classes
        TWord multiWrap = 0;        // its multiple-wrap-around M, or 0
    };

    static TWord moduloOf(uint32_t size) { return size - 1; }

    void setUpState() {
        static const std::vector<uint32_t> sizes = {2,  3,  4,   5,   8,   9,   10,  16,  17,  31,   32,
                                                    63, 64, 100, 127, 128, 255, 256, 452, 512, 1000, 1024};
        m_sc = chance(20);
        m_mayUseSc = m_sc || chance(25);
        if (m_mayUseSc) m_p.features |= FeatureSc;
        for (int i = 0; i < 8; ++i) {
            Pointer& q = m_ptr[i];
            q.base = 0x6000 + static_cast<TWord>(i) * 0x800;
            q.switching = chance(30);
            const uint32_t size = pick(sizes);
            q.modulo.push_back(moduloOf(size));
            if (q.switching) {
                for (uint32_t k = 0, n = 1 + below(2); k < n; ++k) q.modulo.push_back(moduloOf(pick(sizes)));
                std::sort(q.modulo.rbegin(), q.modulo.rend());
                q.reverse = chance(30);
                if (chance(20)) q.multiWrap = 0x8000 | ((1u << (2 + below(6))) - 1);
            }
            // the class at the start (0 modulo, 1 linear, 2 reverse carry, 3 multiple wrap-around)
            uint32_t cls = q.switching ? below(4) : 0;
            if (!q.switching) {
                const uint32_t k = below(100);
                cls = k < 75 ? 0 : k < 90 ? 1 : 2;
                q.reverse = cls == 2;
            }
            const TWord smallest = q.modulo.back() + 1;
            // a register that may run linear for a whole program takes small steps (it stays
            // in its region); Nn is at most the modulus
            const TWord maxStep = std::min<TWord>(q.switching || cls == 1 ? 2 : 64, smallest);
            m_p.n[i] = q.reverse ? std::min<TWord>(1u << below(q.switching ? 2 : 7), maxStep) : below(maxStep + 1);
            if (cls == 0 || (cls == 2 && !q.reverse) || (cls == 3 && !q.multiWrap)) {
                m_p.m[i] = q.modulo[below(static_cast<uint32_t>(q.modulo.size()))];
                m_p.r[i] = anchor(i, m_p.m[i]);
                m_p.features |= FeatureModulo;
            } else if (cls == 1) {
                m_p.m[i] = 0xFFFFFF;
                m_p.r[i] = q.base + below(0x400);
            } else if (cls == 2) {
                m_p.m[i] = 0;
                m_p.r[i] = q.base + below(0x400);
                m_p.features |= FeatureBitReverse;
            } else {
                m_p.m[i] = q.multiWrap;
                m_p.r[i] = q.base + below(0x400);
            }
        }
        // the tables: loop counts at X:$0-$F and Y:$0-$F (never 0), M values at X:$10-$1F,
        // data at $20-$3F (the absolute short moves use those)
        for (TWord i = 0; i < 16; ++i) {
            m_countTable[i] = 1 + below(6);
            m_p.xTable.emplace_back(i, m_countTable[i]);
            m_p.yTable.emplace_back(i, m_countTable[i]);
        }
        for (TWord i = 0; i < 16; ++i) {
            const int reg = static_cast<int>(i & 7);
            m_mTable[i] = mValue(reg);
            m_mTableReg[i] = reg;
            m_p.xTable.emplace_back(0x10 + i, m_mTable[i]);
        }
        // data
        // (every draw a statement of its own, so that a seed makes the same program whichever
        // compiler built the test)
        TWord v[8];
        for (TWord& w : v) w = dataWord();
        const TWord a2 = below(2) ? 0 : 0xFF;
        const TWord b2 = below(2) ? 0 : 0xFF;
        m_p.a = makeAcc(a2, v[0], v[1]);
        m_p.b = makeAcc(b2, v[2], 0);
        m_p.x = makeReg48(v[3], v[4]);
        m_p.y = makeReg48(v[5], v[6]);
        // SR: a few mode bits, random condition codes, no interrupt mask, or now and then the
        // full mask with the vector waiting behind it for the whole program (the runs queue it)
        TWord sr = below(0x80);
        if (chance(15)) sr |= SR_I0 | SR_I1;
        if (chance(15))
            sr |= SR_S0;
        else if (chance(15))
            sr |= SR_S1;
        if (chance(20)) sr |= SR_SM;
        if (chance(15)) sr |= SR_SA;
        if (chance(15)) sr |= SR_RM;
        if (m_sc) sr |= SR_SC;
        m_p.sr = sr;
        m_p.omr = below(2) ? 0 : below(0x100);
    }

    TWord dataWord() {
        static const TWord edges[] = {0x000000, 0x000001, 0xFFFFFF, 0x800000, 0x7FFFFF, 0x400000, 0xC00000, 0x3FFFFF};
        const uint64_t r = m_rng();
        if (r & 1) return edges[(r >> 1) & 7];
        return static_cast<TWord>(r >> 8) & g_mask24;
    }

    // A place in the buffer of modulo M near its top, so that the next passes wrap.
    TWord anchor(int reg, TWord m) {
        const TWord back = std::min<TWord>(m, m_modeReg >= 0 || chance(50) ? 0 : below(4));
        return m_ptr[reg].base + m - back;
    }

    // An M value register reg may take: one of its modulo values, or (when it switches) linear,
    // reverse carry or multiple wrap-around.
    TWord mValue(int reg) {
        const Pointer& q = m_ptr[reg];
        if (!q.switching) return q.modulo[0];
        const uint32_t k = m_preferModulo && chance(60) ? 0 : below(10);
        if (k < 5) return q.modulo[below(static_cast<uint32_t>(q.modulo.size()))];
        if (k < 8) return pick(std::vector<TWord>{0xFFFFFF, 0x00FFFF, 0xFFFFFF, 0xFFFFFF});
        if (k < 9 && q.reverse) return 0;
        if (q.multiWrap) return q.multiWrap;
        return 0xFFFFFF;
    }
    // A register whose M switches and is not modulo at the start, or -1.
    int startsOutsideModulo() {
        std::vector<int> regs;
        for (int i = 0; i < 8; ++i)
            if (m_ptr[i].switching && !isModulo(m_p.m[i])) regs.push_back(i);
        return regs.empty() ? -1 : pick(regs);
    }
    // The register a mode change writes M of: most often one whose class changes.
    int modeRegister() {
        std::vector<int> switching;
        for (int i = 0; i < 8; ++i)
            if (m_ptr[i].switching) switching.push_back(i);
        if (!switching.empty() && chance(80)) return pick(switching);
        return static_cast<int>(below(8));
    }
    bool isModulo(TWord m) const {
        const TWord low = m & 0xFFFF;
        return low >= 1 && low <= 0x7FFF;
    }

    // ---- data-ALU instructions with parallel moves ----
    // The low byte of a data-ALU instruction: MAC and MPY forms most often.
    TWord aluByte() {
        static const std::vector<std::pair<Instruction, uint32_t>> rows = {
            {Mac_S1S2, 10}, {Macr_S1S2, 4}, {Mpy_S1S2, 5}, {Mpyr_S1S2, 2}, {Add_SD, 5}, {Sub_SD, 4},   {Clr, 2},
            {Tfr, 2},       {Asl_D, 1},     {Asr_D, 1},    {Rnd, 1},       {Tst, 1},    {Cmp_S1S2, 1}, {Cmpm_S1S2, 1},
            {Neg, 1},       {Abs, 1},       {Adc, 3},      {Sbc, 3},       {Addl, 1},   {Addr, 1},     {Subl, 1},
            {Subr, 1},      {Lsl_D, 1},     {Lsr_D, 1},    {Rol, 1},       {Ror, 1},    {And_SD, 1},   {Or_SD, 1},
            {Eor_SD, 1},    {Not, 1},       {Max, 1},      {Maxm, 1},
        };
        // the ALU parts of straight loops: the filters' arithmetic
        static const std::vector<std::pair<Instruction, uint32_t>> straightRows = {
            {Mac_S1S2, 10}, {Macr_S1S2, 3}, {Mpy_S1S2, 4}, {Mpyr_S1S2, 2}, {Add_SD, 3}, {Sub_SD, 2},
            {Clr, 1},       {Tfr, 3},       {Asl_D, 1},    {Asr_D, 1},     {Tst, 1},
        };
        auto sum = [](const std::vector<std::pair<Instruction, uint32_t>>& t) {
            uint32_t n = 0;
            for (const auto& r : t) n += r.second;
            return n;
        };
        static const uint32_t all = sum(rows), straight = sum(straightRows);
        const auto& table = m_straight ? straightRows : rows;
        const uint32_t total = m_straight ? straight : all;
        static const OpcodeMatcher matcher;
        if (m_straight && chance(8)) return 0x00;  // no ALU part
        for (int attempt = 0; attempt < 64; ++attempt) {
            uint32_t k = below(total);
            Instruction inst = table[0].first;
            for (const auto& r : table) {
                if (k < r.second) {
                    inst = r.first;
                    break;
                }
                k -= r.second;
            }
            const OpcodeEntry& e = getOpcodeEntry(inst);
            const TWord op = 0x200000 | ((e.mask1 | (static_cast<TWord>(m_rng()) & ~(e.mask0 | e.mask1))) & 0xFF);
            Instruction first = InstructionNone, second = InstructionNone;
            if (decodeForResolver(matcher, op, first, second) && second == inst) return op & 0xFF;
        }
        return 0x00;
    }

    // The address mode of a move on a pointer (MMM codes; XY moves take the 2-bit forms).
    uint32_t eaMode(bool xy) {
        static const std::vector<uint32_t> xyModes = {3, 3, 3, 3, 1, 1, 1, 2, 2, 0};  // (Rn)+ most
        static const std::vector<uint32_t> modes = {3, 3, 3, 3, 1, 1, 1, 2, 2, 0, 0, 4, 4, 5, 7};
        // (a straight loop's moves: no (Rn+Nn) and no absolute address)
        static const std::vector<uint32_t> straightModes = {3, 3, 3, 3, 1, 1, 2, 2, 0, 4, 7};
        if (xy) return pick(xyModes);
        return pick(m_straight ? straightModes : modes);
    }
    uint32_t dataRegister() { return 4 + below(12); }  // X0 .. B in the five-bit register codes

    // One data-ALU instruction (or a move alone) with a parallel move. 'oneWord' leaves out the
    // forms with an extension word.
    void aluMove(bool oneWord) {
        static const OpcodeMatcher matcher;
        for (int attempt = 0; attempt < 200; ++attempt) {
            TWord ext = 0;
            const TWord op = aluMoveCandidate(oneWord, ext);
            Instruction first = InstructionNone, second = InstructionNone;
            if (!decodeForResolver(matcher, op, first, second)) continue;
            if (!isStraightLine(first) || !isStraightLine(second)) continue;
            if (!JitOps::isTranslatable(matcher, op, ext)) continue;
            const uint32_t words = matcher.getOpWordCount(op);
            if (oneWord && words != 1) continue;
            emit(op);
            if (words == 2) emit(ext);
            m_p.dynamicInstructions += m_multiplier;
            return;
        }
        emit(0x200000 | aluByte());
    }
    TWord aluMoveWord(bool oneWord) {
        const size_t before = m_p.words.size();
        aluMove(oneWord);
        const TWord w = m_p.words[before];
        m_p.words.resize(before);
        return w;
    }

    TWord aluMoveCandidate(bool oneWord, TWord& ext) {
        const TWord alu = aluByte();
        // without addressing: no move, an immediate or a register move
        // a straight loop's moves: XY, X: and Y:, X:R and R:Y, none, register moves and updates
        static const std::vector<uint32_t> straightMoves = {0, 10, 20, 30, 40, 47, 52, 60, 66, 80, 87, 88, 91};
        const uint32_t r = m_noPointer ? 80 + below(10) : m_straight ? pick(straightMoves) : below(100);
        const uint32_t reg = m_prefReg >= 0 && chance(70) ? static_cast<uint32_t>(m_prefReg) : below(8);
        if (r < 46) {  // X:<ea>,D1 Y:<ea>,D2 and the three other directions, reads most often
            const uint32_t w = chance(70), W = chance(70);
            return encodeRow(Movexy,
                             {{'w', w},
                              {'m', eaMode(true)},
                              {'e', below(4)},
                              {'f', below(4)},
                              {'W', W},
                              {'r', below(4)},
                              {'M', eaMode(true)},
                              {'R', reg}},
                             alu);
        }
        if (r < 58) {  // X:ea,D or Y:ea,D (or the other direction)
            const Instruction inst = chance(50) ? Movex_ea : Movey_ea;
            return encodeRow(inst, {{'d', dataRegister()}, {'W', chance(60)}, {'M', eaMode(false)}, {'R', reg}}, alu);
        }
        if (r < 70) {  // X:ea,D1 S2,D2 and S1,D1 Y:ea,D2
            if (chance(50))
                return encodeRow(Movexr_ea,
                                 {{'f', below(4)},
                                  {'d', below(2)},
                                  {'F', below(2)},
                                  {'W', chance(70)},
                                  {'M', eaMode(false)},
                                  {'R', reg}},
                                 alu);
            return encodeRow(Moveyr_ea,
                             {{'d', below(2)},
                              {'e', below(2)},
                              {'f', below(4)},
                              {'W', chance(70)},
                              {'M', eaMode(false)},
                              {'R', reg}},
                             alu);
        }
        if (r < 73) {
            const Instruction inst = chance(50) ? Movexr_A : Moveyr_A;
            return encodeRow(inst, {{'d', below(2)}, {'M', eaMode(false)}, {'R', reg}}, alu);
        }
        if (r < 77)
            return encodeRow(Movel_ea, {{'L', below(8)}, {'W', chance(70)}, {'M', eaMode(false)}, {'R', reg}}, alu);
        if (r < 82) return 0x200000 | alu;  // no move
        if (r < 86) return encodeRow(Move_xx, {{'d', dataRegister()}, {'i', below(256)}}, alu);
        if (r < 90) return encodeRow(Mover, {{'e', dataRegister()}, {'d', dataRegister()}}, alu);
        if (r < 93) return encodeRow(Move_ea, {{'M', below(4)}, {'R', reg}}, alu);
        if (r < 97) {  // X:aa and Y:aa in the data words
            const Instruction inst = chance(50) ? Movex_aa : Movey_aa;
            return encodeRow(inst, {{'d', dataRegister()}, {'W', chance(60)}, {'a', 0x20 + below(0x20)}}, alu);
        }
        if (oneWord) return 0x200000 | alu;
        ext = dataWord();  // #xxxxxx,D
        const Instruction inst = chance(50) ? Movex_ea : Movey_ea;
        return encodeRow(inst, {{'d', dataRegister()}, {'W', 1}, {'M', 6}, {'R', 4}}, alu);
    }

    // MOVE #>value,D (D in the five-bit register code: X0-B are 4-15, R0-R7 $10-$17)
    void moveImmediate(uint32_t registerCode, TWord value) {
        emit(encodeRow(Movex_ea, {{'d', registerCode}, {'W', 1}, {'M', 6}, {'R', 4}}, 0));
        emit(value);
        m_p.dynamicInstructions += m_multiplier;
    }

    // ---- mode changes ----
    // Leaves in m_lastM the register whose M it wrote (-1 for SR and OMR). 'mPercent' of the
    // changes write an M register.
    void modeChange(bool inLoop, uint32_t mPercent = 40) {
        if (inLoop) m_p.features |= FeatureModeInLoop;
        m_lastM = -1;
        const uint32_t k = below(100) < mPercent ? below(40) : 40 + below(60);
        const int reg = m_modeReg >= 0 ? m_modeReg : modeRegister();
        if (k < 40) {  // MOVEC to an M register: short or long immediate, from X:aa, from a register
            TWord value = mValue(reg);
            // where SC may be set, now and then the linear value that needs all 24 bits
            if (m_mayUseSc && chance(25)) value = 0xFFFFFF;
            const uint32_t form = below(10);
            if (form < 2) {
                if (value > 0xFF) {
                    movecLong(reg, value);
                    return;
                }
                emit(encodeRow(Movec_xx, {{'i', value}, {'D', static_cast<uint32_t>(reg)}}));
                countOne();
                afterM(reg, value);
                return;
            }
            if (form < 6) {
                movecLong(reg, value);
                return;
            }
            if (form < 8) {  // MOVEC X:aa,Mn from the table of M values
                const uint32_t slot = below(16);
                const int r = m_mTableReg[slot];
                emit(encodeRow(Movec_aa, {{'W', 1}, {'a', 0x10 + slot}, {'S', 0}, {'D', static_cast<uint32_t>(r)}}));
                countOne();
                afterM(r, m_mTable[slot]);
                return;
            }
            // MOVE #>value,Y1 / MOVEC Y1,Mn
            moveImmediate(7, value);
            emit(encodeRow(Movec_S1D2, {{'W', 1}, {'e', 7}, {'D', static_cast<uint32_t>(reg)}}));
            countOne();
            afterM(reg, value);
            return;
        }
        // SR's mode bits (and SC in the programs that may use it)
        std::vector<uint32_t> bits = {SrBit_SM, SrBit_SA, SrBit_S0, SrBit_S1, SrBit_RM, SrBit_SM};
        if (m_mayUseSc) bits.insert(bits.end(), {SrBit_SC, SrBit_SC, SrBit_SC});
        const uint32_t bit = pick(bits);
        if (k < 75) {  // BSET / BCLR #n,SR
            emit(encodeRow(chance(55) ? Bset_D : Bclr_D, {{'D', 0x39}, {'b', bit}}));
            countOne();
            return;
        }
        if (k < 85 && bit < 16) {  // ORI / ANDI #xx,MR on a scaling bit or SC
            const TWord mask = 1u << (bit - 8);
            if (chance(50))
                emit(encodeRow(Ori, {{'i', mask}, {'E', 0}}));
            else
                emit(encodeRow(Andi, {{'i', 0xFF & ~mask}, {'E', 0}}));
            countOne();
            return;
        }
        if (k < 93 && m_srKnown) {  // MOVEC #>value,SR with LF as it is and the program's interrupt mask
            TWord v = below(0x80);
            if (chance(30)) v |= SR_SM;
            if (chance(20)) v |= SR_SA;
            if (chance(20)) v |= chance(50) ? SR_S0 : SR_S1;
            if (chance(15)) v |= SR_RM;
            if (m_mayUseSc && chance(40)) v |= SR_SC;
            if (m_loopDepth > 0) v |= SR_LF;
            v |= m_p.sr & (SR_I0 | SR_I1);
            emit(encodeRow(Movec_ea, {{'W', 1}, {'M', 6}, {'R', 4}, {'S', 0}, {'D', 0x19}}));
            emit(v);
            countOne();
            return;
        }
        // MOVEC #>value,OMR
        emit(encodeRow(Movec_ea, {{'W', 1}, {'M', 6}, {'R', 4}, {'S', 0}, {'D', 0x1A}}));
        emit(below(0x100));
        countOne();
    }
    void movecLong(int reg, TWord value) {
        emit(encodeRow(Movec_ea, {{'W', 1}, {'M', 6}, {'R', 4}, {'S', 0}, {'D', static_cast<uint32_t>(reg)}}));
        emit(value);
        countOne();
        afterM(reg, value);
    }
    // After Mn became modulo, Rn goes back into its buffer.
    void afterM(int reg, TWord value) {
        m_lastM = reg;
        if (isModulo(value)) moveImmediate(0x10 + static_cast<uint32_t>(reg), anchor(reg, value & 0xFFFF));
    }
    void countOne() { m_p.dynamicInstructions += m_multiplier; }

    // ---- program control ----
    // A conditional transfer forward to 'label' (of the forms the instrument's code uses).
    void branchTo(int label) {
        const TWord cc = below(16);
        const TWord at = address();
        switch (below(6)) {
            case 0:
            case 1:
                emit(encodeRow(Bcc_xxxx, {{'C', cc}}));
                emit(0);
                fixup(label, Fix::Relative, at);
                break;
            case 2:
                emit(encodeRow(Jcc_xxx, {{'C', cc}}));
                fixup(label, Fix::Short12);
                break;
            case 3: {  // BRCLR / BRSET #n,S on a data register
                static const std::vector<uint32_t> regs = {4, 5, 6, 7, 14, 15};
                const uint32_t reg = pick(regs), set = below(2), bit = below(24);
                emit(0x0CC080u | (reg << 8) | (set << 5) | bit);
                emit(0);
                fixup(label, Fix::Relative, at);
                break;
            }
            case 4: {  // JCLR / JSET #n,S
                static const std::vector<uint32_t> regs = {4, 5, 6, 7, 14, 15};
                const uint32_t reg = pick(regs), set = below(2), bit = below(24);
                emit(0x0AC000u | (reg << 8) | (set << 5) | bit);
                emit(0);
                fixup(label, Fix::Absolute);
                break;
            }
            default:  // BRA xxxx now and then
                emit(chance(50) ? 0x0D10C0u : encodeRow(Bcc_xxxx, {{'C', cc}}));
                emit(0);
                fixup(label, Fix::Relative, at);
                break;
        }
        countOne();
    }

    // A loop: DO or DOR with an immediate count, a count from X:aa or Y:aa or from a register,
    // over a body; the body's last word is at 'sharedEnd' when the loop ends with its outer
    // loop (then the caller emits nothing after it in that body).
    void loop(int sharedEnd) {
        m_p.features |= FeatureLoop;
        if (m_loopDepth > 0) m_p.features |= FeatureNestedLoop;
        const bool relative = chance(40);
        uint32_t count;
        if (m_multiplier == 1 && chance(12) && m_p.dynamicInstructions < g_budget / 4) {
            count = 200 + below(600);  // a long loop: several runs of a sliced run end inside it
            m_p.features |= FeatureLongLoop;
        } else {
            count = 1 + below(m_loopDepth == 0 ? 8 : 5);
        }
        while (count > 1 && m_p.dynamicInstructions + m_multiplier * count * 8 > g_budget) count /= 2;
        const bool zero = !m_mayUseSc && chance(4);
        const TWord at = address();
        const uint32_t form = below(10);
        if (form < 6 || zero) {
            const uint32_t c = zero ? 0 : count;
            emit(encodeRow(relative ? Dor_xxx : Do_xxx, {{'i', c & 0xFF}, {'h', c >> 8}}));
            loopRest(relative, at, zero ? 0 : count, sharedEnd, zero ? CountFixed : CountInOpcode);
        } else if (form < 8) {
            const uint32_t slot = below(16);
            emit(encodeRow(relative ? Dor_aa : Do_aa, {{'a', slot}, {'S', below(2)}}));
            loopRest(relative, at, m_countTable[slot], sharedEnd, CountFixed);
        } else {  // DO X0 / DOR X1 (and so on) with the count moved there first
            const uint32_t reg = 4 + below(4);
            moveImmediate(reg, count);
            const TWord at2 = address();
            emit(encodeRow(relative ? Dor_S : Do_S, {{'D', reg}}));
            loopRest(relative, at2, count, sharedEnd, CountInWordBefore);
        }
    }

    // A tap loop: DO or DOR over one MAC or MPY (either sign, any QQQ, either accumulator) whose
    // parallel move loads X0 or X1 through (Rx)+ and Y0 or Y1 through (Ry)+, long now and then;
    // or over a chain of such taps.
    // DO #count or DOR #count, its LA word the label it returns (to be bound at the body's last
    // word).
    int doWithCount(uint32_t count) {
        const bool relative = chance(30);
        const TWord at = address();
        emit(encodeRow(relative ? Dor_xxx : Do_xxx, {{'i', count & 0xFF}, {'h', count >> 8}}));
        const int last = newLabel();
        emit(0);
        fixup(last, relative ? Fix::Relative : Fix::Absolute, at);
        countOne();
        return last;
    }

    // A loop of straight data-ALU code with moves, as the instrument's filters are (FIR taps with
    // several MACs a pass, biquad sections, delay lines through modulo registers): a DO over one
    // to six such instructions, or a REP of one. The recompiler makes most of their passes in
    // stretches of their own, which stop at wraps, at the ends of memory and where the cycle
    // target or an interrupt falls.
    void straightLoop() {
        m_p.features |= FeatureLoop | FeatureStraightLoop;
        if (m_loopDepth > 0) m_p.features |= FeatureNestedLoop;
        uint32_t count = m_multiplier == 1 && chance(40) ? 20 + below(300) : chance(50) ? 6 + below(40) : 1 + below(8);
        const bool repeat = chance(35);
        const uint32_t instructions = repeat ? 1 : 1 + below(6);
        while (count > 1 && m_p.dynamicInstructions + m_multiplier * count * instructions > g_budget) count /= 2;
        const uint64_t saved = m_multiplier;
        m_straight = true;
        if (repeat) {
            m_p.features |= FeatureRep;
            emit(encodeRow(Rep_xxx, {{'i', count & 0xFF}, {'h', count >> 8}}));
            countOne();
            m_multiplier *= std::max<uint32_t>(count, 1);
            aluMove(true);
        } else {
            const int last = doWithCount(count);
            m_multiplier *= std::max<uint32_t>(count, 1);
            for (uint32_t i = 0; i < instructions; ++i) {
                if (i == instructions - 1) bind(last);  // (LA: the body's last word)
                aluMove(true);
            }
        }
        m_straight = false;
        m_multiplier = saved;
    }

    void tapLoop() {
        if (chance(50)) {
            straightLoop();
            return;
        }
        m_p.features |= FeatureLoop | FeatureTapLoop;
        if (m_loopDepth > 0) m_p.features |= FeatureNestedLoop;
        uint32_t count = m_multiplier == 1 && chance(40) ? 20 + below(500) : chance(50) ? 6 + below(40) : 1 + below(8);
        while (count > 1 && m_p.dynamicInstructions + m_multiplier * count > g_budget) count /= 2;
        const uint32_t qqq = below(8), d = below(2), k = below(2), accumulate = chance(80) ? 1 : 0;
        // now and then the accumulator close to its limit first (A2 or B2 = $7F or $80), so that
        // the sums overflow in some passes
        if (chance(25)) {
            emit(encodeRow(Move_xx, {{'d', 10 + d}, {'i', chance(50) ? 0x7Fu : 0x80u}}));
            countOne();
        }
        const int last = doWithCount(count);
        const TWord alu = 0x80 | (qqq << 4) | (d << 3) | (k << 2) | (accumulate << 1);
        // most often a register that starts modulo or linear (as the delay lines and the
        // coefficient tables are)
        std::vector<uint32_t> plain;
        for (uint32_t i = 0; i < 8; ++i)
            if (isModulo(m_p.m[i]) || m_p.m[i] == 0xFFFFFF) plain.push_back(i);
        const uint32_t reg = m_prefReg >= 0 && chance(50)        ? static_cast<uint32_t>(m_prefReg)
                             : !plain.empty() && chance(80) ? pick(plain)
                                                             : below(8);
        const uint32_t rr = below(4);
        // most often one tap; else a chain of two to four, each multiplying what the one before
        // it loaded (an unrolled tap loop), its links or its forms now and then broken
        const uint32_t taps = chance(65) ? 1 : 2 + below(3);
        if (taps > 1) m_p.features |= FeatureTapChain;
        const uint32_t e0 = below(2), f0 = below(2);
        auto qqqFor = [](uint32_t e, uint32_t f) { return e == 0 ? (f == 0 ? 5u : 4u) : (f == 0 ? 6u : 7u); };
        for (uint32_t i = 0; i < taps; ++i) {
            uint32_t e = taps == 1 ? below(2) : (e0 ^ (i & 1)), f = taps == 1 ? below(2) : (f0 ^ (i & 1));
            uint32_t tapAlu = alu;
            if (taps > 1) {
                const uint32_t before = (i + taps - 1) % taps;
                tapAlu = (alu & ~0x70u) | (qqqFor(e0 ^ (before & 1), f0 ^ (before & 1)) << 4);
                if (chance(10)) tapAlu = (tapAlu & ~0x70u) | (below(8) << 4);
                if (chance(5)) tapAlu ^= 0x08;  // the other accumulator
                if (chance(5)) e ^= 1;
            }
            if (i == taps - 1) bind(last);  // (LA: the body's last word)
            emit(encodeRow(Movexy, {{'w', 1}, {'m', 3}, {'e', e}, {'f', f}, {'W', 1}, {'r', rr}, {'M', 3}, {'R', reg}},
                           tapAlu));
        }
        m_p.dynamicInstructions += m_multiplier * std::max<uint32_t>(count, 1) * taps;
    }

    // Where the count of a loop is: in its opcode, in the word before it (MOVE #>n), or fixed.
    enum CountPlace { CountFixed, CountInOpcode, CountInWordBefore };

    // The loop address, the body and what follows the loop. A body that costs more passes than
    // the program's budget leaves gets fewer passes (its count is changed afterwards).
    void loopRest(bool relative, TWord at, uint32_t count, int sharedEnd, CountPlace place) {
        const size_t loopIndex = m_p.words.size() - 1;
        const int last = sharedEnd >= 0 ? sharedEnd : newLabel();
        emit(0);
        fixup(last, relative ? Fix::Relative : Fix::Absolute, at);
        countOne();
        const uint64_t savedMultiplier = m_multiplier;
        const bool savedSrKnown = m_srKnown;
        const uint64_t before = m_p.dynamicInstructions;
        const uint32_t passes = std::max<uint32_t>(count, 1);
        m_multiplier *= passes;
        ++m_loopDepth;
        body(last, sharedEnd >= 0);
        --m_loopDepth;
        m_multiplier = savedMultiplier;
        m_srKnown = savedSrKnown;
        const uint64_t perPass = std::max<uint64_t>(1, (m_p.dynamicInstructions - before) / passes);
        if (place != CountFixed && count > 1 && m_p.dynamicInstructions > g_budget) {
            const uint32_t fewer = static_cast<uint32_t>(
                std::clamp<uint64_t>(before < g_budget ? (g_budget - before) / perPass : 1, 1, count));
            if (place == CountInOpcode)
                m_p.words[loopIndex] = encodeRow(relative ? Dor_xxx : Do_xxx, {{'i', fewer & 0xFF}, {'h', fewer >> 8}});
            else
                m_p.words[loopIndex - 1] = fewer;
            m_p.dynamicInstructions = before + perPass * fewer;
        }
        if (m_afterLoopAnchor >= 0) {
            const int reg = m_afterLoopAnchor;
            m_afterLoopAnchor = -1;
            moveImmediate(0x10 + static_cast<uint32_t>(reg), anchor(reg, m_ptr[reg].modulo.back()));
        }
    }

    // A loop body: several units, most of them data-ALU instructions with moves. Half of the
    // bodies are such instructions only (now and then a REP or an IFcc among them), as the
    // instrument's MAC loops are: they compile as one block. The last word is one such
    // instruction at label 'last' (bound here unless the body ends in a loop that shares it), or
    // a one-word mode change, which then ends that block: a modulo value for Mn puts Rn into
    // the buffer (the smallest of Rn's, inside each of them) at the start of every pass and
    // after the loop.
    void body(int last, bool lastBoundOutside) {
        const bool pure = chance(65);
        int anchored = -1;
        TWord laWord = 0;
        if (!lastBoundOutside && chance(pure ? 30 : 15)) laWord = lastModeChange(anchored);
        if (anchored >= 0) {
            m_prefReg = anchored;
            moveImmediate(0x10 + static_cast<uint32_t>(anchored), anchor(anchored, m_ptr[anchored].modulo.back()));
        }
        bool ended = false;  // an ENDDO ran in this body: the rest belongs to the outer loop
        if (pure) {
            for (uint32_t i = 0, n = 2 + below(7); i < n; ++i) {
                const uint32_t k = below(100);
                if (k < 10)
                    rep();
                else if (k < 18)
                    ifcc();
                else
                    aluMove(false);
            }
        } else {
            for (uint32_t i = 0, n = 1 + below(6); i < n; ++i) {
                const uint32_t k = below(100);
                if (k < 50) {
                    aluMove(false);
                } else if (k < 58) {
                    rep();
                } else if (k < 64) {
                    ifcc();
                } else if (k < 73) {
                    modeChange(true);
                } else if (k < 80) {
                    branchAround();
                } else if (k < 88 && m_loopDepth < 3) {
                    if (chance(25))
                        tapLoop();
                    else
                        loop(-1);
                } else if (k < 90) {
                    call();
                } else if (k < (m_loopDepth > 1 ? 99 : 94) && !ended) {
                    // BRKcc, or ENDDO (now and then behind a conditional branch), more often in
                    // inner loops
                    if (chance(m_loopDepth > 1 ? 30 : 50)) {
                        m_p.features |= FeatureBrk;
                        emit(0x000210u | below(16));
                        countOne();
                    } else {
                        m_p.features |= FeatureEnddo;
                        int skip = -1;
                        if (chance(40)) {
                            skip = newLabel();
                            branchTo(skip);
                        }
                        emit(0x00008C);  // ENDDO
                        countOne();
                        if (skip >= 0) bind(skip);
                        ended = true;
                        m_srKnown = false;
                    }
                } else {
                    aluMove(false);
                }
            }
        }
        m_prefReg = -1;
        // the last word: an instruction of its own, or a nested loop that ends here too
        if (!laWord && !ended && m_loopDepth < 3 && chance(15)) {
            m_p.features |= FeatureSharedEnd;
            aluMove(false);
            loop(last);
            return;
        }
        bind(last);
        if (laWord) {
            emit(laWord);
            countOne();
        } else {
            aluMove(true);
        }
        if (anchored >= 0) m_afterLoopAnchor = anchored;
    }

    // A one-word mode change for the end of a loop body: MOVEC #xx,Mn or MOVEC X:aa,Mn (the
    // register in 'anchored' when the value is modulo), BSET or BCLR of a mode bit of SR, ORI or
    // ANDI of MR.
    TWord lastModeChange(int& anchored) {
        m_p.features |= FeatureModeInLoop;
        anchored = -1;
        const uint32_t k = below(100);
        if (k < 55) {
            const int reg = modeRegister();
            TWord value = mValue(reg);
            TWord word;
            if (value <= 0xFF && chance(60)) {
                word = encodeRow(Movec_xx, {{'i', value}, {'D', static_cast<uint32_t>(reg)}});
            } else {
                const uint32_t slot = (chance(50) ? 8 : 0) + static_cast<uint32_t>(reg);
                value = m_mTable[slot];
                word = encodeRow(Movec_aa, {{'W', 1}, {'a', 0x10 + slot}, {'S', 0}, {'D', static_cast<uint32_t>(reg)}});
            }
            if (isModulo(value)) anchored = reg;
            return word;
        }
        std::vector<uint32_t> bits = {SrBit_SM, SrBit_SA, SrBit_S0, SrBit_S1, SrBit_RM, SrBit_SM, SrBit_SA};
        if (m_mayUseSc) bits.insert(bits.end(), {SrBit_SC, SrBit_SC});
        const uint32_t bit = pick(bits);
        if (k < 85 || bit >= 16) return encodeRow(chance(55) ? Bset_D : Bclr_D, {{'D', 0x39}, {'b', bit}});
        const TWord mask = 1u << (bit - 8);
        return chance(50) ? encodeRow(Ori, {{'i', mask}, {'E', 0}}) : encodeRow(Andi, {{'i', 0xFF & ~mask}, {'E', 0}});
    }

    void rep() {
        m_p.features |= FeatureRep;
        // (64 and up: a REP long enough to form a block of its own)
        static const std::vector<uint32_t> counts = {0, 1, 2, 3, 4, 5, 6, 7, 12, 24, 30, 64, 100, 257};
        uint32_t n = pick(counts);
        while (n > 30 && m_p.dynamicInstructions + m_multiplier * n > g_budget) n /= 2;
        if (n == 0 && m_mayUseSc) n = 1;
        if (chance(15)) {  // REP X:aa (a count from the table)
            const uint32_t slot = below(16);
            emit(encodeRow(Rep_aa, {{'a', slot}, {'S', below(2)}}));
            n = m_countTable[slot];
        } else {
            emit(encodeRow(Rep_xxx, {{'i', n & 0xFF}, {'h', n >> 8}}));
            if (n >= 64) m_p.features |= FeatureLongRep;
        }
        countOne();
        const uint64_t saved = m_multiplier;
        m_multiplier *= std::max<uint32_t>(n, 1);
        if (chance(10)) {
            emit(encodeRow(Div, {{'J', below(4)}, {'d', below(2)}}));
            countOne();
        } else {
            aluMove(true);
        }
        m_multiplier = saved;
    }

    void ifcc() {
        m_p.features |= FeatureIfcc;
        const Instruction inst = chance(60) ? Ifcc : Ifcc_U;
        const TWord cc = below(16);
        emit(encodeRow(inst, {{'C', cc}}, aluByte()));
        countOne();
    }

    // A conditional branch over a few units, a mode change among them most of the time.
    // Most of the time the skipped code changes an M register and does not address through
    // it again before the branch target, whose code then does.
    void branchAround() {
        const int skip = newLabel();
        branchTo(skip);
        const bool mode = chance(75);
        if (mode) m_p.features |= FeatureBranchAroundMode;
        const uint32_t n = below(3);
        for (uint32_t i = 0; i < n; ++i) aluMove(false);
        m_lastM = -1;
        // most often a register that starts linear (or in another class) becomes modulo, Rn at
        // the top of its buffer: the move after the branch target wraps
        m_preferModulo = true;
        m_modeReg = chance(70) ? startsOutsideModulo() : -1;
        if (mode) modeChange(m_loopDepth > 0, 70);
        m_preferModulo = false;
        m_modeReg = -1;
        const int changed = m_lastM;
        if (chance(50)) {
            m_noPointer = changed >= 0;
            aluMove(false);
            m_noPointer = false;
        }
        bind(skip);
        if (changed >= 0) {
            // a move through the register first: it passes the top of the buffer
            const Instruction inst = chance(50) ? Movex_ea : Movey_ea;
            const uint32_t d = dataRegister(), w = chance(70);
            emit(encodeRow(inst, {{'d', d}, {'W', w}, {'M', 3}, {'R', static_cast<uint32_t>(changed)}}, aluByte()));
            countOne();
            m_prefReg = changed;
            for (uint32_t i = 0, k = below(2); i < k; ++i) aluMove(false);
            m_prefReg = -1;
        }
    }

    void call() {
        m_p.features |= FeatureCall;
        const int s = static_cast<int>(below(2));
        if (m_subLabel[s] < 0) m_subLabel[s] = newLabel();
        emit(0x0BF080);  // JSR xxxx
        emit(0);
        fixup(m_subLabel[s], Fix::Absolute);
        countOne();
        m_p.dynamicInstructions += m_multiplier * 8;
    }

    void topUnit(bool lastUnit) {
        const uint32_t k = below(100);
        if (k < 50 || lastUnit) {
            if (chance(25))
                tapLoop();
            else
                loop(-1);
        } else if (k < 70) {
            for (uint32_t i = 0, n = 1 + below(3); i < n; ++i) aluMove(false);
        } else if (k < 78) {
            rep();
        } else if (k < 86) {
            modeChange(false);
        } else if (k < 93) {
            branchAround();
        } else {
            call();
        }
    }

    struct Fixup {
        size_t index;
        int label;
        Fix kind;
        TWord from;
    };

    std::mt19937_64 m_rng;
    LoopProgram m_p;
    Pointer m_ptr[8];
    std::vector<int64_t> m_labels;
    std::vector<Fixup> m_fixups;
    int m_subLabel[2] = {-1, -1};
    TWord m_countTable[16]{};
    TWord m_mTable[16]{};
    int m_mTableReg[16]{};
    bool m_sc = false;
    bool m_mayUseSc = false;
    bool m_srKnown = true;  // LF is known here (no ENDDO behind a branch before in this body)
    int m_loopDepth = 0;
    int m_prefReg = -1;           // the register the moves use more often for a while
    bool m_noPointer = false;     // the next moves address no memory through a register
    bool m_straight = false;      // the next instructions are of a straight loop (straightLoop)
    int m_lastM = -1;             // the register whose M the last mode change wrote
    bool m_preferModulo = false;  // mode changes make an M register modulo more often
    int m_modeReg = -1;           // the register of the next M change, when not -1
    int m_afterLoopAnchor = -1;   // the register the code after the loop puts back into its buffer
    uint64_t m_multiplier = 1;
};

inline LoopProgram makeLoopProgram(uint64_t seed) { return LoopProgramGenerator(seed).make(); }
}  // namespace dsp56k::test
