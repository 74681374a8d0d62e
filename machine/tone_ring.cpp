/*
 * The sine is computed from a phase in seconds that advances one sample period per frame, even
 * when push drops the frame.
 */
#include "machine/tone_ring.h"

#include <cmath>

namespace {

double g_tonePhaseSeconds = 0.0;  // t of the generator, 0 <= t < 1

}  // namespace

void generateTestTone(ToneRing& ring, uint64_t count) {
    const double step = ring.sampleRate ? 1.0 / ring.sampleRate : 0.0;
    for (uint64_t i = 0; i < count; ++i) {
        const int16_t s = static_cast<int16_t>(std::sin(g_tonePhaseSeconds * 2764.6016) * 0.05 * 32767);
        ring.push(s, s);
        g_tonePhaseSeconds += step;
        // A second holds 440 whole cycles, so the wrap continues the sine without a jump.
        if (g_tonePhaseSeconds >= 1.0) g_tonePhaseSeconds -= 1.0;
    }
}
