// The code-generation substrate through small programs and hand-built blocks: the register
// cache with its XMM parking and the X/Y word slots, the lazy condition codes, the sixteen
// conditions, NORM's paths and the limited accumulator transfers.

#include <gtest/gtest.h>

#include "dsp56k/core/logging.h"
#include "dsp56k/jit/host_abi.h"
#include "tests/dsp56k/jit/jit_harness.h"
#include "tests/dsp56k/jit/move_encodings.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace {
using enc::moveReg;
// 5-bit register codes of the register-to-register move "(...) S,D" ($2000xx with no ALU part)
constexpr uint32_t codeR(uint32_t i) { return 16 + i; }
constexpr uint32_t codeN(uint32_t i) { return 24 + i; }

constexpr TWord g_stopWord = 0x000087;

}  // namespace

TEST(JitRegisterCache, SixteenAddressRegistersInOneBlockParkAndComeBack) {
    QuietLog quiet;
    JitHarness h;
    std::vector<TWord> p;
    // every R and N register is read and written: more than the nine host registers
    for (uint32_t i = 0; i < 8; ++i) p.push_back(moveReg(codeR(i), codeN((i + 3) & 7)));
    for (uint32_t i = 0; i < 8; ++i) p.push_back(moveReg(codeN(i), codeR((i + 5) & 7)));
    for (uint32_t i = 0; i < 8; ++i) p.push_back(moveReg(codeR(i), codeN(i)));
    p.push_back(g_stopWord);
    h.program(0x100, p);
    h.both([](Bench& b) {
        for (uint32_t i = 0; i < 8; ++i) {
            b.dsp.regs.r[i] = 0x100 + i;
            b.dsp.regs.n[i] = 0x200 + i;
        }
    });
    h.setPC(0x100);
    ASSERT_TRUE(h.step());
    const JitBlockRuntimeData* b = h.jit().currentChain()->blockAt(0x100);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->info.instructions, 25u);
    EXPECT_NE(b->hostListing.find("movq xmm"), std::string::npos) << "no register was parked\n" << b->hostListing;
}

TEST(JitRegisterCache, WritingAWordDropsTheStaleCopyOfTheWholeRegister) {
    HandBuiltBlock t;
    DspRegs& regs = t.bench.dsp.regs;
    regs.x = makeReg48(0x111111, 0x222222);
    DspRegisterCache& cache = t.block.regs();
    auto& a = t.block.asm_();
    // X whole is cached, then X0 is written and stored
    { DspValue whole(t.block, slot::X, true, false); }
    cache.write(slot::X0, DspValue(t.block, 0x333333, DspValue::Immediate24));
    cache.release(slot::X0);
    EXPECT_FALSE(cache.isCached(slot::X));
    // a read of X afterwards sees the new X0; it lands in A for the check
    {
        DspValue x(t.block, slot::R0, false, true);
        ScratchReg s(t.block);
        cache.pair(false).read(s.r64());
        DspValue acc(t.block, slot::A, false, true);
        a.mov(acc.r64(), s.r64());
    }
    t.run();
    EXPECT_EQ(regs.x, makeReg48(0x111111, 0x333333));
    EXPECT_EQ(static_cast<uint64_t>(regs.a), makeReg48(0x111111, 0x333333));
}

TEST(JitRegisterCache, XWordWrittenInABlockIsSeenByAWholeRead) {
    QuietLog quiet;
    JitHarness h;
    // add x,a; move #$12,x0; add x,b; move #$34,x1; add x,a; add y,b (Y untouched); stop
    h.program(0x100, {0x200020, 0x241200, 0x200028, 0x253400, 0x200020, 0x200038, g_stopWord});
    h.both([](Bench& b) {
        b.dsp.regs.x = makeReg48(0x456789, 0xABCDEF);
        b.dsp.regs.y = makeReg48(0x000100, 0x000200);
    });
    h.setPC(0x100);
    ASSERT_TRUE(h.runTo(0x106, 4));
    EXPECT_EQ(h.jit().currentChain()->blockAt(0x100)->info.words, 7u);
    EXPECT_EQ(h.recompiled().dsp.regs.x, makeReg48(0x340000, 0x120000));
}

