// The heavy DSP program of our test images on the DSP alone (56362 peripherals, the SHI
// driven as the MCU drives it), on each engine and for both kinds of delay line: booted
// through the boot ROM, it holds the coefficients the program describes and sends silence,
// and after a note its frames are the oscillator's samples through the four cascaded FIR
// sections, bit for bit as a model of the DSP's arithmetic written here computes them
// (48-bit products summed exactly, convergent rounding, limiting), over more than six passes
// through every delay line.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "dsp56k/core/recompiler_link.h"
#include "machine/dsp_engine.h"
#include "tests/firmware/dsp_bench_boot.h"
#include "tests/firmware/heavy_images.h"
#include "tests/firmware/test_images.h"
#include "tests/support/dsp_bench.h"

// Failure lines name the engine.
static void PrintTo(DspEngine e, std::ostream* os) { *os << dspEngineName(e); }

namespace {

using namespace vq4k_test;

int32_t signed24(uint32_t w) { return static_cast<int32_t>(w << 8) >> 8; }

// The filter bank as the program describes it, in plain integers: samples and coefficients
// are 24-bit fractions, an accumulator holds the sum of 2 * x * h (the DSP's fractional
// product, 47 bits below the point), MACR rounds to 24 bits convergently (a remainder of
// exactly one half rounds to even) and the move to the next section limits.
class FilterBankModel {
public:
    FilterBankModel() {
        uint32_t seed = 1;
        for (auto& section : m_taps) {
            section[0] = signed24(kHeavyFirstTap);
            for (uint32_t t = 1; t < kHeavyTaps; ++t) {
                seed = (seed * kHeavyLcgMul + kHeavyLcgAdd) & 0xFFFFFF;
                section[t] = signed24(seed) >> 10;
            }
        }
        for (auto& line : m_lines) line.assign(kHeavyTaps, 0);
    }
    int32_t tap(uint32_t section, uint32_t t) const { return m_taps[section][t]; }

    // One frame: the sample into every section in turn; the last section's output.
    int32_t step(int32_t x) {
        m_newest = (m_newest + kHeavyTaps - 1) % kHeavyTaps;
        for (uint32_t s = 0; s < kHeavySections; ++s) {
            std::vector<int32_t>& line = m_lines[s];
            line[m_newest] = x;
            int64_t acc = 0;
            for (uint32_t t = 0; t < kHeavyTaps; ++t)
                acc += 2 * static_cast<int64_t>(line[(m_newest + t) % kHeavyTaps]) * m_taps[s][t];
            const int64_t low = acc & 0xFFFFFF;
            int64_t high = acc >> 24;
            if (low > 0x800000 || (low == 0x800000 && (high & 1))) ++high;
            x = static_cast<int32_t>(std::clamp<int64_t>(high, -0x800000, 0x7FFFFF));
        }
        return x;
    }

private:
    std::array<std::array<int32_t, kHeavyTaps>, kHeavySections> m_taps{};
    std::array<std::vector<int32_t>, kHeavySections> m_lines;
    uint32_t m_newest = 0;  // the newest sample's slot, the same in every line
};

using Param = std::tuple<HeavyVariant, DspEngine>;

class HeavyDsp : public ::testing::TestWithParam<Param> {
protected:
    HeavyDsp() {
        if (std::get<1>(GetParam()) == DspEngine::Recompiler) {
            if (RecompilerFactory make = builtInRecompiler()) recompiler = make(bench.dsp);
            if (recompiler) bench.dsp.setEngine(dsp56k::DSP::Engine::Recompiler);
        }
    }

    uint32_t send(uint32_t word) { return sendWord(bench, word); }

    void boot() {
        const ProgramBlock program = programBlock(loadFileWords(heavyImagePath(std::get<0>(GetParam()).program)));
        ASSERT_GT(program.words.size(), 0x100u);
        ASSERT_NO_FATAL_FAILURE(sendProgram(bench, program));
        for (int i = 0; i < 200; ++i) {
            if (send(0) >> 16 == kStatusTag) return;
            bench.runCycles(20000);  // the program makes its coefficients before it answers
        }
        FAIL() << "no status from the program";
    }

    uint32_t x(uint32_t address) { return bench.memory.get(dsp56k::MemArea_X, address); }
    uint32_t y(uint32_t address) { return bench.memory.get(dsp56k::MemArea_Y, address); }

