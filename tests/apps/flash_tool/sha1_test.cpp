// Our SHA-1 against the system's sha1sum, across the padding boundaries and a whole flash.
#include <gtest/gtest.h>

#include <random>

#include "apps/flash_tool/ipl/sha1.h"
#include "tests/apps/flash_tool/independent_sha1.h"

namespace {

TEST(Sha1, MatchesSha1sumAcrossPaddingBoundaries) {
    // A fixed seed gives the same bytes on every run, so a failing size can be reproduced.
    std::mt19937 rng(1);
    // Padding adds at least 9 bytes, 0x80 and a 64-bit length: 55 + 9 = 64 fills one block, 56
    // needs a second; 119 and 120 straddle the next boundary.
    for (size_t size : {0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 262144, 1048576}) {
        std::vector<uint8_t> b(size);
        for (auto& x : b) x = static_cast<uint8_t>(rng());
        const std::string expected = flash_tool_test::sha1sumOf(b);
        ASSERT_EQ(expected.size(), 40u);
        EXPECT_EQ(vq4kipl::sha1Hex(b.data(), b.size()), expected) << size;
    }
}

TEST(Sha1, KnownDigest) {
    const std::string abc = "abc";
    EXPECT_EQ(vq4kipl::sha1Hex(reinterpret_cast<const uint8_t*>(abc.data()), abc.size()),
              "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
