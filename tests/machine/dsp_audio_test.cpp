// The DSP's audio: transmit frames into the output ring (only once a host drives the audio,
// through the DAC model, with the 20-bit cut), receive frames from the AUDIO IN rings
// through the input stage and the ADC model, and the converters' constants.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "machine/audio_converters.h"
#include "tests/support/dsp_link_fixture.h"

namespace {

using namespace vq4k_test;
using dsp56k::Audio;

// Builds a frame with words on the first transmitter only; the first index is the slot. With
// `slots` at 1 the right word is still stored, but the count tells the receiver of the frame to
// ignore it.
Audio::TxFrame txFrame(uint32_t left, uint32_t right, uint32_t slots = 2) {
    Audio::TxFrame f;
    f.count = slots;
    f.entries[0][0] = left;
    f.entries[1][0] = right;
    return f;
}

class DspAudio : public ::testing::Test {
protected:
    // The switch is set before the link is built and removed right afterwards, so it acts on this
    // construction and does not leak into later tests. With the model off, the tests can expect
    // exact sample values.
    explicit DspAudio(bool dacModel = false) {
        if (!dacModel) ::setenv("VQ4K_DACMODEL", "0", 1);
        b = std::make_unique<BuiltLink>();
        ::unsetenv("VQ4K_DACMODEL");
    }
    // Hands the frame straight to the ESAI's sink, as if the DSP had sent it, without running a
    // DSP program. The sink must raise the frame counter by exactly one.
    void transmit(const Audio::TxFrame& f) {
        uint64_t counter = 0;
        b->px().getEsai().txFrameSink(counter, f);
        EXPECT_EQ(counter, 1u);
    }
    // Pops until the ring reports empty, oldest frame first, so a second call returns only what
    // was transmitted since.
    std::vector<std::pair<int32_t, int32_t>> drain() {
        std::vector<std::pair<int32_t, int32_t>> out;
        int32_t l, r;
        while (b->link->popOutputFrame(l, r)) out.push_back({l, r});
        return out;
    }
    // Each call asks the source for one frame and so moves the input on by one sample per channel.
    Audio::RxFrame receive() {
        Audio::RxFrame f;
        uint64_t counter = 0;
        b->px().getEsai().rxFrameSource(counter, f);
        return f;
    }
    // A pointer, so that the link can be built in the constructor's body, after the environment is
    // set.
    std::unique_ptr<BuiltLink> b;
};

TEST_F(DspAudio, FramesEnterTheRingOnlyOnceAHostDrivesTheAudio) {
    transmit(txFrame(0x100000, 0x200000));
    EXPECT_EQ(b->link->counters().framesProduced, 1u);
    EXPECT_EQ(b->link->outputFill(), 0u);
    b->link->enableAudioOutput();
    // The 24-bit words must come out sign-extended: 0xF00000 - 0x1000000 = -0x100000, and 0x800000
    // becomes -8388608.
    transmit(txFrame(0x100000, 0xF00000));
    transmit(txFrame(0x800000, 0x7FFFFF));
    transmit(txFrame(0x123456, 0, 1));  // one slot: counted, no output frame
    EXPECT_EQ(b->link->counters().framesProduced, 4u);
    const auto frames = drain();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], std::make_pair(0x100000, -0x100000));
    EXPECT_EQ(frames[1], std::make_pair(-8388608, 8388607));
    // Words are counted per slot whether or not the frame reaches the ring: slot 0 in all four
    // frames, slot 1 in the three that had two slots.
    EXPECT_EQ(b->link->txWordCount(0, 0), 4u);
    EXPECT_EQ(b->link->txWordCount(1, 0), 3u);
}

TEST_F(DspAudio, TheTwentyBitCutClearsTheLowFourBits) {
    b->link->enableAudioOutput();
    b->link->dac20 = 1;
    // The cut clears bits and does not round: 0x7FFFF5 becomes 0x7FFFF0, and 0xFFFFFF, which is
    // -1, becomes 0xFFFFF0 = -16, where rounding would have given 0.
    transmit(txFrame(0x7FFFF5, 0xFFFFFF));
    const auto frames = drain();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], std::make_pair(0x7FFFF0, -16));
}

