// The bus-timing model: area table from the bus-controller registers, idle cycles, DRAM
// fast-page hits, refresh, the fetch-only model and the record limit.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/h8s/h8s2350_emulator.h"
#include "tests/core/h8s/bus_controller_registers.h"

using namespace mcu;

namespace {

using namespace bus_controller;

// Each test gets its own machine. Creating and destroying one is wrapped in a stdout capture, so
// its messages stay out of the test output. The bus model remembers the previous access, so the
// order of calls inside a test is part of what it checks.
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
    // accessCost returns the states of the access and reports idle cycles through its last
    // argument. That argument starts at zero here for each call, so lastIdle belongs to this
    // access alone and is not a running sum.
    int cost(uint32_t address, bool write, bool word) {
        int idle = 0;
        const int c = m->accessCost(address, write, word, idle);
        lastIdle = idle;
        return c;
    }
    std::unique_ptr<H8S2350Emulator> m;
    int lastIdle = 0;
};

// A cost is the states of an access minus one: with 6 states, one word fetch costs 5 and a 4-byte
// instruction, fetched as two words, costs 10. The 2-byte opcodes 0x46 and 0x54 also cost 10, as
// they are charged a second fetch.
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

// Both models charge nothing at 0xFFF400, but only the full model also treats 0xF80010 as on-chip.
// The legacy model takes it by its top address bits: 0xF80010 >> 21 is 7, so two fetches at 5 each
// give 10.
TEST_F(BusTiming, OnChipFetchesAreFreeInTheFullModelOnly) {
    EXPECT_EQ(m->instructionBusCost(0xFFF400, 2, 0x0C, 2), 0);
    EXPECT_EQ(m->instructionBusCost(0xF80010, 4, 0x7A, 4), 0);
    EXPECT_EQ(m->legacyFetchCost(0xFFF400, 2, 0x0C), 0);
    EXPECT_EQ(m->legacyFetchCost(0xF80010, 4, 0x7A), 10) << "the window is costed as area 7";
    EXPECT_EQ(m->legacyFetchCost(0x001000, 2, 0x40), 10);
}

TEST_F(BusTiming, EightBitTwoStateArea) {
    // Bit 0 stands for area 0 in both registers: set in ABWCR it makes the area 8 bits wide, clear
    // in ASTCR it gives two-state access. A word then takes two byte accesses, 2 * 2 - 1 = 3, and
    // a byte 2 - 1 = 1. The legacy cost of a 4-byte instruction is two such word fetches, 6.
    m->writeByte(kAbwcr, 0x01);
    m->writeByte(kAstcr, 0xFE);
    EXPECT_EQ(cost(0x1000, false, true), 3);
    EXPECT_EQ(cost(0x1000, false, false), 1);
    EXPECT_EQ(cost(0x200000, false, true), 5) << "area 1 keeps its 16-bit 3-state timing";
    EXPECT_EQ(m->legacyFetchCost(0x1000, 4, 0x7A), 6);
}

TEST_F(BusTiming, WaitStatesPerArea) {
    // Each area has two bits, area 0 in the lowest pair: 0x1B is 00 01 10 11 in binary. A
    // three-state access then costs 3 + waits - 1, from 5 in area 0 down to 2 in area 3.
    m->writeByte(kWcrl, 0x1B);  // areas 0-3: waits 3, 2, 1, 0
    EXPECT_EQ(cost(0x000000, false, true), 5);
    EXPECT_EQ(cost(0x200000, false, true), 4);
    EXPECT_EQ(cost(0x400000, false, true), 3);
    EXPECT_EQ(cost(0x600000, false, true), 2);
}

