/*
 * Runs samples through the output and input converter models, one per call, with filter state kept
 * per channel, so each channel's samples must arrive in time order. On the way out a sample enters
 * the history, then the FIR sum is taken, clamped and passed through two high-passes. On the way
 * in it is scaled, clipped, freed of DC, quantised and swapped with the oldest word of a delay
 * ring.
 */
#include "machine/audio_converters.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kHalfTaps[18] = {
    0.004930179357, -0.003549788894, 0.004714749311, -0.006035640213, 0.00749695542,  -0.00907595398,
    0.010745321002, -0.012470803149, 0.014213801227, -0.015933185813, 0.017585899444, -0.019127009236,
    0.02051489107,  -0.021711714331, 0.022680324934, -0.023394272761, 0.023830553103, 0.97602208649,
};

constexpr std::array<double, DacModel::kTaps> makeTaps() {
    std::array<double, DacModel::kTaps> h{};
    // The two indices meet at k = 17, since 34 - 17 = 17, so the last table entry becomes the
    // single centre tap.
    for (int k = 0; k < 18; ++k) h[k] = h[DacModel::kTaps - 1 - k] = kHalfTaps[k];
    return h;
}
constexpr std::array<double, DacModel::kTaps> kTapArray = makeTaps();

constexpr double kPi = 3.14159265358979323846;

}  // namespace

const std::array<double, DacModel::kTaps>& DacModel::taps() { return kTapArray; }

DacModel::DacModel(uint32_t sampleRate) { setSampleRate(sampleRate); }

void DacModel::setSampleRate(uint32_t sampleRate) {
    const double dt = 1.0 / static_cast<double>(sampleRate);
    m_c1 = 0.22 / (dt + 0.22);
    m_c2 = 1.0 / (dt + 1.0);
}

inline const double* DacModel::pushInput(Channel& c, int32_t x) {
    // Stepping backwards puts the newest input first, so tap k meets the input that is k samples
    // old. Adding kTaps - 1 keeps the remainder from going negative: index 0 moves to 34.
    c.index = (c.index + kTaps - 1) % kTaps;
    c.history[c.index] = c.history[c.index + kTaps] = x;
    return c.history.data() + c.index;
}

inline int32_t DacModel::highPasses(Channel& c, double y) const {
    y = std::clamp(y, -8388608.0, 8388607.0);
    const double y1 = m_c1 * (c.out1 + y - c.in1);
    c.in1 = y;
    c.out1 = y1;
    const double y2 = m_c2 * (c.out2 + y1 - c.in2);
    c.in2 = y1;
    c.out2 = y2;
    return static_cast<int32_t>(roundHalfAway(y2));
}

int32_t DacModel::process(int channel, int32_t x) {
    Channel& c = m_channels[channel & 1];
    const double* in = pushInput(c, x);
    double y = 0;
    for (int k = 0; k < kTaps; ++k) y += kTapArray[k] * in[k];
    return highPasses(c, y);
}

void DacModel::processPair(int32_t& left, int32_t& right) {
    // Each sum runs in the order of process (the additions are not reordered); the two
    // channels' chains of additions overlap.
    const double* inL = pushInput(m_channels[0], left);
    const double* inR = pushInput(m_channels[1], right);
    double yL = 0, yR = 0;
    for (int k = 0; k < kTaps; ++k) {
        yL += kTapArray[k] * inL[k];
        yR += kTapArray[k] * inR[k];
    }
    left = highPasses(m_channels[0], yL);
    right = highPasses(m_channels[1], yR);
}

double AdcModel::blockerCoefficient() { return std::exp(-2.0 * kPi * 0.9 / 44100.0); }

AdcModel::AdcModel(uint32_t) : m_r(blockerCoefficient()) {}

AdcModel::Result AdcModel::convert(int channel, double x) {
    Channel& c = m_channels[channel & 1];
    x /= 1.5;
    const bool clipped = x > 1.0 || x < -1.0;
    x = std::clamp(x, -1.0, 1.0);
    const double y = m_r * (c.out1 + x - c.in1);
    c.in1 = x;
    c.out1 = y;
    const double q = std::clamp(roundHalfAway(y * 524288.0), -524288.0, 524287.0);
    // The mask keeps the low 20 bits of a negative code without sign extension: -1 becomes 0xFFFFF
    // and the word 0xFFFFF0.
    const int32_t word = static_cast<int32_t>((static_cast<uint32_t>(static_cast<int32_t>(q)) & 0xFFFFF) << 4);
    // The slot is read before it is overwritten, so the first 29 calls return 0. The clip flag, by
    // contrast, belongs to the current input.
    const int32_t out = c.delay[c.index];
    c.delay[c.index] = word;
    c.index = (c.index + 1) % kDelay;
    return {out, clipped};
}

double inputLevelCurve(double v) {
    if (v <= 0) return 0;
    if (v >= 1) return 1;
    // Both pieces give 0.1 at 0.5, so the curve has no jump; 0.75 gives 0.1 + 1.8 * 0.25 = 0.55.
    if (v < 0.5) return 0.2 * v;
    return 0.1 + 1.8 * (v - 0.5);
}
