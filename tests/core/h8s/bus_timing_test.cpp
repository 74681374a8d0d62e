// The bus-timing model: area table from the bus-controller registers, idle cycles, DRAM
// fast-page hits, refresh, the fetch-only model and the record limit.
#include <gtest/gtest.h>

#include <memory>

#include "core/h8s/h8s2350_emulator.h"

namespace {

enum : uint32_t { kAbwcr = 0xFFFED0, kAstcr, kWcrh, kWcrl, kBcrh, kBcrl, kMcr, kDramcr, kRtcnt, kRtcor };

class BusTiming : public ::testing::Test {
protected:
    void SetUp() override {
        testing::internal::CaptureStdout();
        m = H8S2350Emulator::create();
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        testing::internal::CaptureStdout();
        m.reset();
        testing::internal::GetCapturedStdout();
    }
    int cost(uint32_t address, bool write, bool word) {
        int idle = 0;
        const int c = m->accessCost(address, write, word, idle);
        lastIdle = idle;
        return c;
    }
    std::unique_ptr<H8S2350Emulator> m;
    int lastIdle = 0;
};

TEST_F(BusTiming, ConstructionValuesGiveSixStatesEverywhere) {
    for (const AreaTiming& t : m->areaTiming) {
        EXPECT_EQ(t.waitStates, 3);
        EXPECT_EQ(t.byteStates, 6);
        EXPECT_EQ(t.wordStates, 6);
        EXPECT_FALSE(t.isDram);
    }
    EXPECT_EQ(m->instructionBusCost(0x1000, 2, 0x0F, 2), 5);
    EXPECT_EQ(m->instructionBusCost(0x1002, 4, 0x7A, 4), 10);
    EXPECT_EQ(m->instructionBusCost(0x1006, 2, 0x46, 4), 10) << "Bcc d:8 costs two fetches";
    EXPECT_EQ(m->instructionBusCost(0x1008, 2, 0x54, 5), 10) << "RTS";
    EXPECT_EQ(m->instructionBusCost(0x100A, 2, 0x58, 2), 5) << "0x58 is not in the two-fetch set";
}

TEST_F(BusTiming, OnChipFetchesAreFreeInTheFullModelOnly) {
    EXPECT_EQ(m->instructionBusCost(0xFFF400, 2, 0x0C, 2), 0);
    EXPECT_EQ(m->instructionBusCost(0xF80010, 4, 0x7A, 4), 0);
    EXPECT_EQ(m->legacyFetchCost(0xFFF400, 2, 0x0C), 0);
    EXPECT_EQ(m->legacyFetchCost(0xF80010, 4, 0x7A), 10) << "the window is costed as area 7";
    EXPECT_EQ(m->legacyFetchCost(0x001000, 2, 0x40), 10);
}

TEST_F(BusTiming, EightBitTwoStateArea) {
    m->writeByte(kAbwcr, 0x01);
    m->writeByte(kAstcr, 0xFE);
    EXPECT_EQ(cost(0x1000, false, true), 3);
    EXPECT_EQ(cost(0x1000, false, false), 1);
    EXPECT_EQ(cost(0x200000, false, true), 5) << "area 1 keeps its 16-bit 3-state timing";
    EXPECT_EQ(m->legacyFetchCost(0x1000, 4, 0x7A), 6);
}

TEST_F(BusTiming, WaitStatesPerArea) {
    m->writeByte(kWcrl, 0x1B);  // areas 0-3: waits 3, 2, 1, 0
    EXPECT_EQ(cost(0x000000, false, true), 5);
    EXPECT_EQ(cost(0x200000, false, true), 4);
    EXPECT_EQ(cost(0x400000, false, true), 3);
    EXPECT_EQ(cost(0x600000, false, true), 2);
}

TEST_F(BusTiming, IdleCyclesAfterReads) {
    m->writeByte(kBcrh, 0xC0);
    cost(0x1000, false, true);
    cost(0x1002, true, true);
    EXPECT_EQ(lastIdle, 1) << "read then write";
    cost(0x1000, false, true);
    cost(0x200000, false, true);
    EXPECT_EQ(lastIdle, 1) << "read of another area";
    cost(0x200002, false, true);
    EXPECT_EQ(lastIdle, 0) << "read of the same area";
    cost(0x1000, true, true);
    cost(0x200000, false, true);
    EXPECT_EQ(lastIdle, 0) << "nothing after a write";
    m->writeByte(kBcrh, 0x00);
    cost(0x1000, false, true);
    cost(0x1002, true, true);
    EXPECT_EQ(lastIdle, 0) << "ICIS0 clear";
}

TEST_F(BusTiming, DramFastPageHits) {
    m->writeByte(kBcrh, 0x02);  // RMTS 2: areas 2 and 3 are DRAM
    m->writeByte(kMcr, 0x40);   // BE: fast-page mode
    EXPECT_TRUE(m->areaTiming[2].isDram);
    EXPECT_TRUE(m->areaTiming[3].isDram);
    EXPECT_FALSE(m->areaTiming[4].isDram);
    EXPECT_EQ(cost(0x400000, false, true), 4 + 3 - 1);
    EXPECT_EQ(cost(0x400002, false, true), 2 + 3 - 1) << "same row";
    EXPECT_EQ(cost(0x400400, false, true), 4 + 3 - 1) << "another row (shift 9)";
    m->writeByte(kMcr, 0xC0);  // TPC adds a precharge state
    cost(0x1000, false, true);  // a non-DRAM access closes the page
    EXPECT_EQ(cost(0x400000, false, true), 5 + 3 - 1);
}

TEST_F(BusTiming, RefreshStealsStatesPerInterval) {
    m->writeByte(kRtcor, 9);
    m->writeByte(kDramcr, 0x81);  // refresh on, CKS 1 (divider 2): period 20, cost 4, interval 16
    EXPECT_EQ(m->refreshInterval, 16u);
    EXPECT_EQ(m->refreshCost, 4u);
    EXPECT_EQ(m->instructionBusCost(0xFFF400, 2, 0x00, 15), 0);
    EXPECT_EQ(m->instructionBusCost(0xFFF402, 2, 0x00, 1), 4);
    EXPECT_EQ(m->instructionBusCost(0xFFF404, 2, 0x00, 40), 8) << "two intervals";
}

TEST_F(BusTiming, DramcrBitFourCannotBeSet) {
    m->writeByte(kDramcr, 0xFF);
    EXPECT_EQ(m->readByte(kDramcr), 0xEF);
}

TEST_F(BusTiming, SeventeenthDataAccessIsDroppedAndCounted) {
    for (int i = 0; i < 17; ++i) m->recordDataAccess(0x100000 + 2 * i, false, true);  // byte writes
    EXPECT_EQ(m->recordedCount, 16u);
    EXPECT_EQ(m->droppedAccesses, 1u);
    m->recordDataAccess(0xFFF500, false, true);
    EXPECT_EQ(m->droppedAccesses, 1u) << "on-chip accesses are not recorded";
    // Fetch 5, then 16 byte writes of 5 each; one idle cycle between the fetch (a read) and
    // the first write (ICIS0 set after construction).
    EXPECT_EQ(m->instructionBusCost(0x1000, 2, 0x6D, 2), 5 + 16 * 5 + 1);
    EXPECT_EQ(m->recordedCount, 0u);
}

}  // namespace
