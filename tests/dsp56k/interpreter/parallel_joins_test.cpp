// The joins compiled as one function (the multiply group and CLR beside XY moves, and the
// multiplies without a move) give what the generic join of the same two handlers gives, for
// every ALU byte they cover, every XY form and the address, arithmetic and saturation modes.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "dsp56k/core/decoder.h"
#include "dsp56k/interpreter/handler_table.h"
#include "tests/dsp56k/interpreter/interp_harness.h"

namespace dsp56k::test {
namespace {
struct State {
    DspRegs regs;
    uint32_t sr;
    std::vector<TWord> x, y;
    bool operator==(const State& o) const {
        return std::memcmp(&regs.x, &o.regs.x, offsetof(DspRegs, sr) - offsetof(DspRegs, x)) == 0 && sr == o.sr &&
               regs.pc == o.regs.pc && x == o.x && y == o.y;
    }
};

constexpr TWord g_words = 0x200;

// X or Y's first words before a run: word a is (a * step + offset), 24 bits.
std::vector<TWord> pattern(TWord step, TWord offset) {
    std::vector<TWord> v(g_words);
    for (TWord a = 0; a < g_words; ++a) v[a] = (a * step + offset) & g_mask24;
    return v;
}

// Runs op at $40 from the given registers, through the slot the resolver makes or, with
// generic, through op_Parallel (or the ALU handler alone) built from the handler table.
State runOnce(Bench& b, TWord op, const DspRegs& start, uint32_t sr, bool generic) {
    b.program(0x40, {op, 0});
    b.dsp.invalidateOpcodeCacheEntry(0x40);
    b.dsp.regs = start;
    b.dsp.setSR(sr);
    // The same words before every run, copied in whole (the test makes hundreds of thousands of
    // runs, in unoptimised builds too).
    static const std::vector<TWord> startX = pattern(0x9E3779u, 0x1234), startY = pattern(0x7F4A7Cu, 0x4321);
    std::memcpy(b.mem.base(MemArea_X), startX.data(), g_words * sizeof(TWord));
    std::memcpy(b.mem.base(MemArea_Y), startY.data(), g_words * sizeof(TWord));
    if (generic) {
        const OpcodeMatcher& m = b.dsp.opcodeMatcher;
        const OpcodeEntry* move = m.findParallelMoveOpcodeInfo(op);
        const OpcodeEntry* alu = m.findParallelAluOpcodeInfo(op);
        DSP::OpcodeSlot& slot = b.dsp.opcodeSlot(0x40);
        slot.alu = lookupHandler(alu->instruction, op);
        if (move->instruction == Move) {
            slot.handler = slot.alu;
        } else {
            slot.move = lookupHandler(move->instruction, op);
            slot.handler = &op_Parallel;
        }
    }
    b.dsp.regs.pc = 0x40;
    b.step();
    const TWord* x = b.mem.base(MemArea_X);
    const TWord* y = b.mem.base(MemArea_Y);
    return State{b.dsp.regs, b.dsp.getSR(), std::vector<TWord>(x, x + g_words), std::vector<TWord>(y, y + g_words)};
}

// ALU bytes of MPY, MPYR, MAC, MACR (1QQQdkRA) and CLR (0000d011).
std::vector<TWord> aluBytes() {
    std::vector<TWord> v;
    for (TWord b = 0x80; b < 0x100; ++b) v.push_back(b);
    v.push_back(0x13);
    v.push_back(0x1B);
    return v;
}
}  // namespace

TEST(ParallelJoins, EveryJoinGivesTheGenericResult) {
    Bench viaSlotBench, viaGenericBench;
    std::mt19937 rng(99);
    const OpcodeMatcher matcher;
    uint32_t joined = 0;
    for (TWord alu : aluBytes()) {
        // the XY forms: W, w, ee, ff, and a random choice of address registers and updates
        for (TWord form = 0; form < 64; ++form) {
            const TWord W = form & 1, w = (form >> 1) & 1, ee = (form >> 2) & 3, ff = (form >> 4) & 3;
            const TWord rrr = rng() % 8, rr = rng() % 4, mmX = rng() % 4, mmY = rng() % 4;
            const TWord op = 0x800000 | (w << 22) | (mmY << 20) | (ee << 18) | (ff << 16) | (W << 15) | (rr << 13) |
                             (mmX << 11) | (rrr << 8) | alu;
            const OpcodeEntry* move = matcher.findParallelMoveOpcodeInfo(op);
            ASSERT_NE(move, nullptr);
            ASSERT_EQ(move->instruction, Movexy);
            for (int mode = 0; mode < 4; ++mode) {
                DspRegs start{};
                start.x = (uint64_t(rng() & g_mask24) << 24) | (rng() & g_mask24);
                start.y = (uint64_t(rng() & g_mask24) << 24) | (rng() & g_mask24);
                start.a = static_cast<int64_t>((uint64_t(rng()) << 32 | rng()) & ~0xFFull);
                start.b = static_cast<int64_t>((uint64_t(rng()) << 32 | rng()) & ~0xFFull);
                for (int i = 0; i < 8; ++i) {
                    start.r[i] = rng() % g_words;
                    start.n[i] = rng() % 16;
                    // mode 1: modulo buffers for the address registers
                    start.m[i] = mode == 1 ? 0x3F : 0xFFFFFF;
                    start.moduloMask[i] = mode == 1 ? 0x3F : 0xFFFFFF;
                    start.moduloSize[i] = mode == 1 ? 0x40 : 0;
                }
                // mode 2: sixteen-bit arithmetic, mode 3: saturation and scaling down
                const uint32_t sr = 0x000300 | (mode == 2 ? uint32_t(SR_SA) : 0u) |
                                    (mode == 3 ? uint32_t(SR_SM | SR_S0) : 0u) | (rng() & 0xFF);
                const State viaSlot = runOnce(viaSlotBench, op, start, sr, false);
                const State viaGeneric = runOnce(viaGenericBench, op, start, sr, true);
                ASSERT_TRUE(viaSlot == viaGeneric) << std::hex << "op " << op << " mode " << mode;
            }
            ++joined;
        }
        // the multiplies and CLR without a data move ($200000 | ALU byte)
        const TWord alone = 0x200000 | alu;
        DspRegs start{};
        start.x = 0x123456789ABCull;
        start.y = 0xFEDCBA987654ull;
        start.a = int64_t(0x00400000ull << 32);
        for (uint32_t sr : {0x000300u, 0x100300u}) {
            ASSERT_TRUE(runOnce(viaSlotBench, alone, start, sr, false) ==
                        runOnce(viaGenericBench, alone, start, sr, true))
                << std::hex << alone;
        }
    }
    EXPECT_EQ(joined, aluBytes().size() * 64);
}

// The resolver takes the joins where they exist, and op_Parallel for moves that touch A or B.
TEST(ParallelJoins, TheResolverChoosesTheJoins) {
    Bench b;
    const TWord macLoads = 0xF098D2;  // mac x0,y0,a x:(r0)+,x0 y:(r4)+,y0
    const TWord macIntoA = 0xF898D2;  // mac x0,y0,a x:(r0)+,a y:(r4)+,y0 (the move writes A)
    b.program(0x40, {macLoads, macIntoA});
    b.dsp.regs.pc = 0x40;
    b.step();
    b.step();
    EXPECT_NE(b.dsp.opcodeSlot(0x40).handler, &op_Parallel);
    EXPECT_NE(b.dsp.opcodeSlot(0x40).handler, &op_ParallelPlain);
    EXPECT_EQ(b.dsp.opcodeSlot(0x41).handler, &op_Parallel);
}
}  // namespace dsp56k::test
