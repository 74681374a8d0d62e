// Knob positions from a program's parameters.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "vpanel/program_knobs.h"

namespace {

// One conversion's output: a value per knob slot and whether the program determines it.
struct Result {
    std::array<std::uint16_t, 32> values{};
    std::array<bool, 32> valid{};
};

Result run(const std::array<std::uint8_t, 254>& program, bool timbre2) {
    Result r;
    // 0xBEEF lies far above the knob range of 0..1023, so a slot still holding it was not written.
    r.values.fill(0xBEEF);
    VPanel::programToKnobs(program.data(), timbre2, r.values.data(), r.valid.data());
    return r;
}

// An otherwise zero program with the voice mode in byte 16 and a tempo of 120, whose low byte is
// 31 and whose high byte, 30, stays 0.
std::array<std::uint8_t, 254> program(std::uint8_t voiceMode) {
    std::array<std::uint8_t, 254> p{};
    p[16] = voiceMode;
    p[31] = 120;
    return p;
}

}  // namespace

TEST(ProgramToKnobs, VocoderModeFollowsNoKnob) {
    // The extra low bit shows that the mode is recognised with other bits set in the same byte.
    auto p = program(0x30 | 0x01);
    const Result r = run(p, false);
    for (int k = 0; k < 32; ++k) {
        EXPECT_FALSE(r.valid[k]) << k;
        EXPECT_EQ(r.values[k], 0xBEEF) << "untouched " << k;
    }
}

TEST(ProgramToKnobs, EffectKnobsNeverFollow) {
    const Result r = run(program(0), false);
    int valid = 0;
    for (int k = 0; k < 32; ++k) valid += r.valid[k];
    // Slots 10 and 13 are the two left out of 32. Slot 10 must also keep its old value, not just
    // be flagged invalid.
    EXPECT_EQ(valid, 30);
    EXPECT_FALSE(r.valid[10]);
    EXPECT_FALSE(r.valid[13]);
    EXPECT_EQ(r.values[10], 0xBEEF);
}

TEST(ProgramToKnobs, Conversions) {
    struct Case {
        const char* name;
        int byte;
        std::uint8_t value;
        int slot;
        std::uint16_t expected;
    };
    // Results are rounded to the nearest step. Seven-bit values scale by 1023 / 127, so 64 gives
    // 515.5 and becomes 516. Semitones run from 40 to 88, so 64 gives 24 * 1023 / 48 = 511.5,
    // which becomes 512. Gate runs from 0 to 100, so 50 also gives 512. Values outside a range are
    // clamped to its ends.
    const Case cases[] = {
        {"cutoff 0", 58, 0, 31, 0},
        {"cutoff 127", 58, 127, 31, 1023},
        {"cutoff 64", 58, 64, 31, 516},
        {"bit 7 ignored", 58, 0x80 | 64, 31, 516},
        {"semitone centre", 51, 64, 23, 512},
        {"semitone at 40", 51, 40, 23, 0},
        {"semitone below 40", 51, 3, 23, 0},
        {"semitone at 88", 51, 88, 23, 1023},
        {"semitone above 88", 51, 120, 23, 1023},
        {"gate 100", 34, 100, 29, 1023},
        {"gate 255 counts as 100", 34, 255, 29, 1023},
        {"gate 50", 34, 50, 29, 512},
        {"envelope 1 attack", 68, 127, 4, 1023},
        {"envelope 2 release", 75, 127, 3, 1023},
        {"patch 4", 89, 127, 9, 1023},
        {"oscillator 1 control 1", 46, 127, 22, 1023},
    };
    for (const Case& c : cases) {
        auto p = program(0);
        p[c.byte] = c.value;
        const Result r = run(p, false);
        EXPECT_TRUE(r.valid[c.slot]) << c.name;
        EXPECT_EQ(r.values[c.slot], c.expected) << c.name;
    }
}

TEST(ProgramToKnobs, Tempo) {
    struct Case {
        std::uint8_t hi, lo;
        std::uint16_t expected;
    };
    // The tempo is 16 bits, high byte first, and maps 20..300 to 0..1023. 0x0078 is 120, giving
    // 100 * 1023 / 280 = 365.4, so 365. 10 is below the range and gives 0, 0x012C is 300 and gives
    // 1023, and 65535 is clamped.
    for (const Case& c : {Case{0x00, 0x78, 365}, Case{0, 10, 0}, Case{0x01, 0x2C, 1023}, Case{0xFF, 0xFF, 1023}}) {
        auto p = program(0);
        p[30] = c.hi;
        p[31] = c.lo;
        EXPECT_EQ(run(p, false).values[24], c.expected) << int(c.hi) << " " << int(c.lo);
    }
}

TEST(ProgramToKnobs, SecondTimbreOnlyInModesThatHaveIt) {
    struct Case {
        std::uint8_t mode;
        bool timbre2;
        std::uint16_t cutoff;
    };
    // Timbre 1 cutoff 0, timbre 2 cutoff 127.
    for (const Case& c : {Case{0x00, false, 0}, Case{0x00, true, 0}, Case{0x10, false, 0}, Case{0x10, true, 1023},
                          Case{0x20, true, 1023}}) {
        auto p = program(c.mode);
        p[58] = 0;
        // Timbre 2 uses the same layout 108 bytes further on. With mode 0x00 its data is ignored
        // even when timbre 2 is asked for, and the result is timbre 1's.
        p[108 + 58] = 127;
        EXPECT_EQ(run(p, c.timbre2).values[31], c.cutoff) << int(c.mode) << " " << c.timbre2;
    }
}
