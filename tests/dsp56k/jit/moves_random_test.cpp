// Random move-heavy programs against the interpreter: the data moves (every parallel form with a
// random ALU part, displacement, L:, XY), MOVE(C), MOVE(M), MOVEP, LRA, the bit operations and
// the bit fields, with the address registers in each of the four address classes (linear,
// modulo, multiple wrap-around, reverse carry), some of them pointing at the peripherals, in the
// arithmetic modes, with memory writes through calls and one instruction per block.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "dsp56k/core/logging.h"
#include "tests/dsp56k/jit/env_numbers.h"
#include "tests/dsp56k/jit/host_features.h"
#include "tests/dsp56k/jit/jit_programs.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace jit_moves_random {
// The instructions the programs are made of; a third of the draws take a parallel form (most of
// their random ALU parts have no translator yet, so that they would be rare).
const Instruction g_moveRows[] = {
    Move_xx,       Mover,         Move_ea,     Movex_ea,    Movex_aa,   Movey_ea,  Movey_aa,     Movex_Rnxxxx,
    Movex_Rnxxx,   Movey_Rnxxxx,  Movey_Rnxxx, Movexr_ea,   Movexr_A,   Moveyr_ea, Moveyr_A,     Movel_ea,
    Movel_aa,      Movexy,        Movec_ea,    Movec_aa,    Movec_S1D2, Movec_xx,  Movem_ea,     Movem_aa,
    Movep_ppea,    Movep_Xqqea,   Movep_Yqqea, Movep_ppP,   Movep_qqP,  Movep_Spp, Movep_SXqq,   Movep_SYqq,
    Lra_Rn,        Lra_xxxx,      Bchg_ea,     Bchg_aa,     Bchg_pp,    Bchg_qq,   Bchg_D,       Bclr_ea,
    Bclr_aa,       Bclr_pp,       Bclr_qq,     Bclr_D,      Bset_ea,    Bset_aa,   Bset_pp,      Bset_qq,
    Bset_D,        Btst_ea,       Btst_aa,     Btst_pp,     Btst_qq,    Btst_D,    Extract_S1S2, Extract_CoS2,
    Extractu_S1S2, Extractu_CoS2, Insert_S1S2, Insert_CoS2, Merge,
};
const Instruction g_parallelRows[] = {Move_xx,   Mover,    Move_ea,   Movex_ea, Movex_aa, Movey_ea, Movey_aa,
                                      Movexr_ea, Movexr_A, Moveyr_ea, Moveyr_A, Movel_ea, Movel_aa, Movexy};

// Register codes whose writes would leave the straight line or the stack in a state whose
// handling is not a move's (SR with its mode and loop bits, SP, SSH, LA, LC, OMR): the program
// keeps away from them, so that a difference is one of the moves.
bool writesControlState(Instruction first, Instruction second, TWord op) {
    uint64_t written = 0;
    for (Instruction i : {first, second}) {
        uint64_t w = 0, r = 0;
        if (i != InstructionNone) OpcodeMatcher::getRegisters(w, r, i, op);
        written |= w;
    }
    for (RegisterId r : {RegMR, RegSP, RegSSH, RegSSL, RegLA, RegLC, RegEOM, RegCOM, RegSC})
        if (written & (uint64_t(1) << r)) return true;
    return false;
}

RandomProgram makeMoveProgram(uint64_t seed, size_t instructions) {
    RandomProgram p;
    p.seed = seed;
    std::mt19937_64 rng(seed * 0xD1B54A32D192ED03ull + 7);
    fillRandomProgram(
        p, rng, instructions,
        [](std::mt19937_64& g) {
            const bool parallel = g() % 3 == 0;
            const Instruction inst =
                parallel ? g_parallelRows[g() % std::size(g_parallelRows)] : g_moveRows[g() % std::size(g_moveRows)];
            const OpcodeEntry& e = g_opcodes[inst];
            TWord op = (e.mask1 | (static_cast<TWord>(g()) & ~(e.mask0 | e.mask1))) & g_mask24;
            // half of the parallel forms without an ALU part
            if (hasField(inst, Field_ParallelAlu) && (g() & 1)) op &= ~0xFFu;
            return op;
        },
        [](std::mt19937_64& g) {
            // small addresses, the peripheral range or anything
            const uint64_t r = g();
            const TWord ext = static_cast<TWord>(r >> 8) & g_mask24;
            if ((r & 3) == 0) return ext & 0xFFF;
            if ((r & 3) == 1) return 0xFFFF80 | (ext & 0x7F);
            return ext;
        },
        [](Instruction first, Instruction second, TWord op) { return !writesControlState(first, second, op); });
    return p;
}

struct AddressClass {
    const char* name;
    TWord (*modifier)(std::mt19937_64& rng);
};

