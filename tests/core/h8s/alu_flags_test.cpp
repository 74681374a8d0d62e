// The flags of add and subtract (H, N, Z, V, C) as the handlers compute them against the
// rule written bit by bit: every byte pair, and words and longwords at their carry, borrow
// and overflow edges and at random.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/h8s/exec_common.h"

using namespace mcu::h8s_exec;

namespace {

template <int Bits>
void expectSame(uint32_t d, uint32_t s) {
    uint8_t fast = 0, rule = 0;
    ASSERT_EQ(addFlags<Bits>(d, s, fast), addFlagsByRule<Bits>(d, s, rule)) << Bits << " add " << d << " " << s;
    ASSERT_EQ(fast, rule) << Bits << "-bit add " << std::hex << d << " + " << s;
    ASSERT_EQ(subFlags<Bits>(d, s, fast), subFlagsByRule<Bits>(d, s, rule)) << Bits << " sub " << d << " " << s;
    ASSERT_EQ(fast, rule) << Bits << "-bit sub " << std::hex << d << " - " << s;
}

TEST(AluFlags, EveryBytePair) {
    for (uint32_t d = 0; d < 256; ++d)
        for (uint32_t s = 0; s < 256; ++s) expectSame<8>(d, s);
}

template <int Bits>
void edgesAndRandom() {
    constexpr uint32_t m = Bits == 32 ? 0xFFFFFFFFu : (1u << Bits) - 1;
    constexpr uint32_t top = 1u << (Bits - 1);
    constexpr uint32_t half = 1u << (Bits - 4);  // the H carry's bit
    std::vector<uint32_t> edges = {0, 1, 2, half - 1, half, half + 1, top - 1, top, top + 1, m - 1, m};
    for (uint32_t d : edges)
        for (uint32_t s : edges) {
            expectSame<Bits>(d, s);
            expectSame<Bits>(d | 0x5A000000u, s | 0xA5000000u);  // bits above the width are ignored
        }
    std::mt19937 rng(Bits);
    for (int i = 0; i < 200000; ++i) {
        const uint32_t d = rng(), s = rng();
        expectSame<Bits>(d & m, s & m);
        expectSame<Bits>(d & m, (d & m) ^ (s & 0x1F));  // close values: zero and borrow edges
    }
}

TEST(AluFlags, WordsAtTheEdgesAndAtRandom) { edgesAndRandom<16>(); }
TEST(AluFlags, LongwordsAtTheEdgesAndAtRandom) { edgesAndRandom<32>(); }

}  // namespace
