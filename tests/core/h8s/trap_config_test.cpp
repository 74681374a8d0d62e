// TRAPA vector-base configuration: locking, the autodetect and the vector writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/h8s/h8s2350_emulator.h"

using namespace mcu;

namespace {

// create() hands out a machine whose configuration is already locked at base 8, so the first
// setTrapConfig has no effect. Once the lock field is cleared by hand, base 0x40 is accepted.
TEST(TrapConfig, LockedConfigurationIgnoresNewOnes) {
    auto m = H8S2350Emulator::create();
    m->setTrapConfig(TrapConfig{1, 0x40, 0});
    EXPECT_EQ(m->trapConfig.baseIndex, 8);
    EXPECT_EQ(m->trapConfig.locked, 1);
    m->trapConfig.locked = 0;
    m->setTrapConfig(TrapConfig{0, 0x40, 0});
    EXPECT_EQ(m->trapConfig.baseIndex, 0x40);
}

TEST(TrapConfig, AutodetectPicksTheBestScoringBase) {
    auto m = H8S2350Emulator::create();
    std::fill(m->cpu_ram.begin(), m->cpu_ram.end(), 0xFF);  // 0xFFFFFFFF scores nothing
    const uint32_t vbr = 0x100000;
    // Plausible even handler addresses at every index that candidate 0x20 probes.
    for (uint32_t k : {0u, 1u, 2u, 3u, 0x10u, 0x20u, 0x40u}) m->writeLong(vbr + 4 * (0x20 + k), 0x1000 + 2 * k);
    // Assigned directly because setTrapConfig would be refused while locked. Autodetect is on and
    // the lock is off, which lets setVBR start the search.
    m->trapConfig = TrapConfig{1, 8, 0};
    testing::internal::CaptureStdout();
    m->setVBR(vbr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(m->trapConfig.baseIndex, 0x20);
    EXPECT_EQ(m->trapConfig.locked, 1);
    // 7 words x (2 in range + 1 non-zero + 1 even).
    EXPECT_NE(out.find("[TRAP] autodetect baseIndex=0x20 (score=28)\n[TRAP] V[20+0]=1000\n[TRAP] V[20+1]=1002\n"),
              std::string::npos)
        << out;
    // Entry 0x27 was not among those written above, so it still shows the 0xFF fill.
    EXPECT_NE(out.find("[TRAP] V[20+7]=ffffffff\n"), std::string::npos) << out;

    // Locked now: a further VBR change does not run it again.
    testing::internal::CaptureStdout();
    m->setVBR(0x100400);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(TrapConfig, ResetRunsAnUnlockedAutodetectAndLocksTheStandardBase) {
    auto m = H8S2350Emulator::create();
    m->trapConfig = TrapConfig{1, 8, 0};
    testing::internal::CaptureStdout();
    m->reset();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[TRAP] autodetect baseIndex=0x0"), std::string::npos) << "all-0xFF image: first candidate";
    // The detected base 0 does not last: reset() ends with the standard base 8, locked, and
    // autodetect switched off.
    EXPECT_EQ(m->trapConfig.baseIndex, 8);
    EXPECT_EQ(m->trapConfig.locked, 1);
    EXPECT_EQ(m->trapConfig.autodetect, 0);
}

TEST(TrapConfig, WriteTrapaVectorStoresAFoldedBigEndianLong) {
    auto m = H8S2350Emulator::create();
    // The slot is 0xF81800 + 4 * (8 + 3) = 0xF8182C, which the read below reaches through its
    // 0xFFF8182C form.
    m->writeTrapaVector(0xF81800, 3, 0xAB123456);
    EXPECT_EQ(m->readLong(0xFFF8182C), 0x00123456u) << "vector 8 + 3, top byte written as 0";
    EXPECT_EQ(m->onchip_ram[0x182C], 0x00);
    // Big-endian order puts the lowest byte, 0x56, at the highest of the four addresses.
    EXPECT_EQ(m->onchip_ram[0x182F], 0x56);
}

}  // namespace
