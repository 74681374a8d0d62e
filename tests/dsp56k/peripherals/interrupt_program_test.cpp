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

// The timer unit advances every 2048 instructions by 1024 timer clocks. Timer 0 (compare
// value 1000, reload mode) meets its compare at every advance; timer 1, 3000 clocks below
// the wrap, overflows at the third advance. Each handler runs right after its advance.
TEST(InterruptProgram, TimerCompareAndOverflowAtTheAdvances) {
    ProgramDsp m;
    m.load("periph_timer");
    std::vector<uint64_t> compares, overflows;
    TWord lastCompare = 0, lastOverflow = 0;
    for (uint64_t i = 0; i < 5 * 2048 + 100; ++i) {
        m.dsp.exec();
        if (m.x(0x30) != lastCompare) compares.push_back(m.dsp.instructions), lastCompare = m.x(0x30);
        if (m.x(0x31) != lastOverflow) overflows.push_back(m.dsp.instructions), lastOverflow = m.x(0x31);
    }
    expectHandledAt(compares, {2048, 2 * 2048, 3 * 2048, 4 * 2048, 5 * 2048}, 8);
    // at the third advance both wait; the overflow handler follows the compare handler
    expectHandledAt(overflows, {3 * 2048}, 16);
    EXPECT_EQ(m.x(0x30), 5u);
    EXPECT_EQ(m.x(0x31), 1u);

    TimerUnit& t = m.px.getTimers();
    EXPECT_EQ(m.px.read(TimerUnit::M_TCR0, Nop), 5u * 24u);  // the overshoot kept at each reload
    EXPECT_EQ(m.px.read(TimerUnit::M_TCR0 - 4, Nop), 0xfff447u + 5 * 1024 - 0x1000000);
    EXPECT_EQ(t.getTimer(1).TCSR, TimerUnit::TCSR_TE | TimerUnit::TCSR_TOIE);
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