// When the ring is full the new frame is lost, not the oldest. After ten frames too many the ring
// still runs from 0 to kFrames - 1.
TEST_F(DspAudio, AFullRingDropsAndCountsFramesTheDspNeverWaits) {
    b->link->enableAudioOutput();
    for (uint32_t i = 0; i < OutputRing::kFrames + 10; ++i) transmit(txFrame(i & 0x7FFFFF, 0));
    EXPECT_EQ(b->link->outputFill(), OutputRing::kFrames);
    EXPECT_EQ(b->link->counters().outputOverflows, 10u);
    const auto frames = drain();
    EXPECT_EQ(frames.front().first, 0);
    EXPECT_EQ(frames.back().first, static_cast<int32_t>(OutputRing::kFrames - 1));
}

class DspAudioWithDac : public DspAudio {
protected:
    DspAudioWithDac() : DspAudio(true) {}
};

// The filter has memory, so the reference must see the same samples in the same order from its
// first one on. The input is a square wave that changes sign every ten samples, and each frame in
// must give exactly one frame out.
TEST_F(DspAudioWithDac, TheDacModelFiltersTheOutput) {
    b->link->enableAudioOutput();
    DacModel reference(48000);
    for (int i = 0; i < 100; ++i) {
        const int32_t x = (i / 10) % 2 ? 0x200000 : -0x200000;
        transmit(txFrame(static_cast<uint32_t>(x) & 0xFFFFFF, 0));
        const auto frames = drain();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].first, reference.process(0, x)) << i;
    }
}

TEST(DacModel, TheFilterIsSymmetricAndTheHighPassesHaveTheirTimeConstants) {
    const auto& h = DacModel::taps();
    for (int k = 0; k < DacModel::kTaps; ++k) EXPECT_EQ(h[k], h[DacModel::kTaps - 1 - k]);
    EXPECT_NEAR(DacModel(48000).c1(), 0.999905312, 1e-9);
    EXPECT_NEAR(DacModel(48000).c2(), 0.999979167, 1e-9);
    // A step of full scale stays clamped to 24 bits.
    DacModel m(48000);
    int32_t y = 0;
    for (int i = 0; i < 40; ++i) y = m.process(0, 8388607);
    EXPECT_LE(y, 8388607);
    EXPECT_GT(y, 8388607 * 0.99);
}

// Two separate models are needed because each carries its own filter history. Comparing every
// sample exactly shows that the pair version changes neither channel's result and lets nothing
// cross between them.
TEST(DacModel, APairIsTheTwoChannelsOneAfterTheOther) {
    DacModel pairs(48000), single(48000);
    uint32_t x = 1;
    for (int i = 0; i < 20000; ++i) {
        // Unsigned overflow wraps by definition, so the noise is the same on each run and a
        // failure can be repeated.
        x = x * 1664525u + 1013904223u;
        // full-scale noise, steps and silence in turn
        const int32_t l = i % 3000 < 1000 ? static_cast<int32_t>(x << 8) >> 8 : (i / 50) % 2 ? 8388607 : -8388608;
        // The right channel takes the upper 24 bits of x where the left takes the lower 24, so the
        // two carry different noise and swapped channels would be noticed.
        const int32_t r = i % 5000 < 4000 ? static_cast<int32_t>(x) >> 8 : 0;
        int32_t pl = l, pr = r;
        pairs.processPair(pl, pr);
        ASSERT_EQ(pl, single.process(0, l)) << i;
        ASSERT_EQ(pr, single.process(1, r)) << i;
    }
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. EXPECT_EQ treats 0.0 and -0.0 as equal,
// so the sign of a zero is left to the next test.
TEST(RoundHalfAway, MatchesTheLibrarysFloorOnBothSides) {
    auto reference = [](double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); };
    const double values[] = {0.0,           -0.0,      0.5,        -0.5,         1.5,           -1.5,     2.4999999999,
                             -2.4999999999, 8388607.5, -8388608.5, 0x1p52 - 0.5, -0x1p52 + 0.5, 0x1p52,   -0x1p52,
                             0x1p60,        -0x1p60,   1e300,      -1e300,       4.7e-310,      -4.7e-310};
    for (double v : values) EXPECT_EQ(roundHalfAway(v), reference(v)) << v;
    uint64_t x = 99;
    for (int i = 0; i < 100000; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        const double v = (static_cast<double>(static_cast<int64_t>(x)) / 9.223372036854775808e18) * 3e7;
        ASSERT_EQ(roundHalfAway(v), reference(v)) << v;
        // Rounding and adding a half produces an exact tie; at this size, up to 30 million, a
        // double holds the half without loss.
        ASSERT_EQ(roundHalfAway(std::round(v) + 0.5), reference(std::round(v) + 0.5)) << v;
    }
}

