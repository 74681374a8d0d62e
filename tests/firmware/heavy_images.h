// The heavy DSP program of our test images (dsp/heavy_body.asm): its two forms, the
// firmware images that carry them, its filter bank and the state it keeps in X memory
// beyond the tone program's (whose words, status and oscillator state it shares:
// test_images.h).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace vq4k_test {

struct HeavyVariant {
    const char* name;     // for test names
    const char* image;    // the firmware image carrying it
    const char* program;  // its load file
    bool linear;          // linear delay lines (each twice as long, every sample written twice)
};

inline constexpr HeavyVariant kHeavyVariants[] = {
    {"Modulo", "flash_heavy.bin", "heavy_program.lod", false},
    {"Linear", "flash_heavy_linear.bin", "heavy_linear.lod", true},
};

// Test names and failure lines show the form by its name.
inline void PrintTo(const HeavyVariant& v, std::ostream* os) { *os << v.name; }

// Where the build put an image or load file of our test images.
inline std::string heavyImagePath(const char* name) { return std::string(VQ4K_FIXTURE_DIR) + "/firmware/" + name; }

// The filter bank: four sections of 452 taps, section k's delay line at X:$400 + k * $400 and
// its coefficients at Y:$400 + k * $400; the first tap 0.75, the others from the generator
// s = s * $19660D + $6EF35F (mod 2^24), seed 1, each s shifted right by 10 as a signed word.
constexpr uint32_t kHeavySections = 4, kHeavyTaps = 452, kHeavyBase = 0x400, kHeavyStride = 0x400;
constexpr uint32_t kHeavyFirstTap = 0x600000, kHeavyLcgMul = 0x19660D, kHeavyLcgAdd = 0x6EF35F;

// X memory: frames started (as in the tone program), the bank's runs, the per-section table
// (base, end of a linear line's first half, write position).
constexpr uint32_t kHeavyXFrames = 0x18, kHeavyXRuns = 0x1D, kHeavyXTable = 0x20;

}  // namespace vq4k_test