TEST_F(BusTiming, IdleCyclesAfterReads) {
    // Both idle-cycle bits are on. The steps below form one chain, in which each call is judged
    // against the access just before it, so adding or moving a call changes the later
    // expectations.
    m->writeByte(kBcrh, 0xC0);
    cost(0x1000, false, true);
    cost(0x1002, true, true);
    EXPECT_EQ(lastIdle, 1) << "read then write";
    cost(0x1000, false, true);
    cost(0x200000, false, true);
    EXPECT_EQ(lastIdle, 1) << "read of another area";
    cost(0x200002, false, true);
    EXPECT_EQ(lastIdle, 0) << "read of the same area";
    // This write follows a read, but its own idle count is not looked at. It is here to make the
    // previous access a write, after which even a read of another area gets no idle cycle.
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
    // A full DRAM access has 4 states plus the 3 wait states, less one, which gives 6. A hit in
    // the open row has 2 in place of the 4, which gives 4.
    EXPECT_EQ(cost(0x400000, false, true), 4 + 3 - 1);
    EXPECT_EQ(cost(0x400002, false, true), 2 + 3 - 1) << "same row";
    // The row is the address shifted right by 9: 0x400002 gives 0x2000 and 0x400400 gives 0x2002,
    // so the open page cannot serve this access.
    EXPECT_EQ(cost(0x400400, false, true), 4 + 3 - 1) << "another row (shift 9)";
    m->writeByte(kMcr, 0xC0);   // TPC adds a precharge state
    cost(0x1000, false, true);  // a non-DRAM access closes the page
    EXPECT_EQ(cost(0x400000, false, true), 5 + 3 - 1);
}

// The period is (9 + 1) * 2 = 20 states, and taking off the refresh cost of 4 leaves an interval
// of 16. The last argument of instructionBusCost advances the refresh count, while the on-chip
// fetches cost nothing, so the results show refresh alone.
TEST_F(BusTiming, RefreshStealsStatesPerInterval) {
    m->writeByte(kRtcor, 9);
    m->writeByte(kDramcr, 0x81);  // refresh on, CKS 1 (divider 2): period 20, cost 4, interval 16
    EXPECT_EQ(m->refreshInterval, 16u);
    EXPECT_EQ(m->refreshCost, 4u);
    EXPECT_EQ(m->instructionBusCost(0xFFF400, 2, 0x00, 15), 0);
    // The count carries over between instructions: 15 + 1 reaches the interval of 16 and one
    // refresh is charged. The 40 states of the next call hold two whole intervals, so it pays 2 *
    // 4.
    EXPECT_EQ(m->instructionBusCost(0xFFF402, 2, 0x00, 1), 4);
    EXPECT_EQ(m->instructionBusCost(0xFFF404, 2, 0x00, 40), 8) << "two intervals";
}

TEST_F(BusTiming, DramcrBitFourCannotBeSet) {
    m->writeByte(kDramcr, 0xFF);
    EXPECT_EQ(m->readByte(kDramcr), 0xEF);
}

TEST_F(BusTiming, SeventeenthDataAccessIsDroppedAndCounted) {
    // recordDataAccess takes the word flag before the write flag, the reverse of accessCost, so
    // (false, true) is a byte write here. The list holds 16 entries, and the next one only raises
    // droppedAccesses.
    for (int i = 0; i < 17; ++i) m->recordDataAccess(0x100000 + 2 * i, false, true);  // byte writes
    EXPECT_EQ(m->recordedCount, 16u);
    EXPECT_EQ(m->droppedAccesses, 1u);
    m->recordDataAccess(0xFFF500, false, true);
    EXPECT_EQ(m->droppedAccesses, 1u) << "on-chip accesses are not recorded";
    // Fetch 5, then 16 byte writes of 5 each; one idle cycle between the fetch (a read) and
    // the first write (ICIS0 set after construction).
    EXPECT_EQ(m->instructionBusCost(0x1000, 2, 0x6D, 2), 5 + 16 * 5 + 1);
    // Costing an instruction uses up the recorded accesses, so the next instruction starts with an
    // empty list.
    EXPECT_EQ(m->recordedCount, 0u);
}

