// Event batching: the batched peripherals reach exactly the states and interrupt entries of
// a tick after every instruction; the horizon, its reasons and the batch-ending conditions;
// the scheduled panel inputs.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/board/panel_schedules.h"
#include "core/board/peripheral_timing.h"
#include "tests/support/periph_machine.h"

using namespace mcu;

namespace {

using namespace periph_test;

using Entry = InterruptEntry;

struct Outcome {
    std::vector<Entry> entries;
    std::vector<uint8_t> reads;
    uint16_t tcnt1 = 0, tcnt4 = 0;
    uint16_t adc[4] = {};
    uint64_t ticked = 0;
};

// A workload of timers, converter and interrupt handlers driven instruction by
// instruction: `batched` hands each instruction's cycles to tickPeripherals, otherwise to
// tickPeripheralsNow (what the machine does with batching switched off).
Outcome runWorkload(bool batched) {
    auto m = makeMachine();
    for (uint32_t v = 0; v < 128; ++v) setVector(*m, v, kHandlers + 16 * v);
    mode2(*m, 0);
    m->setKnobInput(0, 0, 11);
    m->setKnobInput(1, 0, 22);
    captured([&] {
        m->writeByte(0xFFFEC9, 0x03);  // IPRF: TPU1 level 3
        m->writeByte(0xFFFECB, 0x50);  // IPRH: TPU4 level 5
        m->writeByte(0xFFFEC8, 0x02);  // IPRE: ADI level 2
        m->writeWord(0xFFFFE8, 1234);  // TGR1A
        m->writeByte(0xFFFFE0, 0x21);  // TCR1: clear on TGRA, phi/4
        m->writeByte(0xFFFFE4, 0x01);
        m->writeWord(0xFFFE9A, 0x0100);  // TGR4B
        m->writeByte(0xFFFE90, 0x03);    // TCR4: phi/64, free running
        m->writeByte(0xFFFE94, 0x12);    // TIER4: TCIEV, TGIEB
        m->writeByte(0xFFFFC0, 0x12);    // start channels 1 and 4
        m->writeWord(0xFFFE96, 0xF000);  // TCNT4: an overflow within the run
        m->writeByte(0xFFFF98, 0x75);    // A/D: ADIE, ADST, SCAN, AN4-AN5
    });
    Outcome out;
    std::mt19937 rng(12345);
    uint64_t handed = 0;
    auto hand = [&](uint32_t cycles) {
        handed += cycles;
        m->addCycles(cycles);
        if (batched)
            m->tickPeripherals(cycles);
        else
            m->tickPeripheralsNow(cycles);
        if (m->irqPendingCount() != 0) m->irqTryService();  // the step loop's acceptance point
    };
    m->pc = kMainPc;
    const uint64_t ticked0 = m->m_tickedCycles;
    captured([&] {
        for (uint32_t i = 0; i < 60000; ++i) {
            const uint32_t cycles = 2 + rng() % 11;
            if (m->pc >= kHandlers) {
                // A handler: acknowledge its source through the registers, then return.
                const uint32_t v = (m->pc - kHandlers) / 16;
                out.entries.push_back({i, v, m->getCycles()});
                if (v == 40) m->writeByte(0xFFFFE5, 0xFE);
                if (v == 57) m->writeByte(0xFFFE95, 0xFD);
                if (v == 58) m->writeByte(0xFFFE95, 0xEF);
                if (v == 28) m->writeByte(0xFFFF98, static_cast<uint8_t>(m->readByte(0xFFFF98) & 0x7F));
                m->executeRTE();
                m->pc = kMainPc;
                hand(cycles);
                continue;
            }
            if (i % 97 == 0) out.reads.push_back(m->readByte(0xFFFFE7));  // TCNT1 low byte
            hand(cycles);
        }
        m->flushPeripheralCycles();
    });
    out.tcnt1 = m->tpu[0].tcnt;
    out.tcnt4 = m->tpu[2].tcnt;
    for (int n = 0; n < 4; ++n) out.adc[n] = m->addr[n];
    out.ticked = m->m_tickedCycles - ticked0;
    EXPECT_EQ(out.ticked, handed);
    return out;
}

TEST(PeripheralBatching, SameEntriesAndStatesAsATickAfterEveryInstruction) {
    const Outcome batched = runWorkload(true);
    const Outcome each = runWorkload(false);
    ASSERT_GT(batched.entries.size(), 50u);
    size_t perVector[64] = {};
    for (const Entry& e : batched.entries) ++perVector[e.vector & 63];
    EXPECT_GT(perVector[40], 0u);
    EXPECT_GT(perVector[57], 0u);
    EXPECT_GT(perVector[58], 0u);
    EXPECT_GT(perVector[28], 0u);
    EXPECT_EQ(batched.entries, each.entries);
    EXPECT_EQ(batched.reads, each.reads);
    EXPECT_EQ(batched.tcnt1, each.tcnt1);
    EXPECT_EQ(batched.tcnt4, each.tcnt4);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(batched.adc[n], each.adc[n]);
    EXPECT_EQ(batched.ticked, each.ticked);
}

TEST(PeripheralBatching, TickedCyclesLagByTheBatch) {
    auto m = makeMachine();
    captured([&] { m->writeByte(0xFFFFC0, 0x02); });
    m->tickPeripherals(4);  // horizon 0 at construction: ticks at once
    EXPECT_EQ(m->batchedCycles, 0u);
    EXPECT_EQ(m->m_tickedCycles, 4u);
    EXPECT_EQ(m->peripheralHorizon, 0xFFFFu - 4);  // TGR1A = 0xFFFF comes before the overflow
    EXPECT_EQ(periph_timing::horizonReason, periph_timing::kReasonTpu);
    m->tickPeripherals(6);
    EXPECT_EQ(m->batchedCycles, 6u);
    EXPECT_EQ(m->m_tickedCycles, 4u);
    m->flushPeripheralCycles();
    EXPECT_EQ(m->m_tickedCycles, 10u);
}

TEST(PeripheralBatching, PendingInterruptEndsTheBatch) {
    auto m = makeMachine();
    m->restoreCcr(0x80);
    captured([&] { m->writeByte(0xFFFFC0, 0x02); });
    m->tickPeripherals(4);
    m->tickPeripherals(4);
    EXPECT_EQ(m->batchedCycles, 4u);
    m->irqRaise(40);  // masked: stays pending
    m->tickPeripherals(4);
    EXPECT_EQ(m->batchedCycles, 0u);
    EXPECT_EQ(m->m_tickedCycles, 12u);
}

TEST(PeripheralBatching, EqualLimitsKeepTheEarlierReason) {
    auto m = makeMachine();
    captured([&] {
        m->writeWord(0xFFFFE8, 266);  // TGR1A: the match after 266 counts
        m->writeByte(0xFFFFC0, 0x02);
        m->writeByte(0xFFFF98, 0x24);  // a conversion of 266 states
    });
    EXPECT_EQ(m->computePeripheralHorizon(), 266u);
    EXPECT_EQ(periph_timing::horizonReason, periph_timing::kReasonAdc);
    m->adcCyclesLeft = 300;
    EXPECT_EQ(m->computePeripheralHorizon(), 266u);
    EXPECT_EQ(periph_timing::horizonReason, periph_timing::kReasonTpu);
}

TEST(PeripheralBatching, PrescaledHorizonCountsThePhase) {
    auto m = makeMachine();
    captured([&] {
        m->writeWord(0xFFFFE8, 10);
        m->writeByte(0xFFFFE0, 0x02);  // phi/16
        m->writeByte(0xFFFFC0, 0x02);
    });
    m->tpuCycleCount = 5;  // 5 cycles into a prescaler period
    EXPECT_EQ(m->computePeripheralHorizon(), 10u * 16 - 5);
}

TEST(PeripheralBatching, NothingRunningMeansNoLimit) {
    auto m = makeMachine();
    EXPECT_EQ(m->computePeripheralHorizon(), ~uint64_t{0});
    EXPECT_EQ(periph_timing::horizonReason, periph_timing::kReasonNone);
}

TEST(PanelSchedule, KeyEntriesBecomePressAndRelease) {
    const auto events = parsePanelKeys("0.5:2.3;1:0.7:0.25;bad;2:9.9");
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].cycle, 5000000u);
    EXPECT_TRUE(events[0].press);
    EXPECT_EQ(events[1].cycle, 6000000u);
    EXPECT_FALSE(events[1].press);
    EXPECT_EQ(events[2].cycle, 10000000u);
    EXPECT_EQ(events[3].cycle, 12500000u);

    auto m = makeMachine();
    PanelSchedules s("0.5:2.3", nullptr, nullptr);
    std::string out = captured([&] { s.applySwitchEvents(*m); });
    EXPECT_NE(out.find("[PANELKEYS] 2 scheduled switch events"), std::string::npos);
    EXPECT_EQ(m->panelInputs.switchMask(), 0u);
    m->m_cycles = 5000000;
    out = captured([&] { s.applySwitchEvents(*m); });
    EXPECT_EQ(m->panelInputs.switchRow(2), 0x08);
    EXPECT_NE(out.find("[PANELKEYS] t=0.500 SS2/T3 down"), std::string::npos);
    m->m_cycles = 6000000;
    captured([&] { s.applySwitchEvents(*m); });
    EXPECT_EQ(m->panelInputs.switchMask(), 0u);
}

TEST(PanelSchedule, KnobEntriesSetTheKnobInputs) {
    auto m = makeMachine();
    PanelSchedules s(nullptr, "0.1:1.2:2000;0.2:4.0:5;x", nullptr);
    m->m_cycles = 3000000;
    const std::string out = captured([&] { s.applyKnobEventsAndLedDump(*m); });
    EXPECT_EQ(m->panelInputs.knobInput(1, 2), 1023);
    EXPECT_NE(out.find("[PANELKNOBS] 2 scheduled knob events"), std::string::npos);
    EXPECT_NE(out.find("AN5/X2 = 1023"), std::string::npos);
    EXPECT_NE(out.find("AN8/X0 = 5"), std::string::npos);  // out of range: consumed, printed
}

}  // namespace
