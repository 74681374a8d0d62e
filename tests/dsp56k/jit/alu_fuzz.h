#pragma once

// A fast differential rig for the data ALU: seeded programs made mostly of data-ALU
// instructions (with the random parallel moves their opcodes carry), edge-biased register and
// memory values, a variety of modes, run by the interpreter and the recompiler side by side.
// After every dispatch of the recompiled DSP the register blocks and counters are compared; X
// and Y memory and the peripheral accesses at the end of each program. One pair of DSPs and
// one recompiler serve many programs (writing the next program drops the compiled code), so that
// a million instructions run in a few seconds.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dsp56k/core/disassembler.h"
#include "dsp56k/jit/jit.h"
#include "dsp56k/jit/jit_emitter.h"
#include "dsp56k/jit/jit_ops.h"
#include "tests/dsp56k/interpreter/interp_harness.h"
#include "tests/dsp56k/interpreter/random_program.h"
#include "tests/dsp56k/jit/host_features.h"

namespace dsp56k::test {
// The data-ALU instructions (every form), the instructions the fuzzer draws from.
inline const std::vector<Instruction>& aluInstructions() {
    static const std::vector<Instruction> list = {
        Abs,       Adc,        Add_SD,       Add_xx,    Add_xxxx, Addl,   Addr,      And_SD,   And_xx,   And_xxxx,
        Andi,      Asl_D,      Asl_ii,       Asl_S1S2D, Asr_D,    Asr_ii, Asr_S1S2D, Clb,      Clr,      Cmp_S1S2,
        Cmp_xxS2,  Cmp_xxxxS2, Cmpm_S1S2,    Cmpu_S1S2, Dec,      Div,    Dmac,      Eor_SD,   Eor_xx,   Eor_xxxx,
        Inc,       Lsl_D,      Lsl_ii,       Lsl_SD,    Lsr_D,    Lsr_ii, Lsr_SD,    Mac_S1S2, Mac_Sn,   Maci,
        Mac_su,    Macr_S1S2,  Macr_Sn,      Macri,     Max,      Maxm,   Mpy_S1S2,  Mpy_Sn,   Mpy_su,   Mpyi,
        Mpyr_S1S2, Mpyr_Sn,    Mpyri,        Neg,       Nop,      Norm,   Normf,     Not,      Or_SD,    Or_xx,
        Or_xxxx,   Ori,        Rnd,          Rol,       Ror,      Sbc,    Sub_SD,    Sub_xx,   Sub_xxxx, Subl,
        Subr,      Tcc_S1D1,   Tcc_S1D1S2D2, Tcc_S2D2,  Tfr,      Tst,
    };
    return list;
}

// Words around 0, the limits and the sign boundaries; a quarter of the draws are random.
inline TWord aluEdgeWord(std::mt19937_64& rng) {
    static const TWord edges[] = {0x000000, 0x000001, 0xFFFFFF, 0x800000, 0x7FFFFF, 0x400000, 0xC00000, 0x3FFFFF,
                                  0x800001, 0x7FFFFE, 0x000100, 0xFFFF00, 0x200000, 0xE00000, 0x100000, 0x000080};
    const uint64_t r = rng();
    if ((r & 3) == 0) return static_cast<TWord>(r >> 8) & g_mask24;
    return edges[(r >> 2) & 15];
}

// An accumulator of edge parts: the extension, D1 and D0 (with rounding ties and their
// neighbours for D0).
inline int64_t aluEdgeAccumulator(std::mt19937_64& rng) {
    static const TWord ext[] = {0x00, 0xFF, 0x00, 0xFF, 0x7F, 0x80, 0x01, 0xFE};
    static const TWord low[] = {0x000000, 0x800000, 0x7FFFFF, 0x800001, 0xFFFFFF, 0x000001, 0x400000, 0xC00000};
    const uint64_t r = rng();
    const TWord a2 = (r & 7) == 7 ? static_cast<TWord>(r >> 40) & 0xFF : ext[(r >> 3) & 7];
    const TWord a1 = aluEdgeWord(rng);
    const TWord a0 = (r & 0x40) ? low[(r >> 7) & 7] : aluEdgeWord(rng);
    return makeAcc(a2, a1, a0);
}

struct AluFuzzVariant {
    const char* name;
    uint32_t sr;  // mode bits the program starts with
    uint32_t maxInstructionsPerBlock;
    bool hideBmi;
    bool withoutMode;
};

constexpr uint32_t g_fuzzS0 = 0x400, g_fuzzS1 = 0x800, g_fuzzSA = 0x20000, g_fuzzSM = 0x100000, g_fuzzRM = 0x200000;

inline const std::vector<AluFuzzVariant>& aluFuzzVariants() {
    static const std::vector<AluFuzzVariant> v = {
        {"plain", 0, 0, false, false},
        {"scaling down", g_fuzzS0, 0, false, false},
        {"scaling up", g_fuzzS1, 0, false, false},
        {"both scaling bits", g_fuzzS0 | g_fuzzS1, 0, false, false},
        {"rounding", g_fuzzRM, 0, false, false},
        {"saturation", g_fuzzSM, 0, false, false},
        {"saturation, scaling up, rounding", g_fuzzSM | g_fuzzS1 | g_fuzzRM, 0, false, false},
        {"saturation, scaling down", g_fuzzSM | g_fuzzS0, 0, false, false},
        {"sixteen-bit arithmetic", g_fuzzSA, 0, false, false},
        {"sixteen-bit arithmetic, saturation, scaling up", g_fuzzSA | g_fuzzSM | g_fuzzS1, 0, false, false},
        {"one instruction per block", 0, 1, false, false},
        {"one instruction per block, saturation, rounding", g_fuzzSM | g_fuzzRM, 1, false, false},
        {"one instruction per block, scaling down", g_fuzzS0, 1, false, false},
        {"without BMI", 0, 0, true, false},
        {"without BMI, saturation, scaling down", g_fuzzSM | g_fuzzS0, 0, true, false},
        {"without BMI, one instruction per block, scaling up", g_fuzzS1, 1, true, false},
        {"without a mode word", 0, 0, false, true},
        {"without a mode word, scaling down", g_fuzzS0, 0, false, true},
        {"without a mode word, scaling up, rounding", g_fuzzS1 | g_fuzzRM, 0, false, true},
        {"without a mode word, one instruction per block, both scaling bits", g_fuzzS0 | g_fuzzS1, 1, false, true},
        {"without a mode word, without BMI", g_fuzzS0, 0, true, true},
    };
    return v;
}

struct AluProgram {
    std::vector<TWord> words;  // from $100, STOP last
    int64_t a = 0, b = 0;
    uint64_t x = 0, y = 0;
    TWord r[8]{}, n[8]{};
    uint32_t srModes = 0;
    uint64_t seed = 0;
};

// Draws a program: data-ALU words (their free bits random, so parallel forms carry random
// moves), now and then REP #n DIV, all of them translated (words with a part the recompiler
// leaves to the interpreter are drawn again). A block without a mode word honours neither the
// sixteen-bit modes nor saturation: every word that writes SR's mode bytes (ORI to MR, a move
// into SR) is left out then. The draws are sequenced one by one, so that a seed makes the same
// program whichever compiler built the test.
inline AluProgram makeAluProgram(uint64_t seed, size_t instructions, const AluFuzzVariant& variant) {
    AluProgram p;
    p.seed = seed;
    p.srModes = variant.sr;
    std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull);
    static const OpcodeMatcher matcher;
    const auto& list = aluInstructions();
    size_t count = 0, attempts = 0;
    while (count < instructions && attempts++ < instructions * 1000) {
        const uint64_t r = rng();
        if ((r & 31) == 0) {
            // REP #n DIV S,D
            static const uint32_t counts[] = {0, 1, 2, 3, 4, 5, 12, 23, 24, 25, 26, 30, 47, 48, 100, 0xFFF};
            const uint32_t n = counts[(r >> 5) & 15];
            const TWord rep = 0x0600A0 | ((n & 0xFF) << 8) | (n >> 8);
            const OpcodeEntry& e = getOpcodeEntry(Div);
            const TWord div = (e.mask1 | (static_cast<TWord>(rng()) & ~(e.mask0 | e.mask1))) & g_mask24;
            if (!JitOps::isTranslatable(matcher, rep, div)) continue;
            p.words.push_back(rep);
            p.words.push_back(div);
            ++count;
            continue;
        }
        const Instruction inst = list[(r >> 8) % list.size()];
        const OpcodeEntry& e = getOpcodeEntry(inst);
        TWord op = (e.mask1 | (static_cast<TWord>(rng()) & ~(e.mask0 | e.mask1))) & g_mask24;
        Instruction first = InstructionNone, second = InstructionNone;
        if (!decodeForResolver(matcher, op, first, second)) continue;
        if (!isStraightLine(first) || !isStraightLine(second)) continue;
        if (variant.withoutMode) {
            uint64_t written = 0, read = 0;
            matcher.getRegistersForOpcode(written, read, op);
            if ((first == Andi || first == Ori) && (op & 3) == 0) continue;
            if (written & ((uint64_t(1) << RegMR) | (uint64_t(1) << RegEMR))) continue;
        }
        const uint64_t x = rng();
        TWord ext = (x & 1) ? static_cast<TWord>(x >> 8) & 0xFFF : aluEdgeWord(rng);
        if (!JitOps::isTranslatable(matcher, op, ext)) continue;
        p.words.push_back(op);
        if (matcher.getOpWordCount(op) == 2) p.words.push_back(ext);
        ++count;
    }
    p.words.push_back(0x000087);
    p.a = aluEdgeAccumulator(rng);
    p.b = aluEdgeAccumulator(rng);
    // low word first (the order the programs of the optimised build were drawn in)
    const TWord x0 = aluEdgeWord(rng), x1 = aluEdgeWord(rng);
    const TWord y0 = aluEdgeWord(rng), y1 = aluEdgeWord(rng);
    p.x = makeReg48(x1, x0);
    p.y = makeReg48(y1, y0);
    for (int i = 0; i < 8; ++i) {
        p.r[i] = static_cast<TWord>(rng()) & 0xFFF;
        p.n[i] = static_cast<TWord>(rng()) & 0x3F;
    }
    return p;
}

