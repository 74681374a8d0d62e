// REP with a count that the recompiler does not unroll (an immediate above four, or a register
// count): the first execution, then a host loop that keeps the instruction's registers in host
// registers from pass to pass. Every form and count runs as in the interpreter, on registers,
// memory and counters, including an instruction that reads LC (the remaining count) on each
// pass and counts of 0 and 1 (one execution, as in the core). The register-to-memory moves,
// which store the source the first copy read (and limited) in every later copy, run at every
// count shape: unrolled, looping, and register counts that end after each copy.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/dsp56k/jit/jit_harness.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace jit_rep_loop {
constexpr TWord g_stop = 0x000087;

struct Body {
    const char* name;
    TWord word;
};
// (words from the a56 assembler)
const Body g_bodies[] = {
    {"MAC Y0,X0,A X:(R0)+,X0 Y:(R4)+,Y0", 0xF098D2},
    {"MACR Y1,X1,B X:(R0)+N0,X1 Y:(R4)-,Y1", 0xE588FB},
    {"ADD X0,A X:(R0)+,X0", 0x44D840},
    {"ADD X0,A (R0)+", 0x205840},
    {"MOVE X:(R0)+,A", 0x56D800},
    {"MOVE A,X:(R1)+", 0x565900},
    {"ASL A", 0x200032},
    {"MOVE LC,X0", 0x0444BF},
};

struct Count {
    const char* name;
    TWord rep;
    TWord r5;  // for REP R5
};
const Count g_counts[] = {
    {"REP #5", 0x0605A0, 0},      {"REP #7", 0x0607A0, 0},    {"REP #100", 0x0664A0, 0},
    {"REP #4095", 0x06FFAF, 0},   {"REP R5 = 0", 0x06D520, 0}, {"REP R5 = 1", 0x06D520, 1},
    {"REP R5 = 2", 0x06D520, 2},  {"REP R5 = 3", 0x06D520, 3}, {"REP R5 = 9", 0x06D520, 9},
};

TEST(JitRepLoop, CountedRepeatsRunAsInterpreted) {
    QuietLog quiet;
    for (const Body& body : g_bodies) {
        for (const Count& count : g_counts) {
            SCOPED_TRACE(::testing::Message() << count.name << " " << body.name);
            JitHarness h;
            h.program(0x100, {count.rep, body.word, 0x200013 /* CLR A */, g_stop});
            h.both([&](Bench& b) {
                for (TWord i = 0; i < 0x1000; ++i) {
                    b.mem.set(MemArea_X, i, (i * 0x9E3779u) & 0xFFFFFF);
                    b.mem.set(MemArea_Y, i, (i * 0x7F4A7Cu + 0x1234) & 0xFFFFFF);
                }
                b.dsp.regs.r[0] = 0x10;
                b.dsp.regs.r[1] = 0x800;
                b.dsp.regs.r[4] = 0xF00;
                b.dsp.regs.r[5] = count.r5;
                b.dsp.regs.n[0] = 3;
                b.dsp.regs.x = 0x123456654321;
                b.dsp.regs.y = 0x0ABCDE7654321 & 0xFFFFFFFFFFFF;
                b.dsp.regs.lc = 0x42;
            });
            h.setPC(0x100);
            h.modeChanged();
            ASSERT_TRUE(h.runTo(0x103, 16));
            EXPECT_EQ(h.recompiled().dsp.regs.lc, 0x42u);
            EXPECT_FALSE(h.jit().failed()) << h.jit().lastFailure();
        }
    }
}