// An instruction's cost is its fetches and then each recorded access in order, costed one by
// one, plus the idle cycles between them: also where runs of like accesses repeat, under
// every bus configuration (idle-cycle bits, 8-bit areas, DRAM with and without fast page).
TEST_F(BusTiming, InstructionCostIsItsAccessesInOrder) {
    struct Config {
        const char* what;
        uint8_t bcrh, mcr, abwcr, astcr;
    };
    // The value 0xC2 joins both idle-cycle bits with DRAM in areas 2 and 3. In the two-state
    // entry, 0x0F and 0xF0 make areas 0 to 3 8-bit and two-state and leave areas 4 to 7 16-bit and
    // three-state.
    const Config configs[] = {
        {"after construction", 0xC0, 0x00, 0xFF, 0xFF},
        {"no idle cycles", 0x00, 0x00, 0xFF, 0xFF},
        {"8-bit two-state areas", 0xC0, 0x00, 0x0F, 0xF0},
        {"DRAM areas 2 and 3", 0xC2, 0x00, 0xFF, 0xFF},
        {"DRAM fast page", 0xC2, 0x40, 0xFF, 0xFF},
        {"DRAM fast page, page kept open", 0xC2, 0x60, 0xFF, 0xFF},
        {"DRAM fast page, precharge, wide", 0xC2, 0xD0, 0xFF, 0xFF},
    };
    struct Access {
        uint32_t address;
        bool write, word;
    };
    // The sequences mix areas 0 to 3, reads with writes, and two DRAM rows (0x400000 and
    // 0x400400). The empty one checks an instruction that has fetches only.
    const std::vector<std::vector<Access>> sequences = {
        {},
        {{0x140000, false, false}, {0x140001, false, false}, {0x140002, false, false}, {0x140003, false, false}},
        {{0x140000, true, false}, {0x140001, true, false}, {0x140002, true, false}, {0x140003, true, false}},
        {{0x400000, false, false}, {0x400001, false, false}, {0x400400, false, false}, {0x400401, false, false}},
        {{0x400000, true, true}, {0x400002, true, true}, {0x600000, true, true}, {0x600002, true, true}},
        {{0x140000, false, true}, {0x400000, false, true}, {0x140002, false, true}, {0x400002, false, true}},
        {{0x140000, false, false},
         {0x140001, true, false},
         {0x140002, false, false},
         {0x200000, false, false},
         {0x200001, false, false},
         {0x600000, true, false},
         {0x600001, true, false},
         {0x600001, false, false}},
    };
    // The first address lies in area 0. The second lies in area 2, so in the DRAM configurations
    // the fetches themselves open a page.
    const uint32_t pcs[] = {0x001000, 0x400100};
    for (const Config& c : configs) {
        for (size_t q = 0; q < sequences.size(); ++q) {
            for (uint32_t pc : pcs) {
                SCOPED_TRACE(testing::Message() << c.what << ", sequence " << q << std::hex << ", pc 0x" << pc);
                testing::internal::CaptureStdout();
                auto machine = H8S2350Emulator::create();
                auto reference = H8S2350Emulator::create();
                // Both machines need the same settings, since one is costed through
                // instructionBusCost and the other access by access. Clearing recordedCount keeps
                // the setup writes out of the instruction's cost.
                for (H8S2350Emulator* x : {machine.get(), reference.get()}) {
                    x->writeByte(kBcrh, c.bcrh);
                    x->writeByte(kMcr, c.mcr);
                    x->writeByte(kAbwcr, c.abwcr);
                    x->writeByte(kAstcr, c.astcr);
                    x->recordedCount = 0;
                }
                testing::internal::GetCapturedStdout();
                for (const Access& a : sequences[q]) machine->recordDataAccess(a.address, a.word, a.write);
                int idle = 0;
                int expected = 0;
                // Outside DRAM both fetches of the 4-byte instruction cost the same, so one is
                // costed and doubled. In DRAM the second may hit the row the first opened, so each
                // is costed at its own address and its idle cycles are left out.
                if (pc < 0xF80000 && !reference->areaTiming[pc >> 21].isDram)
                    expected += reference->accessCost(pc, false, true, idle) * 2;
                else
                    for (uint32_t i = 0; i < 2; ++i) {
                        int ignored = 0;
                        expected += reference->accessCost(pc + 2 * i, false, true, ignored);
                    }
                for (const Access& a : sequences[q])
                    expected += reference->accessCost(a.address, a.write, a.word, idle);
                expected += idle;
                EXPECT_EQ(machine->instructionBusCost(pc, 4, 0x6A, 2), expected);
                // The state left behind must match as well as the cost, because it decides the
                // idle cycles and page hits of the next instruction.
                EXPECT_EQ(machine->lastArea, reference->lastArea);
                EXPECT_EQ(machine->prevAccessRead, reference->prevAccessRead);
                EXPECT_EQ(machine->prevAccessDram, reference->prevAccessDram);
                EXPECT_EQ(machine->dramPageOpen, reference->dramPageOpen);
                EXPECT_EQ(machine->lastDramRow, reference->lastDramRow);
                testing::internal::CaptureStdout();
                machine.reset();
                reference.reset();
                testing::internal::GetCapturedStdout();
            }
        }
    }
}

}  // namespace
