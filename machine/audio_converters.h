// Models of the board's audio converters around the DSP: the output DAC's reconstruction
// filter with its two AC-coupling high-passes, and the AUDIO IN stage's 20-bit converter
// with its DC blocker and conversion delay. Both take and give 24-bit sample words.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

// The output path: a 35-tap symmetric FIR (the DAC's interpolation filter as heard at the
// frame rate), a clamp to 24 bits and two one-pole high-passes of 0.22 s and 1.0 s.
class DacModel {
public:
    static constexpr int kTaps = 35;

    explicit DacModel(uint32_t sampleRate = 48000);
    void setSampleRate(uint32_t sampleRate);
    // One sample of channel 0 (left) or 1 (right), a sign-extended 24-bit value.
    int32_t process(int channel, int32_t x);
    // One sample of each channel: the same as process(0, left) and then process(1, right),
    // the two filters computed side by side.
    void processPair(int32_t& left, int32_t& right);

    double c1() const { return m_c1; }
    double c2() const { return m_c2; }
    static const std::array<double, kTaps>& taps();

private:
    struct Channel {
        // The newest kTaps inputs, stored twice over (entry i and i + kTaps hold the same
        // input) so that the kTaps entries from index on run without wrapping.
        std::array<double, 2 * kTaps> history{};
        int index = 0;
        double in1 = 0, out1 = 0;  // first high-pass: previous input and output
        double in2 = 0, out2 = 0;  // second high-pass
    };
    // Takes x into the channel's history; the newest kTaps inputs from the returned place on.
    [[gnu::always_inline]] static const double* pushInput(Channel& c, int32_t x);
    // The clamped filter output y through the two high-passes, rounded.
    [[gnu::always_inline]] int32_t highPasses(Channel& c, double y) const;

    double m_c1 = 0, m_c2 = 0;
    Channel m_channels[2];
};

// The input path: scaled by 1/1.5 into the converter's range (clip flagged beyond it), a DC
// blocker at 0.9 Hz, quantised to 20 bits in bits 23-4 of the word, delivered 29
// conversions late.
class AdcModel {
public:
    static constexpr int kDelay = 29;

    struct Result {
        int32_t word;
        bool clipped;
    };

    explicit AdcModel(uint32_t sampleRate = 48000);
    Result convert(int channel, double x);
    static double blockerCoefficient();

private:
    struct Channel {
        double in1 = 0, out1 = 0;
        std::array<int32_t, kDelay> delay{};
        int index = 0;
    };
    double m_r;
    Channel m_channels[2];
};

// The AUDIO IN level knob's taper: 0 at 0, 0.1 at half way, 1 at full; linear pieces.
double inputLevelCurve(double v);

// Halves away from zero.
inline double roundHalfAway(double v) {
    // floor by a conversion to integer where that is exact, else the library's
    auto floorOf = [](double x) {
        if (!(x < 0x1p52 && x > -0x1p52)) return std::floor(x);
        const double t = static_cast<double>(static_cast<int64_t>(x));
        return t > x ? t - 1.0 : t;
    };
    return v < 0 ? -floorOf(-v + 0.5) : floorOf(v + 0.5);
}