// Two DSPs and a recompiler, reused program after program.
class AluFuzzRig {
public:
    AluFuzzRig() {
        m_jit = std::make_unique<Jit>(m_rec.dsp);
        m_jit->settings().dynamicPeripheralAccess = 1;
        // a parallel move can load Mn with 0 from memory: the interpreter then walks Rn with
        // reverse carry, so the recompiler must emit that class too
        m_jit->settings().bitReverseAgu = 1;
        m_rec.dsp.setEngine(DSP::Engine::Recompiler);
        for (TWord i = 0; i < 0x2000; ++i) {
            const TWord v = (i * 0x9E3779u + (i >> 3) * 0x800001u) & g_mask24;
            m_ref.mem.set(MemArea_X, i, v);
            m_rec.mem.set(MemArea_X, i, v);
            m_ref.mem.set(MemArea_Y, i, v ^ 0x5A5A5A);
            m_rec.mem.set(MemArea_Y, i, v ^ 0x5A5A5A);
        }
    }

    Jit& jit() { return *m_jit; }
    uint64_t instructionsRun() const { return m_instructions; }

    // Runs one program in the variant; an empty string when both engines agree throughout.
    std::string run(const AluProgram& p, const AluFuzzVariant& v, bool listings = false) {
        JitSettings& s = m_jit->settings();
        s.maxInstructionsPerBlock = v.maxInstructionsPerBlock;
        s.compileWithoutMode = v.withoutMode;
        m_jit->setCaptureListings(listings);
        const HostFeaturesScope features(v.hideBmi);

        for (Bench* b : {&m_ref, &m_rec}) {
            // every program starts without a waiting interrupt (a stack error of the previous
            // program's last instruction may still be queued), with the counters kept
            b->dsp.resetSoft();
            TWord a = 0x100;
            for (TWord w : p.words) b->dsp.writePMemory(a++, w);
            for (TWord i = 0; i < 8; ++i) b->dsp.writePMemory(a++, 0x000087);
            DspRegs& r = b->dsp.regs;
            r.a = p.a;
            r.b = p.b;
            r.x = p.x;
            r.y = p.y;
            for (int i = 0; i < 8; ++i) {
                r.r[i] = p.r[i];
                r.n[i] = p.n[i];
                r.m[i] = 0xFFFFFF;
                r.moduloMask[i] = 0xFFFFFF;
                r.moduloSize[i] = 0;
            }
            r.omr = 0;
            r.la = r.lc = 0;
            r.sp = 0;
            r.sc = 0;
            b->dsp.setSR(0x000300 | p.srModes);
            b->dsp.setPC(0x100);
            b->px.log.clear();
            b->py.log.clear();
            b->px.values.clear();
            b->py.values.clear();
        }
        m_jit->setDspMode();

        const TWord stop = static_cast<TWord>(0x100 + p.words.size() - 1);
        const uint64_t startInstructions = m_rec.dsp.instructions;
        for (uint32_t dispatch = 0; dispatch < p.words.size() * 4 + 16; ++dispatch) {
            if (m_rec.dsp.regs.pc == stop) break;
            const DspRegs before = m_rec.dsp.regs;
            const TWord pc = before.pc;
            m_rec.dsp.exec();
            uint32_t guard = 0;
            while (m_ref.dsp.instructions < m_rec.dsp.instructions && guard++ < 1000000) m_ref.dsp.interpretOne();
            guard = 0;
            while (m_rec.dsp.instructions < m_ref.dsp.instructions && guard++ < 1000000) m_rec.dsp.exec();
            const std::string d = registerDifferences();
            if (!d.empty()) return report(p, v, pc, before, d);
        }
        m_instructions += m_rec.dsp.instructions - startInstructions;
        if (m_rec.dsp.regs.pc != stop) return report(p, v, m_rec.dsp.regs.pc, m_rec.dsp.regs, "  STOP not reached\n");
        const std::string d = memoryDifferences();
        if (!d.empty()) return report(p, v, stop, m_rec.dsp.regs, d);
        if (m_jit->failed()) return report(p, v, m_jit->lastFailurePc(), m_rec.dsp.regs, m_jit->lastFailure());
        return {};
    }

private:
    std::string registerDifferences() {
        DSP& a = m_ref.dsp;
        DSP& b = m_rec.dsp;
        a.flushLazyCcr();
        b.flushLazyCcr();
        const DspRegs& r = a.regs;
        const DspRegs& j = b.regs;
        std::stringstream s;
        auto cmp = [&](const char* name, uint64_t x, uint64_t y) {
            if (x != y)
                s << "  " << name << ": interpreter " << std::hex << x << ", recompiler " << y << std::dec << "\n";
        };
        cmp("X", r.x, j.x);
        cmp("Y", r.y, j.y);
        cmp("A", static_cast<uint64_t>(r.a), static_cast<uint64_t>(j.a));
        cmp("B", static_cast<uint64_t>(r.b), static_cast<uint64_t>(j.b));
        for (int i = 0; i < 8; ++i) {
            cmp(("R" + std::to_string(i)).c_str(), r.r[i], j.r[i]);
            cmp(("N" + std::to_string(i)).c_str(), r.n[i], j.n[i]);
        }
        cmp("SR", r.sr, j.sr);
        cmp("OMR", r.omr, j.omr);
        cmp("PC", r.pc, j.pc);
        cmp("LC", r.lc, j.lc);
        cmp("SP", r.sp, j.sp);
        cmp("instructions", a.instructions, b.instructions);
        cmp("cycles", a.cycles, b.cycles);
        if (j.a & 0xFF) s << "  recompiled A has bits 7-0 set\n";
        if (j.b & 0xFF) s << "  recompiled B has bits 7-0 set\n";
        if ((j.x | j.y) >> 48) s << "  recompiled X or Y above 48 bits\n";
        return s.str();
    }

