/*
 * Multiplies the volume curve by the boost in decibels: volume 0.5 with 6 dB gives 0.449 * 1.995,
 * about 0.896.
 */
#include "apps/emulator/host/output_gain.h"

#include <algorithm>
#include <cmath>

float outputGainFor(double volume, double boostDb) {
    const double v = std::clamp(volume, 0.0, 1.0);
    const float curve = static_cast<float>(v * 22000.0 / ((1.0 - v) * v * 10000.0 + 22000.0));
    const float b = static_cast<float>(std::clamp(boostDb, 0.0, 12.0));
    return std::pow(10.0f, b / 20.0f) * curve;
}