    DspBench bench;
    std::unique_ptr<dsp56k::IRecompiler> recompiler;  // destroyed before the DSP
};

TEST_P(HeavyDsp, EveryFrameIsTheOscillatorThroughTheFourSectionsAsTheModelComputesIt) {
    const HeavyVariant& v = std::get<0>(GetParam());
    if (std::get<1>(GetParam()) == DspEngine::Recompiler) {
        ASSERT_NE(recompiler, nullptr);
    }
    ASSERT_NO_FATAL_FAILURE(boot());

    // The program's own coefficients and set-up are those of the model.
    const FilterBankModel reference;
    for (uint32_t s = 0; s < kHeavySections; ++s) {
        for (uint32_t t = 0; t < kHeavyTaps; ++t)
            ASSERT_EQ(signed24(y(kHeavyBase + s * kHeavyStride + t)), reference.tap(s, t)) << s << "/" << t;
        EXPECT_EQ(x(kHeavyXTable + 3 * s), kHeavyBase + s * kHeavyStride);
    }
    EXPECT_EQ(bench.dsp.getRegs().m[0], v.linear ? 0xFFFFFFu : kHeavyTaps - 1) << "the delay lines' modifier";
    EXPECT_EQ(bench.dsp.getRegs().m[4], 0xFFFFFFu) << "the coefficients' modifier";

    bench.runCycles(100 * kCyclesPerFrame);
    ASSERT_GT(bench.frames.size(), 50u);
    for (const DspBench::Frame& f : bench.frames) ASSERT_EQ(f.left, 0) << "silence before the note";
    send(noteOnWord(69, 100));
    // The word waits in the SHI's FIFO until the bank is done with its frame.
    for (int i = 0; i < 100 && x(kXIncrement) == 0; ++i) bench.runCycles(64);
    ASSERT_EQ(x(kXNote), 69u);
    const size_t note = bench.frames.size();
    const uint32_t step = x(kXIncrement);
    ASSERT_NE(step, 0u);
    const uint64_t framesBefore = x(kHeavyXFrames), runsBefore = x(kHeavyXRuns);
    bench.runCycles(3000 * kCyclesPerFrame);  // over six passes through every delay line

    size_t first = note;
    while (first < bench.frames.size() && bench.frames[first].left == 0) ++first;
    ASSERT_LE(first, note + 4) << "the filtered tone follows the note";
    ASSERT_GT(bench.frames.size(), first + 2900);

    // The model's results for the oscillator's samples from the note on.
    FilterBankModel model;
    std::vector<int32_t> want;
    uint32_t phase = 0;
    for (size_t i = first; i < bench.frames.size() + 8; ++i) {
        phase = (phase + step) & 0xFFFFFF;
        want.push_back(model.step(phase & 0x800000 ? -kToneAmplitude : kToneAmplitude));
    }
    for (const DspBench::Frame& f : bench.frames) ASSERT_EQ(f.left, f.right) << "both slots carry the result";
    // Around the note the bank may be late (the note on took longer than the frame had left):
    // a frame repeats the result before it, a result is not sent. From 16 frames after the
    // tone began every frame is the next result.
    size_t next = 0, repeats = 0, skips = 0, differ = 0, firstDiffer = 0;
    for (size_t i = first; i < bench.frames.size(); ++i) {
        const int32_t v = bench.frames[i].left;
        const bool early = i < first + 16;
        if (v == want[next]) {
            ++next;
        } else if (early && i > first && v == bench.frames[i - 1].left) {
            ++repeats;
        } else if (early && v == want[next + 1]) {
            ++skips;
            next += 2;
        } else {
            if (!differ++) firstDiffer = i - first;
            ++next;
        }
    }
    EXPECT_EQ(differ, 0u) << "of " << bench.frames.size() - first << " frames, the first " << firstDiffer
                          << " frames after the tone began";
    EXPECT_LE(repeats, 2u);
    EXPECT_LE(skips, 2u);
    EXPECT_EQ(x(kHeavyXRuns) - runsBefore, x(kHeavyXFrames) - framesBefore) << "the bank ran for every frame";
    EXPECT_FALSE(bench.px.getEsai().getStatus() & dsp56k::Esai::M_TUE) << "no transmit underrun";
}

INSTANTIATE_TEST_SUITE_P(
    Engines, HeavyDsp,
    ::testing::Combine(::testing::ValuesIn(kHeavyVariants),
                       ::testing::Values(DspEngine::Interpreter, DspEngine::Recompiler)),
    [](const ::testing::TestParamInfo<Param>& i) {
        return std::string(std::get<0>(i.param).name) +
               (std::get<1>(i.param) == DspEngine::Recompiler ? "Recompiled" : "Interpreted");
    });

}  // namespace