struct RepeatedStore {
    const char* name;
    TWord word;
    TWord ext;  // extension word (0 for one-word forms; none of these uses $000000)
};
// (words from the a56 assembler)
const RepeatedStore g_stores[] = {
    {"MOVE A,X:(R1)+", 0x565900, 0},
    {"MOVE B,Y:(R4)-", 0x5F5400, 0},
    {"MOVE A,X:(R1)+N1", 0x564900, 0},
    {"MOVE A0,X:(R1)+", 0x505900, 0},
    {"MOVE X0,X:(R1)+", 0x445900, 0},
    {"MOVE R1,X:(R1)+", 0x615900, 0},
    {"MOVE R4,Y:(R4)+N4", 0x6C4C00, 0},
    {"MOVE A,X:$10", 0x567000, 0x000010},
    {"MOVE B1,Y:$22", 0x5D7000, 0x000022},
    {"MOVE A,X:<$10", 0x561000, 0},
    {"MOVE B,Y:<$3", 0x5F0300, 0},
    {"MOVE A,L:(R1)+", 0x485900, 0},
    {"MOVE AB,L:(R1)+", 0x4A5900, 0},
    {"MOVE B10,L:(R4)-", 0x415400, 0},
    {"MOVE X,L:<$20", 0x422000, 0},
    {"ADD X0,A A,X:(R1)+", 0x565940, 0},
};

const Count g_storeCounts[] = {
    {"REP #1", 0x0601A0, 0},     {"REP #2", 0x0602A0, 0},     {"REP #3", 0x0603A0, 0},
    {"REP #4", 0x0604A0, 0},     {"REP #5", 0x0605A0, 0},     {"REP #7", 0x0607A0, 0},
    {"REP R5 = 0", 0x06D520, 0}, {"REP R5 = 1", 0x06D520, 1}, {"REP R5 = 2", 0x06D520, 2},
    {"REP R5 = 3", 0x06D520, 3},
};

struct Accumulators {
    const char* name;
    int64_t a, b;     // 56-bit values
    TWord modes;      // SR bits: S1, S0, SC (sixteen-bit addresses), SA (sixteen-bit arithmetic)
};
const Accumulators g_accumulators[] = {
    {"in range", 0x00123456789ABC, static_cast<int64_t>(0xFFF23456000001), 0},
    {"limited", 0x0F123456789ABC, static_cast<int64_t>(0xF0800000FFFFFF), 0},
    {"scaled up", 0x00423456789ABC, static_cast<int64_t>(0xFFC00000000001), 0x000800},
    {"scaled down", 0x00423456789ABC, static_cast<int64_t>(0xFFC00000000001), 0x000400},
    {"sixteen-bit addresses", 0x0F123456789ABC, static_cast<int64_t>(0xFFF23456000001), SR_SC},
    {"sixteen-bit arithmetic", 0x0F123456789ABC, static_cast<int64_t>(0xFFF23456000001), SR_SA},
};

TEST(JitRepLoop, RepeatedStoresRunAsInterpreted) {
    QuietLog quiet;
    for (const Accumulators& acc : g_accumulators) {
        for (const RepeatedStore& store : g_stores) {
            for (const Count& count : g_storeCounts) {
                SCOPED_TRACE(::testing::Message() << count.name << " " << store.name << ", accumulators " << acc.name);
                std::vector<TWord> words = {count.rep, store.word};
                if (store.ext) words.push_back(store.ext);
                const TWord end = 0x100 + static_cast<TWord>(words.size()) + 1;
                words.push_back(0x200013 /* CLR A */);
                words.push_back(g_stop);
                JitHarness h;
                h.program(0x100, words);
                h.both([&](Bench& b) {
                    b.dsp.regs.r[1] = 0x40;
                    b.dsp.regs.r[4] = 0x80;
                    b.dsp.regs.r[5] = count.r5;
                    b.dsp.regs.n[1] = 5;
                    b.dsp.regs.n[4] = 3;
                    b.dsp.regs.x = 0x123456654321;
                    b.dsp.regs.y = 0xABCDEF765432;
                    b.dsp.regs.a = toShifted(acc.a);
                    b.dsp.regs.b = toShifted(acc.b);
                    b.dsp.regs.lc = 0x42;
                    b.dsp.setSR(b.dsp.getSR() | acc.modes);
                });
                h.setPC(0x100);
                h.modeChanged();
                ASSERT_TRUE(h.runTo(end, 16));
                EXPECT_EQ(h.recompiled().dsp.regs.lc, 0x42u);
                EXPECT_FALSE(h.jit().failed()) << h.jit().lastFailure();
            }
        }
    }
}

}  // namespace jit_rep_loop
