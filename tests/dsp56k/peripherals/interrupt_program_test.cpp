#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "program_dsp.h"

// DSP programs whose interrupt handlers count the timer, DAX and HDI08 interrupts into X memory,
// run by the interpreter. The tests step one instruction at a time and note the instruction
// count at which each handler's count goes up.

namespace dsp56k {
namespace {
using test::ProgramDsp;

// Steps 'n' instructions and returns, for each step that changed X:address, the
// instruction count after it.
std::vector<uint64_t> countChanges(ProgramDsp& m, TWord address, uint64_t n) {
    std::vector<uint64_t> at;
    TWord last = m.x(address);
    for (uint64_t i = 0; i < n; ++i) {
        m.dsp.exec();
        if (m.x(address) != last) {
            last = m.x(address);
            at.push_back(m.dsp.instructions);
        }
    }
    return at;
}

// Each event is handled within 'latency' instructions of its own instruction count.
void expectHandledAt(const std::vector<uint64_t>& handled, const std::vector<uint64_t>& events, uint64_t latency) {
    ASSERT_EQ(handled.size(), events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_GT(handled[i], events[i]) << i;
        EXPECT_LE(handled[i], events[i] + latency) << i;
    }
}
}  // namespace

// Timer 0 (compare value 1000, reload mode, from TLR 0) fires every 1001 timer clocks, 2002
// DSP cycles, counted from its enable (whose first clock loads TLR); timer 1, 3001 clocks
// below the wrap, overflows once, 6002 cycles after its count was written. Each handler runs
// within a few instructions of its event, and the events do not drift.
TEST(InterruptProgram, TimerCompareAndOverflowAtTheirTimerClock) {
    ProgramDsp m;
    m.load("periph_timer");
    const TimerUnit& t = m.px.getTimers();
    uint64_t enabled0 = 0, written1 = 0;
    for (int i = 0; i < 1000 && !written1; ++i) {
        const uint64_t before = m.dsp.cycles;
        m.dsp.exec();
        if (!enabled0 && (t.getTimer(0).TCSR & TimerUnit::TCSR_TE)) enabled0 = before;
        if (t.getTimer(1).TCR == 0xfff447u) written1 = before;
    }
    ASSERT_NE(written1, 0u);

    std::vector<uint64_t> compares, overflows;
    TWord lastCompare = m.x(0x30), lastOverflow = m.x(0x31);
    while (m.dsp.cycles < enabled0 + 5 * 2002 + 100) {
        m.dsp.exec();
        if (m.x(0x30) != lastCompare) compares.push_back(m.dsp.cycles), lastCompare = m.x(0x30);
        if (m.x(0x31) != lastOverflow) overflows.push_back(m.dsp.cycles), lastOverflow = m.x(0x31);
    }
    constexpr uint64_t latency = 60;  // the handler's jump and first instructions
    ASSERT_EQ(compares.size(), 5u);
    for (uint64_t k = 1; k <= 5; ++k) {
        EXPECT_GT(compares[k - 1], enabled0 + k * 2002) << k;
        EXPECT_LE(compares[k - 1], enabled0 + k * 2002 + latency) << k;
    }
    ASSERT_EQ(overflows.size(), 1u);
    EXPECT_GT(overflows[0], written1 + 6000);
    EXPECT_LE(overflows[0], written1 + 6002 + latency);
    EXPECT_EQ(m.x(0x30), 5u);
    EXPECT_EQ(m.x(0x31), 1u);
    // timer 1 met its compare value $FFFFFF on the way to the wrap
    EXPECT_EQ(t.getTimer(1).TCSR, TimerUnit::TCSR_TE | TimerUnit::TCSR_TOIE | TimerUnit::TCSR_TCF);
}

// Reload mode at the programmed periods: TCPR 999 from TLR 0 fires every 1,000 timer clocks
// (2,000 cycles) and TCPR 49 every 50 (100 cycles), however short; no count read by the
// program passes its compare value.
TEST(InterruptProgram, TimerPeriodsInReloadMode) {
    ProgramDsp m;
    m.load("periph_timer_period");
    const TimerUnit& t = m.px.getTimers();
    uint64_t enabled = 0;
    for (int i = 0; i < 1000 && !enabled; ++i) {
        const uint64_t before = m.dsp.cycles;
        m.dsp.exec();
        if (t.getTimer(0).TCSR & TimerUnit::TCSR_TE) enabled = before;
    }
    ASSERT_NE(enabled, 0u);
    m.runCycles(enabled + 200000 + 500 - m.dsp.cycles);
    EXPECT_EQ(m.x(0x30), 100u);
    EXPECT_GE(m.x(0x31), 2000u);
    EXPECT_LE(m.x(0x31), 2005u);
    EXPECT_LE(m.x(0x32), 999u);
    EXPECT_GE(m.x(0x32), 950u);
    EXPECT_LE(m.x(0x33), 49u);
    EXPECT_GE(m.x(0x33), 40u);
}

// With EXTAL 3.072 MHz, PLL x 33 and the EXTAL / 384 source the DAX sends a frame every
// 12,672 instructions from the moment its pins are switched over, and each frame raises the
// audio data empty interrupt; the handler's writes are the next frame's audio pair.
TEST(InterruptProgram, DaxFramesAndInterruptsAtTheFramePeriod) {
    ProgramDsp m;
    m.px.getSampleClock().setExtal(3072000);
    struct Frame {
        uint64_t at;
        uint32_t a, b;
    };
    std::vector<Frame> frames;
    m.px.getDax().audioCallback = [&](uint32_t a, uint32_t b, uint32_t) {
        frames.push_back({m.dsp.instructions, a, b});
    };
    m.load("periph_dax");

    constexpr TWord pcrdWrite = 0x10c;
    ASSERT_TRUE(m.runToPC(pcrdWrite));
    const uint64_t start = m.dsp.instructions;
    const std::vector<uint64_t> handled = countChanges(m, 0x32, 4 * 12672 + 100);
    ASSERT_EQ(frames.size(), 4u);
    std::vector<uint64_t> events;
    for (uint64_t n = 1; n <= 4; ++n) {
        EXPECT_EQ(frames[n - 1].at, start + n * 12672) << n;
        events.push_back(start + n * 12672);
    }
    expectHandledAt(handled, events, 8);
    EXPECT_EQ(m.px.getDax().getCyclesPerFrame(), 12672u);
    // the first frame has nothing written (the pair of reset); each later one the count
    for (uint32_t n = 1; n < 4; ++n) {
        EXPECT_EQ(frames[n].a, n) << n;
        EXPECT_EQ(frames[n].b, n) << n;
    }
    EXPECT_EQ(m.x(0x32), 4u);
}

// Receive events of the HDI08 are paced 200 instructions apart (and wait for the read of
// the word before): a program that reads HORX in its receive handler takes the host's
// words at 200, 400 and 600 instructions.
TEST(InterruptProgram, Hdi08ReceiveHandlerTakesTheWordsAtThePace) {
    ProgramDsp m;
    m.load("periph_hdi08");
    const std::vector<uint32_t> words = {0x111111, 0x222222, 0x333333};
    m.px.getHdi08().writeRX(words.data(), words.size());
    const std::vector<uint64_t> handled = countChanges(m, 0x34, 1000);
    expectHandledAt(handled, {200, 400, 600}, 8);
    for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(m.x(0x40 + static_cast<TWord>(i)), words[i]) << i;
    EXPECT_EQ(m.x(0x43), 0u);
    EXPECT_EQ(m.px.read(HDI08::M_HSR, Nop) & HDI08::HSR_HRDF, 0u);
}
}  // namespace dsp56k