    std::string memoryDifferences() {
        std::stringstream s;
        for (EMemArea area : {MemArea_X, MemArea_Y}) {
            const TWord* p = m_ref.dsp.memory.base(area);
            const TWord* q = m_rec.dsp.memory.base(area);
            if (std::memcmp(p, q, sizeof(TWord) * m_ref.dsp.memory.size(area)) == 0) continue;
            for (TWord i = 0; i < m_ref.dsp.memory.size(area); ++i)
                if (p[i] != q[i]) {
                    s << "  "
                      << "PXY"[area] << ":" << std::hex << i << ": interpreter " << p[i] << ", recompiler " << q[i]
                      << std::dec << "\n";
                    break;
                }
        }
        if (m_ref.px.log.size() != m_rec.px.log.size() || m_ref.py.log.size() != m_rec.py.log.size())
            s << "  peripheral accesses differ\n";
        return s.str();
    }

    std::string report(const AluProgram& p, const AluFuzzVariant& v, TWord pc, const DspRegs& before,
                       const std::string& what) {
        std::stringstream s;
        s << "seed " << p.seed << " (" << v.name << "), after the dispatch at P:" << std::hex << pc << std::dec << "\n"
          << what << "  registers before: A=" << std::hex << before.a << " B=" << before.b << " X=" << before.x
          << " Y=" << before.y << " SR=" << before.sr << " OMR=" << before.omr << "\n  ";
        for (int i = 0; i < 8; ++i) s << " R" << i << "=" << before.r[i] << " N" << i << "=" << before.n[i];
        s << "\n  ";
        for (int i = 0; i < 8; ++i) s << " M" << i << "=" << before.m[i];
        s << std::dec << "\n";
        Disassembler d(m_ref.dsp.getOpcodeMatcher());
        const TWord end = static_cast<TWord>(0x100 + p.words.size());
        for (TWord a = pc; a < end && a < pc + 24;) {
            std::string text;
            TWord op, ext;
            m_ref.dsp.memory.getOpcode(a, op, ext);
            const uint32_t n = d.disassemble(text, op, ext, a);
            char line[64];
            std::snprintf(line, sizeof(line), "  P:%06x  %06x  ", a, op);
            s << line << text << "\n";
            a += n ? n : 1;
        }
        m_jit->forEachBlock([&](JitDspMode mode, const JitBlockRuntimeData& b) {
            if (b.info.pc == pc && !b.hostListing.empty())
                s << "host code (mode " << std::hex << mode << std::dec << "):\n" << b.hostListing;
        });
        return s.str();
    }

    Bench m_ref;
    Bench m_rec;
    std::unique_ptr<Jit> m_jit;
    uint64_t m_instructions = 0;
};
}  // namespace dsp56k::test
