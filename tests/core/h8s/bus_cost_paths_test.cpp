// The bus-timing model's two costings of an instruction agree: the one-pass costing of
// fetches and data accesses outside DRAM (with its hand-over to the general costing when a
// DRAM or on-chip access turns up) and the general access-by-access costing, over streams
// of instructions under random bus configurations, cost for cost and in every piece of
// state the next instruction depends on.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>

#include "core/h8s/h8s2350_emulator.h"
#include "tests/core/h8s/bus_controller_registers.h"

using namespace mcu;

namespace {

using namespace bus_controller;

std::unique_ptr<H8S2350Emulator> quietMachine() {
    testing::internal::CaptureStdout();
    auto m = H8S2350Emulator::create();
    testing::internal::GetCapturedStdout();
    return m;
}

void quietDestroy(std::unique_ptr<H8S2350Emulator>& m) {
    testing::internal::CaptureStdout();
    m.reset();
    testing::internal::GetCapturedStdout();
}

void expectSameTimingState(const H8S2350Emulator& a, const H8S2350Emulator& b) {
    EXPECT_EQ(a.prevAccessExists, b.prevAccessExists);
    EXPECT_EQ(a.prevAccessRead, b.prevAccessRead);
    EXPECT_EQ(a.prevAccessDram, b.prevAccessDram);
    EXPECT_EQ(a.dramPageOpen, b.dramPageOpen);
    EXPECT_EQ(a.lastArea, b.lastArea);
    EXPECT_EQ(a.lastDramRow, b.lastDramRow);
    EXPECT_EQ(a.sequentialFetchArea, b.sequentialFetchArea);
    EXPECT_EQ(a.sequentialWordExtra, b.sequentialWordExtra);
    EXPECT_EQ(a.refreshAccumulator, b.refreshAccumulator);
    EXPECT_EQ(a.recordedCount, b.recordedCount);
}

TEST(BusCostPaths, OnePassCostingAgreesWithAccessByAccessCosting) {
    // Instruction addresses: flash (area 0), area 1, the DRAM code region (area 2 when DRAM
    // is configured), the on-chip RAM windows.
    const uint32_t pcs[] = {0x001000, 0x0FFFFE, 0x200100, 0x400100, 0x600000, 0xF80010, 0xFFF400};
    // Data addresses in every area the board reaches from outside the chip.
    const uint32_t data[] = {0x100000, 0x17FFFE, 0x200000, 0x3FFFFF, 0x400000, 0x400400,
                             0x5FFFFE, 0x600002, 0x800000, 0xA00001, 0xC00000, 0xE00000};
    const uint8_t firstBytes[] = {0x0F, 0x46, 0x54, 0x58, 0x6D, 0x7A, 0x01, 0x5E};
    std::mt19937 rng(20261216);
    auto pick = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    uint64_t fastAgreed = 0;
    for (int config = 0; config < 160; ++config) {
        auto onePass = quietMachine();
        auto general = quietMachine();
        const uint8_t regs[][2] = {
            {static_cast<uint8_t>(kAbwcr & 0xFF), static_cast<uint8_t>(rng())},
            {static_cast<uint8_t>(kAstcr & 0xFF), static_cast<uint8_t>(rng())},
            {static_cast<uint8_t>(kWcrh & 0xFF), static_cast<uint8_t>(rng())},
            {static_cast<uint8_t>(kWcrl & 0xFF), static_cast<uint8_t>(rng())},
            // RMTS 0-3: no DRAM, area 2, areas 2-3, areas 2-5; the idle-cycle bits at random.
            {static_cast<uint8_t>(kBcrh & 0xFF), static_cast<uint8_t>((rng() & 0xF8) | pick(4))},
            {static_cast<uint8_t>(kMcr & 0xFF), static_cast<uint8_t>(rng())},
            {static_cast<uint8_t>(kRtcor & 0xFF), static_cast<uint8_t>(rng())},
            // Refresh on in half of the configurations.
            {static_cast<uint8_t>(kDramcr & 0xFF), static_cast<uint8_t>(pick(2) ? 0x80 | (rng() & 0x47) : 0)},
        };
        SCOPED_TRACE(testing::Message() << "configuration " << config);
        testing::internal::CaptureStdout();
        for (H8S2350Emulator* x : {onePass.get(), general.get()})
            for (const auto& r : regs) x->writeByte(0xFFFE00 | r[0], r[1]);
        testing::internal::GetCapturedStdout();
        for (int step = 0; step < 200; ++step) {
            const uint32_t pc = pcs[pick(sizeof pcs / sizeof pcs[0])];
            const uint32_t length = 2 * (1 + pick(5));
            const uint8_t firstByte = firstBytes[pick(sizeof firstBytes / sizeof firstBytes[0])];
            const uint32_t base = 1 + pick(24);
            // Now and then a record is cleared without being costed (as a step that starts
            // over does), leaving what the costing may remember of it behind.
            if (pick(10) == 0) {
                const uint32_t at = data[pick(sizeof data / sizeof data[0])];
                const bool word = pick(2), write = pick(2);
                for (H8S2350Emulator* x : {onePass.get(), general.get()}) {
                    x->recordDataAccess(at, word, write);
                    x->recordedCount = 0;
                }
            }
            // Mostly runs of like accesses (split words and longwords), sometimes mixed ones.
            const uint32_t runs = pick(4);
            for (uint32_t r = 0; r < runs; ++r) {
                const uint32_t at = data[pick(sizeof data / sizeof data[0])];
                const bool write = pick(2), word = pick(3) == 0;
                const uint32_t n = 1 + pick(4);
                for (uint32_t i = 0; i < n; ++i)
                    for (H8S2350Emulator* x : {onePass.get(), general.get()})
                        x->recordDataAccess(at + (word ? 2 : 1) * i, word, write);
            }
            const bool plain = pc < 0xF80000 && !onePass->areaTiming[pc >> 21].isDram;
            SCOPED_TRACE(testing::Message() << "step " << step << std::hex << " pc 0x" << pc);
            ASSERT_EQ(onePass->instructionBusCost(pc, length, firstByte, base),
                      general->generalInstructionBusCost(pc, length, firstByte, base));
            expectSameTimingState(*onePass, *general);
            if (plain) ++fastAgreed;
            if (HasFailure()) return;
        }
        quietDestroy(onePass);
        quietDestroy(general);
    }
    EXPECT_GT(fastAgreed, 10000u) << "the streams exercise the one-pass costing";
}

}  // namespace
