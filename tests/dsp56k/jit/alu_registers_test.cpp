// Data-ALU blocks that use more registers than the register cache has host registers: all
// eight address registers (through XY moves and Tcc), X0, X1, Y0, Y1, A, B and SR in one
// block, so that values are parked in XMM registers and brought back; and whole X and Y read
// after one of their words was written in the same block.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dsp56k/jit/host_features.h"
#include "tests/dsp56k/jit/jit_harness.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace jit_alu_registers {
// An XY move reading X:(Rx)+ into X0/X1 and Y:(Ry)+ into Y0/Y1 (Rx = R0-R3, Ry = R4-R7),
// with the ALU byte alu.
constexpr TWord xyRead(TWord rx, TWord ry, TWord xReg, TWord yReg, TWord alu) {
    return 0xF09800 | (xReg << 18) | (yReg << 16) | ((ry & 3) << 13) | (rx << 8) | alu;
}

// clang-format off
const std::vector<TWord> g_manyRegisters = {
    0x200021,                          // tfr x,a: X whole in the cache
    xyRead(0, 4, 0, 0, 0xD2),          // mac x0,y0,a   x:(r0)+,x0 y:(r4)+,y0
    0x200028,                          // add x,b: X with the new X0
    xyRead(1, 5, 1, 1, 0x38),          // add y,b       x:(r1)+,x1 y:(r5)+,y1
    xyRead(2, 6, 0, 1, 0x83 | 0x70),   // macr y1,x1,a  x:(r2)+,x0 y:(r6)+,y1
    xyRead(3, 7, 1, 0, 0x10),          // add b,a       x:(r3)+,x1 y:(r7)+,y0
    0x030142,                          // tcc x0,a r1,r2
    0x037357,                          // tgt y0,a r3,r7
    0x200031,                          // adc y,a
    0x200029,                          // tfr x,b
    xyRead(0, 4, 1, 1, 0x2A),          // asr b         x:(r0)+,x1 y:(r4)+,y1
    0x20003D,                          // sbc y,b
    0x200011,                          // rnd a
    0x200019,                          // rnd b
    xyRead(1, 6, 0, 0, 0xC6),          // mac -x0,y1,a  x:(r1)+,x0 y:(r6)+,y0
    0x200013,                          // clr a
    0x200010,                          // add b,a
};
// clang-format on

struct Variant {
    const char* name;
    uint32_t maxInstructionsPerBlock;
    bool hideBmi;
    bool withoutMode;
    uint32_t sr;
};

TEST(JitAluRegisters, ABlockOfFifteenRegistersParksAndMatchesTheInterpreter) {
    QuietLog quiet;
    const Variant variants[] = {
        {"one block", 0, false, false, 0x300},
        {"one block, saturation, rounding", 0, false, false, 0x300 | SR_SM | SR_RM},
        {"one block, without BMI, scaling down", 0, true, false, 0x300 | SR_S0},
        {"one block, without a mode word", 0, false, true, 0x300 | SR_S1},
        {"one instruction per block", 1, false, false, 0x300},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const HostFeaturesScope features(v.hideBmi);
        JitHarness h([&](JitSettings& s) {
            s.maxInstructionsPerBlock = v.maxInstructionsPerBlock;
            s.compileWithoutMode = v.withoutMode;
        });
        std::vector<TWord> words = g_manyRegisters;
        words.push_back(0x000087);
        h.program(0x100, words);
        h.both([&](Bench& b) {
            DspRegs& r = b.dsp.regs;
            r.x = makeReg48(0x123456, 0x654321);
            r.y = makeReg48(0x7FFFFF, 0x800000);
            r.a = makeAcc(0, 0x400000, 0x800000);
            r.b = makeAcc(0xFF, 0xC00000, 0x000001);
            for (TWord i = 0; i < 8; ++i) r.r[i] = 0x10 * i;
            for (TWord i = 0; i < 0x100; ++i) {
                b.mem.set(MemArea_X, i, (i * 0x9E3779u) & 0xFFFFFF);
                b.mem.set(MemArea_Y, i, (i * 0x7F4A7Cu) & 0xFFFFFF);
            }
            b.dsp.setSR(v.sr);
        });
        h.modeChanged();
        h.setPC(0x100);
        const bool ran = h.runTo(static_cast<TWord>(0x100 + words.size() - 1), 64);
        ASSERT_TRUE(ran);
        EXPECT_FALSE(h.jit().failed()) << h.jit().lastFailure();
        if (v.maxInstructionsPerBlock == 0) {
            // the block parked at least one register in an XMM register
            const std::string listing = h.hostListing(0x100);
            EXPECT_NE(listing.find("movq xmm2"), std::string::npos) << listing;
        }
    }
}

}  // namespace jit_alu_registers
