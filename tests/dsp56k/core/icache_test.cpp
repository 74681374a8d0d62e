#include <gtest/gtest.h>

#include <array>

#include "dsp56k/core/icache.h"

using namespace dsp56k;

TEST(InstructionCache, ResetState) {
    InstructionCache c;
    for (uint32_t s = 0; s < 8; ++s) {
        EXPECT_EQ(c.tag(s), 0xFFFF80u);
        EXPECT_FALSE(c.isLocked(s));
        EXPECT_EQ(c.word(s, 0), 0xFFABCABCu);
        EXPECT_FALSE(c.valid(s, 127));
    }
    EXPECT_EQ(c.lru(), (std::array<uint32_t, 8>{7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(c.findLeastRecentlyUsedUnlocked(), 0u);
    // every tag is $FFFF80 after reset: that block hits sector 0
    EXPECT_EQ(c.lookup(0xFFFFC5), 0u);
    EXPECT_EQ(c.lru()[0], 0u);
}

TEST(InstructionCache, MissesUseSectorsInLruOrder) {
    InstructionCache c;
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(c.lookup(0x1000 + i * 0x80), i % 8) << i;
    EXPECT_EQ(c.tag(0), 0x1400u);
    EXPECT_EQ(c.tag(1), 0x1080u);
    // addresses differing only in the low 7 bits share a sector; a hit moves it to the front
    EXPECT_EQ(c.lookup(0x10FF), 1u);
    EXPECT_EQ(c.lru()[0], 1u);
    EXPECT_EQ(c.lru()[1], 0u);
    EXPECT_EQ(c.findLeastRecentlyUsedUnlocked(), 2u);
}

TEST(InstructionCache, Locks) {
    InstructionCache c;
    for (uint32_t i = 0; i < 8; ++i) EXPECT_TRUE(c.lock(0x2000 + i * 0x80));
    std::array<uint32_t, 8> tags;
    for (uint32_t s = 0; s < 8; ++s) tags[s] = c.tag(s);
    // all locked: a miss gives no sector and changes nothing
    const auto lru = c.lru();
    EXPECT_EQ(c.lookup(0x8000), InstructionCache::NoSector);
    EXPECT_FALSE(c.lock(0x8000));
    EXPECT_EQ(c.lru(), lru);
    for (uint32_t s = 0; s < 8; ++s) EXPECT_EQ(c.tag(s), tags[s]);
    // a hit on a locked sector still returns it and moves it to the front
    EXPECT_EQ(c.lookup(0x2000 + 3 * 0x80 + 5), 3u);
    EXPECT_EQ(c.lru()[0], 3u);
    EXPECT_EQ(c.findLeastRecentlyUsedUnlocked(), InstructionCache::NoSector);

    c.clearSector(5);
    EXPECT_FALSE(c.isLocked(5));
    EXPECT_EQ(c.tag(5), 0xFFFF80u);
    EXPECT_EQ(c.lookup(0x8000), 5u);
    c.unlockAll();
    for (uint32_t s = 0; s < 8; ++s) EXPECT_FALSE(c.isLocked(s));
    EXPECT_TRUE(c.assignSector(2, 0x123456));
    EXPECT_EQ(c.tag(2), 0x123400u);
    EXPECT_FALSE(c.assignSector(8, 0));
    c.reset();
    EXPECT_EQ(c.tag(2), 0xFFFF80u);
}
