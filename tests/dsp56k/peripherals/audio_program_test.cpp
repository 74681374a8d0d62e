#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "program_dsp.h"

// DSP programs that drive the ESAI and the SHI of the 56362 set through their registers and
// answer their interrupts in DSP code, run by the interpreter.

namespace dsp56k {
namespace {
using test::ProgramDsp;

struct StereoFrame {
    uint64_t cycles;
    uint32_t count;
    Audio::TxEntry left, right;
};
}  // namespace

// The board's clocking (EXTAL 3.072 MHz, PLL x 33 set by the program's PCTL write: 1056
// cycles a slot) and a two-slot frame: the sink gets a stereo frame every 2112 DSP cycles,
// carrying what the interrupt handler wrote to TX0 and TX1 for each slot.
TEST(AudioProgram, EsaiInterruptHandlerFeedsStereoFramesEvery2112Cycles) {
    ProgramDsp m;
    SampleClock& clock = m.px.getSampleClock();
    clock.setExtal(3072000);
    clock.setSampleRate(48000);
    clock.useCycleCounter();

    std::vector<StereoFrame> frames;
    m.px.getEsai().txFrameSink = [&](uint64_t& counter, const Audio::TxFrame& f) {
        ++counter;
        frames.push_back({m.dsp.cycles, f.count, f.entries[0], f.entries[1]});
    };
    m.load("periph_esai_tx");
    // up to the TCR write that starts the port (at "loop" - 1): the slot phase starts there
    constexpr TWord tcrWrite = 0x124;
    ASSERT_TRUE(m.runToPC(tcrWrite));
    const uint64_t start = m.dsp.cycles;
    m.runCycles(200 * 2112);

    EXPECT_EQ(clock.getCyclesPerSample(), 1056u);
    EXPECT_EQ(m.px.getEsai().getTCR() & 3, 3u);
    EXPECT_EQ(m.px.getPortC().getPCRC(), 0xfffu);
    ASSERT_GE(frames.size(), 190u);

    // Every transmit interrupt was taken by the handler: one slot word pair each, plus the
    // prefill of slot 0 before the port started.
    const uint32_t taken = m.x(0x11);
    EXPECT_EQ(m.x(0x10), taken + 1);
    EXPECT_GE(taken, 2 * frames.size());
    EXPECT_LE(taken, 2 * frames.size() + 2);

    // Frame n ends at start + 1056 + 2112 n. The set is scheduled in instructions while the
    // clock counts cycles, so a wake-up comes late when the program's cycles per instruction
    // rise above what the clock measured last (the first two frames, while it has measured
    // nothing yet, and now and then after the handler's longer instructions); the slot phase
    // never drifts, no frame is late by a whole slot and nearly all come within an
    // instruction of their boundary.
    size_t onTime = 0;
    for (size_t n = 0; n < frames.size(); ++n) {
        const StereoFrame& f = frames[n];
        const uint64_t boundary = start + 1056 + 2112 * n;
        EXPECT_GE(f.cycles, boundary) << n;
        EXPECT_LT(f.cycles, boundary + 1056) << n;
        if (f.cycles < boundary + 8) ++onTime;
        EXPECT_EQ(f.count, 2u) << n;
        EXPECT_EQ(f.left[0], 2 * n) << n;
        EXPECT_EQ(f.right[0], 2 * n + 1) << n;
        EXPECT_EQ(f.left[1], (2 * n) | 0x800000) << n;
        EXPECT_EQ(f.right[1], (2 * n + 1) | 0x800000) << n;
    }
    EXPECT_GE(onTime, frames.size() * 95 / 100);
    EXPECT_EQ((clock.getLastTick() - start) % 1056, 0u);
    EXPECT_FALSE(m.px.getEsai().getStatus() & Esai::M_TUE);
}

// The host exchanges words with a program that answers each received word with its
// complement: every exchange returns the answer to the word before, the receive and the
// transmit data interrupts are taken once a word, and an exchange before the program has
// answered is an underrun that repeats the last word (the very first one too: the transmit
// register is empty after reset).
TEST(AudioProgram, ShiExchangeRoundTripsWithTheInterrupts) {
    ProgramDsp m;
    m.load("periph_shi_echo");
    m.runInstructions(100);
    Shi& shi = m.px.getShi();
    ASSERT_TRUE(shi.getHCSR() & Shi::HCSR_HEN);

    const std::vector<uint32_t> words = {0x123456, 0x000001, 0xfedcba, 0x800000, 0x7fffff};
    uint32_t expected = 0;  // HTX after reset
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(shi.exchangeWord(words[i]), expected) << i;
        m.runInstructions(100);
        EXPECT_EQ(m.x(0x23), words[i]) << i;
        EXPECT_EQ(m.x(0x20), i + 1) << i;  // receive interrupts
        EXPECT_EQ(m.x(0x21), i) << i;      // transmit data interrupts
        EXPECT_EQ(m.x(0x22), 1u) << i;     // the first exchange's underrun
        EXPECT_EQ(shi.getCount(), 0u) << i;
        expected = ~words[i] & 0xffffff;
    }
    EXPECT_EQ(shi.getReadCount(), words.size());

    // Two exchanges before the program answers: the second repeats the last answer.
    EXPECT_EQ(shi.exchangeWord(0x000100), expected);
    EXPECT_EQ(shi.exchangeWord(0x000200), expected);
    EXPECT_TRUE(shi.getHCSR() & Shi::HCSR_HTUE);
    m.runInstructions(200);
    EXPECT_EQ(m.x(0x21), words.size());
    EXPECT_EQ(m.x(0x22), 2u);
    EXPECT_EQ(m.x(0x20), words.size() + 2);
    EXPECT_EQ(m.x(0x23), 0x000200u);
    EXPECT_EQ(shi.exchangeWord(0), 0xfffdffu);
}
}  // namespace dsp56k