TEST(JitConditions, EveryConditionOnEveryCcrCombination) {
    QuietLog quiet;
    JitHarness h;
    // Tcc X0,A at $100 + 2 * cc, each followed by a stop
    for (uint32_t cc = 0; cc < 16; ++cc) h.program(0x100 + 2 * cc, {0x020040 | (cc << 12), g_stopWord});
    for (uint32_t ccr = 0; ccr < 128; ++ccr) {
        for (uint32_t cc = 0; cc < 16; ++cc) {
            h.both([&](Bench& b) {
                b.dsp.setSR(0x000300 | ccr);
                b.dsp.regs.a = 0;
                b.dsp.regs.x = makeReg48(0, 0x123456);
            });
            h.setPC(0x100 + 2 * cc);
            ASSERT_TRUE(h.step()) << "cc " << cc << ", ccr " << ccr;
            const bool taken = h.recompiled().dsp.regs.a != 0;
            EXPECT_EQ(taken, evalConditionSr(0x300 | ccr, cc)) << "cc " << cc << ", ccr " << ccr;
        }
    }
}

TEST(JitLazyCcr, PendingBitsAreExactWhenSrIsRead) {
    QuietLog quiet;
    // results whose Z, N, U and E differ, each followed by a read of SR into X0
    const TWord movecSrToX0 = 0x0444B9;  // MOVE(C) SR,X0
    struct Case {
        const char* name;
        std::vector<TWord> words;
        int64_t a;
    };
    const Case cases[] = {
        {"add, then read", {0x200040, movecSrToX0}, makeAcc(0, 0x400000, 0)},
        {"add then add: the first result's bits are dropped",
         {0x200040, 0x200040, movecSrToX0},
         makeAcc(0xFF, 0xC00000, 0)},
        {"tst of zero", {0x200003, movecSrToX0}, 0},
        {"cmp leaves A alone", {0x200045, movecSrToX0}, makeAcc(0, 0x000001, 0)},
        {"tst, then a NORM that does not shift", {0x200003, 0x01D815, movecSrToX0}, makeAcc(0xFF, 0x800000, 0)},
        {"tst, then a NORM that shifts left", {0x200003, 0x01D815, movecSrToX0}, makeAcc(0, 0x200000, 0)},
        {"tst, then a NORM that shifts right", {0x200003, 0x01D815, movecSrToX0}, makeAcc(0x01, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JitHarness h;
        std::vector<TWord> w = c.words;
        w.push_back(g_stopWord);
        h.program(0x100, w);
        h.both([&](Bench& b) {
            b.dsp.regs.a = c.a;
            b.dsp.regs.x = makeReg48(0, 0x400000);
        });
        h.setPC(0x100);
        ASSERT_TRUE(h.runTo(static_cast<TWord>(0x100 + w.size() - 1), 10));
    }
}

TEST(JitTransfers, AccumulatorsMovedOutAreScaledAndLimited) {
    QuietLog quiet;
    // move a,x0 ; move b,y1 (register moves of the limited 24-bit word), in every scaling mode
    const int64_t values[] = {makeAcc(0, 0x7FFFFF, 0xFFFFFF),    makeAcc(0x01, 0, 0),
                              makeAcc(0xFF, 0x800000, 0),        makeAcc(0, 0x400000, 0),
                              makeAcc(0x7F, 0xFFFFFF, 0xFFFFFF), makeAcc(0x80, 0, 0),
                              makeAcc(0xFF, 0xBFFFFF, 0x800000), makeAcc(0, 0x3FFFFF, 0xFFFFFF)};
    for (uint32_t scaling : {0u, 0x400u, 0x800u}) {
        JitHarness h;
        h.program(0x100, {moveReg(14, 4), moveReg(15, 7), g_stopWord});
        for (int64_t a : values) {
            for (int64_t b : values) {
                h.both([&](Bench& bench) {
                    bench.dsp.setSR(0x000300 | scaling);
                    bench.dsp.regs.a = a;
                    bench.dsp.regs.b = b;
                });
                h.modeChanged();
                h.setPC(0x100);
                ASSERT_TRUE(h.step()) << "scaling " << scaling;
            }
        }
    }
}