// The same bits as the library's floor gives, the sign of a zero and NaN included: every
// half (the ties), its neighbours on both sides, negatives, both ends of the range the
// conversion to integer covers, and what lies beyond it.
TEST(RoundHalfAway, GivesTheSameBitsAsTheLibrarysFloorForEveryKindOfInput) {
    // The reference's own quirks count as correct here. For 0.49999999999999994 the sum with 0.5
    // rounds up to 1.0, so the answer is 1, not 0. For -0.25 the answer is -0.0, while an input of
    // -0.0 gives +0.0.
    auto reference = [](double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); };
    auto bits = [](double v) {
        uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    auto check = [&](double v) {
        const double got = roundHalfAway(v), want = reference(v);
        // Any NaN will do for a NaN, since its sign and payload bits carry no meaning here.
        if (std::isnan(want)) return std::isnan(got);
        return bits(got) == bits(want);
    };
    std::vector<double> values = {0.0,
                                  -0.0,
                                  std::numeric_limits<double>::denorm_min(),
                                  -std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::min(),
                                  -std::numeric_limits<double>::min(),
                                  0.49999999999999994,
                                  -0.49999999999999994,
                                  std::numeric_limits<double>::max(),
                                  -std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::quiet_NaN()};
    // the ties k + 0.5 and their neighbours, small and large, on both sides
    for (double k : {0.0, 1.0, 2.0, 3.0, 7.0, 1023.0, 8388606.0, 8388607.0, 8388608.0, 0x1p51 - 1, 0x1p51, 0x1p52 - 2,
                     0x1p52 - 1, 0x1p52, 0x1p53, 0x1p62, 0x1p63, 0x1p64}) {
        for (double sign : {1.0, -1.0}) {
            for (double v : {k, k + 0.5, k + 0.25, k + 0.75}) {
                const double s = sign * v;
                values.push_back(s);
                values.push_back(std::nextafter(s, 0.0));
                values.push_back(std::nextafter(s, sign * std::numeric_limits<double>::infinity()));
            }
        }
    }
    for (double v : values) EXPECT_TRUE(check(v)) << v << " gives " << roundHalfAway(v) << ", not " << reference(v);
    // every tie and its neighbours over the DAC's range
    for (int32_t k = -8388610; k <= 8388610; k += 7) {
        // Steps of seven give about 2.4 million ties, each tested with the nearest double on
        // either side.
        const double tie = k + 0.5;
        ASSERT_TRUE(check(tie)) << tie;
        ASSERT_TRUE(check(std::nextafter(tie, -1e9))) << tie;
        ASSERT_TRUE(check(std::nextafter(tie, 1e9))) << tie;
    }
    // random bit patterns: every exponent, fractions of every kind
    uint64_t x = 7;
    for (int i = 0; i < 200000; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        double v;
        std::memcpy(&v, &x, sizeof v);
        ASSERT_TRUE(check(v)) << v;
    }
}

// The first 29 conversions return 0 and the thirtieth shows the step. The clip flag does not wait
// for that delay: 1.6 is reported on the very first conversion of a fresh model, with either sign.
TEST(AdcModel, AStepIsDelayed29ConversionsAndClipsBeyondTheConvertersRange) {
    AdcModel adc(48000);
    for (int i = 0; i < 29; ++i) {
        const AdcModel::Result r = adc.convert(0, 1.5);
        EXPECT_EQ(r.word, 0) << i;
        EXPECT_FALSE(r.clipped);
    }
    EXPECT_EQ(adc.convert(0, 1.5).word, 0x7FFBD0);
    EXPECT_NEAR(AdcModel::blockerCoefficient(), 0.99987178, 1e-8);
    EXPECT_TRUE(AdcModel(48000).convert(1, 1.6).clipped);
    EXPECT_TRUE(AdcModel(48000).convert(1, -1.6).clipped);
}

