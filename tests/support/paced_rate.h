// The frame rate of a stream that a clock paces, measured so that a loaded machine does not
// change it: the stream's buffers fall due on a fixed grid of the wall clock, and a callback
// can run late but never early. Of the samples near each end of a run, the one that runs least
// late for the nominal rate (the smallest time - frames / nominal) marks the grid; the rate is
// taken between those two.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

namespace vq4k_test {

struct PacedSample {
    double frames;   // frames handed to the device by the end of a callback
    double seconds;  // when that callback ran
};

// Frames per second between the least late of the first `edge` samples and the least late of
// the last `edge`; 0 with fewer than 2 x edge samples.
inline double pacedRate(const std::vector<PacedSample>& samples, double nominal, size_t edge = 20) {
    if (edge == 0 || samples.size() < 2 * edge) return 0.0;
    auto leastLate = [&](size_t from, size_t to) {
        size_t best = from;
        double bestLate = std::numeric_limits<double>::infinity();
        for (size_t i = from; i < to; ++i) {
            const double late = samples[i].seconds - samples[i].frames / nominal;
            if (late < bestLate) bestLate = late, best = i;
        }
        return samples[best];
    };
    const PacedSample a = leastLate(0, edge);
    const PacedSample b = leastLate(samples.size() - edge, samples.size());
    return b.seconds > a.seconds ? (b.frames - a.frames) / (b.seconds - a.seconds) : 0.0;
}

}  // namespace vq4k_test
