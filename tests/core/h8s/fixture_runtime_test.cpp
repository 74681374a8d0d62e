// The H8S test programs' arithmetic helpers (tests/fixtures/h8s/common/runtime.c), built
// natively and compared with the host's own 32-bit arithmetic.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

// The renames let the helpers be built next to the compiler's and the C library's own functions of
// the same names. The standard headers have to come before them, or their declarations of memcpy
// and memset would be renamed too.
#define VQ4K_RUNTIME_HOST_TEST 1
#define __mulsi3 fixture_mulsi3
#define __divsi3 fixture_divsi3
#define __udivsi3 fixture_udivsi3
#define __modsi3 fixture_modsi3
#define __umodsi3 fixture_umodsi3
#define memcpy fixture_memcpy
#define memset fixture_memset
namespace fixture_runtime {
#include "fixtures/h8s/common/runtime.c"
}
#undef memcpy
#undef memset

namespace {

// Zero, both signs, the edges of 8 and 16 bits and the ends of the int range, tried in every
// pairing.
const std::vector<int> kValues = {0,          1,           -1,      2,       -2,          3,          7,      -7,
                                  10,         -10,         255,     256,     65535,       65536,      -65536, 1000003,
                                  0x12345678, -0x12345678, INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1};

TEST(FixtureRuntime, MultiplyMatchesTheHost) {
    for (int a : kValues)
        for (int b : kValues) {
            // Multiplied as unsigned because signed overflow is undefined in C++. The low 32 bits
            // are the same either way: 65536 * 65536 gives 0.
            const int expected = static_cast<int>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
            ASSERT_EQ(fixture_runtime::fixture_mulsi3(a, b), expected) << a << " * " << b;
        }
}

TEST(FixtureRuntime, DivisionMatchesTheHost) {
    for (int a : kValues)
        for (int b : kValues) {
            // Division by zero is undefined on the host, so it has its own test below with fixed
            // results.
            if (b == 0) continue;
            const unsigned ua = static_cast<unsigned>(a), ub = static_cast<unsigned>(b);
            ASSERT_EQ(fixture_runtime::fixture_udivsi3(ua, ub), ua / ub) << ua << " / " << ub;
            ASSERT_EQ(fixture_runtime::fixture_umodsi3(ua, ub), ua % ub) << ua << " % " << ub;
            if (a == INT_MIN && b == -1) continue;  // overflows on the host
            // Both sides must round toward zero: -7 / 2 is -3 with remainder -1.
            ASSERT_EQ(fixture_runtime::fixture_divsi3(a, b), a / b) << a << " / " << b;
            ASSERT_EQ(fixture_runtime::fixture_modsi3(a, b), a % b) << a << " % " << b;
        }
}

TEST(FixtureRuntime, DivisionByZeroGivesAllOnesAndTheDividend) {
    EXPECT_EQ(fixture_runtime::fixture_udivsi3(1234, 0), 0xFFFFFFFFu);
    EXPECT_EQ(fixture_runtime::fixture_umodsi3(1234, 0), 1234u);
}

TEST(FixtureRuntime, MemcpyAndMemset) {
    unsigned char buf[16];
    for (int i = 0; i < 16; ++i) buf[i] = static_cast<unsigned char>(i);
    unsigned char out[16] = {};
    // Bytes 0 to 9 land in out[1] to out[10]. The untouched zeros on either side show that nothing
    // was written outside the range.
    EXPECT_EQ(fixture_runtime::fixture_memcpy(out + 1, buf, 10), out + 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[10], 9);
    EXPECT_EQ(out[11], 0);
    // Only the low byte of 0x1AB is stored. out[4] still holds the 3 from the copy above, so the
    // fill stopped after four bytes.
    EXPECT_EQ(fixture_runtime::fixture_memset(out, 0x1AB, 4), out);
    EXPECT_EQ(out[3], 0xAB);
    EXPECT_EQ(out[4], 3);
}

}  // namespace
