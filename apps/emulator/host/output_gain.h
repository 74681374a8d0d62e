// The window's output gain: the VOLUME pot's curve times the output boost.
#pragma once

// volume 0..1 (clamped) through v * 22000 / ((1 - v) * v * 10000 + 22000), which is 0 at 0, 1 at
// 1, 0.449 at 0.5 and 0.639 at 0.7; times 10^(boost / 20) with the boost clamped to 0..12 dB.
// Gains above 1 can drive samples beyond full scale; they are passed on unclipped.
float outputGainFor(double volume, double boostDb);