const AddressClass g_classes[] = {
    {"linear", [](std::mt19937_64&) -> TWord { return 0xFFFFFF; }},
    {"modulo", [](std::mt19937_64& rng) -> TWord { return static_cast<TWord>(1 + rng() % 0x3F); }},
    {"multiple wrap-around", [](std::mt19937_64& rng) -> TWord { return 0x8000 | ((2u << (rng() % 6)) - 1); }},
    {"reverse carry", [](std::mt19937_64&) -> TWord { return 0x000000; }},
};

struct Variant {
    const char* name;
    uint32_t sr;
    uint32_t maxInstructions;
    bool memoryWriteCalls;
    bool hideBmi;
};

const Variant g_variants[] = {
    {"long blocks", 0, 0, false, false},
    {"one instruction per block", 0, 1, false, false},
    {"scaling down", SR_S0, 0, false, false},
    {"scaling up", SR_S1, 0, false, false},
    {"sixteen-bit arithmetic", SR_SA, 0, false, false},
    {"memory writes through calls", 0, 0, true, false},
    {"without BMI", 0, 0, false, true},
};

// The program of a seed, with every modifier register in one address class (seed bit 1 puts
// half of the address registers at the peripherals) and the stack half full.
bool runMoveProgram(const Variant& v, const AddressClass& c, uint64_t seed, uint32_t blockLimit = 0) {
    const RandomProgram p = makeMoveProgram(seed, 160);
    JitHarness h([&](JitSettings& s) {
        s.maxInstructionsPerBlock = blockLimit ? blockLimit : v.maxInstructions;
        s.jitmemOption = v.memoryWriteCalls;
    });
    setUpProgram(h, p, seed & 1);
    std::mt19937_64 rng(seed ^ 0xA5A5A5A5ull);
    TWord m[8];
    for (TWord& x : m) x = c.modifier(rng);
    const bool periph = (seed & 2) != 0;
    h.both([&](Bench& b) {
        b.dsp.setSR(0x000300 | v.sr);
        for (uint32_t i = 0; i < 8; ++i) {
            b.dsp.regFile.set_m(i, m[i]);
            if (periph && (i & 1)) b.dsp.regs.r[i] = 0xFFFF80 | (b.dsp.regs.r[i] & 0x7F);
        }
        b.dsp.regs.sp = 8;
        b.dsp.regs.sc = 8;
        for (uint32_t i = 0; i < 16; ++i) b.dsp.regs.ss[i] = makeReg48(0x100 + i, 0x300 + i);
        for (TWord a = 0xFFFF80; a < 0x1000000; ++a) {
            b.px.values[a] = (a * 0x31337u) & g_mask24;
            b.py.values[a] = (a * 0x7331u + 5) & g_mask24;
        }
    });
    h.modeChanged();
    const bool ok = runProgram(h, p);
    EXPECT_FALSE(h.jit().failed()) << h.jit().lastFailure();
    return ok;
}

TEST(JitMovesRandom, MatchTheInterpreterInEveryAddressClass) {
    QuietLog quiet;
    const uint64_t seeds = seedCount(3);
    for (const Variant& v : g_variants) {
        const HostFeaturesScope features(v.hideBmi);
        for (const AddressClass& c : g_classes) {
            for (uint64_t seed = 1; seed <= seeds; ++seed) {
                SCOPED_TRACE(std::string(v.name) + ", " + c.name + ", seed " + std::to_string(seed));
                if (!runMoveProgram(v, c, seed)) break;
            }
        }
    }
}

TEST(JitMovesRandom, DISABLED_Listing) {
    static const OpcodeMatcher matcher;
    Disassembler d(matcher);
    const RandomProgram p = makeMoveProgram(1, 160);
    for (size_t i = 0; i < p.words.size();) {
        std::string text;
        const uint32_t n = d.disassemble(text, p.words[i], i + 1 < p.words.size() ? p.words[i + 1] : 0, 0x100 + i);
        printf("%06x %s\n", p.words[i], text.c_str());
        i += n ? n : 1;
    }
}

// By hand: VQ4K_JITDEBUG="<variant> <class> <seed> [<block limit>]" runs one program.
TEST(JitMovesRandom, DISABLED_OneProgram) {
    const char* e = std::getenv("VQ4K_JITDEBUG");
    if (!e) GTEST_SKIP();
    unsigned variant = 0, cls = 0, limit = 0;
    unsigned long long seed = 1;
    std::sscanf(e, "%u %u %llu %u", &variant, &cls, &seed, &limit);
    const HostFeaturesScope features(g_variants[variant].hideBmi);
    EXPECT_TRUE(runMoveProgram(g_variants[variant], g_classes[cls], seed, limit));
}

}  // namespace jit_moves_random
