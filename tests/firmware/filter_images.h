// The DSP programs of our test images that pass the oscillator's tone through a filter bank
// which keeps the DSP busy for nearly all of every frame, each in loops of its own shape: the
// heavy program's two forms (dsp/heavy_body.asm: a DO over one MAC) and the filter programs
// around dsp/filter_frame.asm. All share the tone program's oscillator, words and state
// (test_images.h) and keep the bank's runs at X:$1D; the table gives their firmware images,
// load files and what the tone (a square wave of a quarter of full scale) sounds like through
// each, from the program's own description.
#pragma once

#include <cstdint>
#include <ostream>

namespace vq4k_test {

struct FilterProgram {
    const char* name;     // for test names and bench rows
    const char* image;    // the firmware image carrying it
    const char* program;  // its load file
    // The output's RMS over the tone's amplitude for a note held for a while (A4): the
    // smallest and largest the program's filter allows.
    double rmsLow, rmsHigh;
    // After the note off, the output stays below 1/512 of the tone's amplitude from this many
    // milliseconds on.
    double silentAfterMs;
};

inline constexpr FilterProgram kFilterPrograms[] = {
    // Four cascaded sections whose first taps are 0.75: 0.316 of the tone, with a tail
    // below 2^-10 a tap; 1,808 samples of delay line.
    {"heavy_modulo", "flash_heavy.bin", "heavy_program.lod", 0.27, 0.37, 100},
    {"heavy_linear", "flash_heavy_linear.bin", "heavy_linear.lod", 0.27, 0.37, 100},
    // The direct sound 0.525 of the tone and reflections of 0.2, 0.15 and 0.1 (in size at
    // most 0.975 of the tone, at least 0.075); 456 samples of delay line.
    {"rep_fir", "flash_rep_fir.bin", "rep_fir.lod", 0.3, 0.8, 50},
    // Four gentle low-passes of gain 0.9 (0.66 of the tone at low frequencies, its edges
    // rounded); 1,828 samples of delay line.
    {"quad_fir", "flash_quad_fir.bin", "quad_fir.lod", 0.45, 0.75, 100},
    // Half the tone and half the tone through an all-pass cascade (of the same RMS): between
    // 0 (the two cancel) and 1 (they add); the cascade's ringing dies within a few thousand
    // samples.
    {"biquad", "flash_biquad.bin", "biquad.lod", 0.35, 0.9, 300},
    // Half the tone and a quiet diffuse echo of it; the echo's ring loses more than 90 % a
    // round.
    {"delay_net", "flash_delay_net.bin", "delay_net.lod", 0.4, 0.7, 300},
    // The direct sound between 0.4 and 0.8 of the tone (two bands at slowly moving gains),
    // reflections of 0.73 together, the level turned down by 13 % at most.
    {"mac_variants", "flash_mac_variants.bin", "mac_variants.lod", 0.3, 0.9, 50},
};

// Test names and failure lines show the program by its name.
inline void PrintTo(const FilterProgram& p, std::ostream* os) { *os << p.name; }

// X memory: frames started (as in the tone program), the bank's runs.
constexpr uint32_t kFilterXFrames = 0x18, kFilterXRuns = 0x1D;

}  // namespace vq4k_test