// Two straight pieces meet at 0.5: slope 0.2 below and 1.8 above, so 0.75 gives 0.1 + 0.25 * 1.8 =
// 0.55. Inputs below 0 or above 1 are held at the ends.
TEST(AdcModel, TheLevelCurve) {
    struct Case {
        double v, g;
    };
    for (const Case& c :
         {Case{-1, 0}, Case{0, 0}, Case{0.25, 0.05}, Case{0.5, 0.1}, Case{0.75, 0.55}, Case{1, 1}, Case{2, 1}})
        EXPECT_NEAR(inputLevelCurve(c.v), c.g, 1e-12) << c.v;
}

// Pushing samples also activates the rings. Forty samples cover the 35 frames read, so no underrun
// may be counted. The left input becomes 0.5 * 1.5 = 0.75, and the right is scaled by 0.1, the
// curve's value for a level of 0.5.
TEST_F(DspAudio, ReceiveFramesCarryTheConvertedInputInRx0OfTwoSlots) {
    const std::vector<float> half(40, 0.5f);
    b->link->pushInput(0, half.data(), half.size());
    b->link->pushInput(1, half.data(), half.size());
    b->link->setInputLevels(1.0f, 0.5f, false);
    AdcModel reference(48000);
    for (int i = 0; i < 35; ++i) {
        const Audio::RxFrame f = receive();
        ASSERT_EQ(f.count, 2u);
        const double expectL = 0.5 * 11.0 / 23.0 * 69.0 / 22.0 * 1.0;
        const double expectR = 0.5 * 11.0 / 23.0 * 3.0 * 0.1;
        EXPECT_EQ(f.entries[0][0], static_cast<uint32_t>(reference.convert(0, expectL).word)) << i;
        EXPECT_EQ(f.entries[1][0], static_cast<uint32_t>(reference.convert(1, expectR).word)) << i;
        EXPECT_EQ(f.entries[0][1], 0u);
        if (i < 29) {
            EXPECT_EQ(f.entries[0][0], 0u) << "the converter's delay";
        }
    }
    EXPECT_EQ(b->link->inputRing(0).underruns, 0u);
}

TEST(InputRing, AnInactiveRingIsSilentAReaderFarBehindSkipsAhead) {
    InputRing ring;
    ring.push(1.0f);
    // An inactive ring returns silence without consuming anything: the 1.0 pushed earlier is still
    // there after activation.
    EXPECT_EQ(ring.pop(), 0.0f) << "inactive";
    ring.active = 1;
    EXPECT_EQ(ring.pop(), 1.0f);
    EXPECT_EQ(ring.pop(), 0.0f);
    EXPECT_EQ(ring.underruns, 1u);
    for (uint32_t i = 0; i < 9601; ++i) ring.push(static_cast<float>(i));
    // With 9601 samples unread the reader jumps to 3840 behind the writer. The samples are
    // numbered from 0, so the one at position 9601 - 3840 = 5761 has that same value.
    EXPECT_EQ(ring.pop(), 9601.0f - 3840.0f) << "80 ms behind the writer";
    EXPECT_EQ(ring.skips, 1u);
    InputRing full;
    uint32_t taken = 0;
    // All kSamples places are usable, and push reports the five refused samples by returning
    // false.
    for (uint32_t i = 0; i < InputRing::kSamples + 5; ++i) taken += full.push(0.0f) ? 1 : 0;
    EXPECT_EQ(taken, InputRing::kSamples);
}

TEST(InputRing, TheLinkCountsSamplesAFullRingDrops) {
    BuiltLink b;
    std::vector<float> many(InputRing::kSamples + 7, 0.25f);
    b.link->pushInput(1, many.data(), many.size());
    EXPECT_EQ(b.link->counters().inputDrops, 7u);
    EXPECT_TRUE(b.link->inputRing(1).active);
    b.link->setInputActive(false);
    EXPECT_FALSE(b.link->inputRing(1).active);
}

}  // namespace
