// The deferred condition codes: E, U and N computed in one go agree with their definitions,
// and a condition evaluated without storing them reads what a flush would have given, leaving
// the record for the next flush.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "dsp56k/core/registers.h"

namespace dsp56k {
namespace {
// The four scaling-mode pairs (S1 S0 = 11 is reserved but must not break the arithmetic).
constexpr uint32_t g_scalings[] = {0, SR_S0, SR_S1, SR_S0 | SR_S1};

std::vector<int64_t> sampleResults() {
    std::vector<int64_t> v;
    // every pattern of the top 12 bits, with and without low bits
    for (uint64_t top = 0; top < 4096; ++top) {
        v.push_back(static_cast<int64_t>(top << 52));
        v.push_back(static_cast<int64_t>((top << 52) | 0x000FFFFFFFFFFF00ull));
    }
    std::mt19937_64 rng(0x5EED);
    for (int i = 0; i < 20000; ++i) v.push_back(static_cast<int64_t>(rng() & ~0xFFull));
    return v;
}

TEST(DeferredCcr, FlagsInOneGoAgreeWithTheirDefinitions) {
    for (uint32_t scaling : g_scalings) {
        for (int64_t r : sampleResults()) {
            const uint32_t expected =
                (computeE(r, scaling) ? SR_E : 0u) | (computeU(r, scaling) ? SR_U : 0u) | (computeN(r) ? SR_N : 0u);
            ASSERT_EQ(deferredFlags(r, scaling), expected) << std::hex << "r=" << r << " sr=" << scaling;
        }
    }
}

TEST(DeferredCcr, ConditionReadsTheDeferredBitsAndKeepsTheRecord) {
    std::mt19937_64 rng(42);
    for (int i = 0; i < 4000; ++i) {
        DspRegs regs{};
        LazyCcr ccr{};
        DspRegisterFile rf(regs, ccr);
        const uint32_t scaling = g_scalings[i & 3];
        regs.sr = 0x300 | scaling | static_cast<uint32_t>(rng() & 0x7F);
        ccr.index = static_cast<uint8_t>(rng() & 1);
        ccr.result = static_cast<int64_t>(rng() & ~0xFFull);
        // any subset of E, U, N stale, sometimes with the never-recomputed S bit
        ccr.dirty = static_cast<uint32_t>(rng() & (SR_E | SR_U | SR_N | SR_S));

        DspRegs flushedRegs = regs;
        LazyCcr flushedCcr = ccr;
        DspRegisterFile flushed(flushedRegs, flushedCcr);
        flushed.flushLazyCcr();

        const uint32_t srBefore = regs.sr, dirtyBefore = ccr.dirty;
        for (uint32_t cc = 0; cc < 17; ++cc) {
            ASSERT_EQ(rf.evalCondition(cc), flushed.evalCondition(cc)) << "cc=" << cc << " case " << i;
        }
        ASSERT_EQ(regs.sr, srBefore);
        ASSERT_EQ(ccr.dirty, dirtyBefore);
        rf.flushLazyCcr();
        ASSERT_EQ(regs.sr, flushedRegs.sr) << "case " << i;
    }
}
}  // namespace
}  // namespace dsp56k
