// Our whole set of images together: the firmware on the MCU, the boot ROM and the tone
// program on the DSP bench behind the DSP-link seam. The firmware finds the DSP, loads the
// program through the boot ROM and shows "DSP ready"; 48,000 stereo frames leave per second
// of MCU time; a note from MIDI IN becomes the tone at its pitch and goes silent at its note
// off; a knob's value arrives in the program's knob table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "tests/firmware/test_images.h"
#include "tests/support/dsp_bench_link.h"
#include "tests/support/test_firmware_machine.h"

namespace {

using namespace vq4k_test;

class FirmwareWithDsp : public ::testing::Test {
protected:
    void SetUp() override {
        fw = std::make_unique<TestFirmwareMachine>(readFile(testImagePath("flash.bin")));
        ASSERT_TRUE(fw->loaded);
        link = fw->attach(std::make_unique<DspBenchLink>(&fw->m->m_cycles));
        ASSERT_TRUE(link->bench.loadBootRom(testImagePath("boot-362.bin")));
        fw->afterRun = [this] { link->runToMcuTime(); };
        ASSERT_TRUE(fw->runUntil([&] { return fw->line(1) == TestFirmwareMachine::padded("DSP ready"); }, 2000000))
            << fw->line(1);
    }

    // The left samples of the frames made while the MCU runs `ms`.
    std::vector<int32_t> framesDuring(double ms) {
        const size_t first = link->bench.frames.size();
        fw->runMs(ms);
        std::vector<int32_t> left;
        for (size_t i = first; i < link->bench.frames.size(); ++i) {
            EXPECT_EQ(link->bench.frames[i].left, link->bench.frames[i].right);
            left.push_back(link->bench.frames[i].left);
        }
        return left;
    }

    uint32_t x(uint32_t address) { return link->bench.memory.get(dsp56k::MemArea_X, address); }

    std::unique_ptr<TestFirmwareMachine> fw;
    DspBenchLink* link = nullptr;
};

TEST_F(FirmwareWithDsp, FindsTheDspLoadsItsProgramAndGets48000FramesASecond) {
    EXPECT_EQ(link->releases, 1u);
    EXPECT_EQ(link->bench.coreClockHz(), 98304000u);
    EXPECT_EQ(link->bench.overruns, 0u);
    const ProgramBlock program = toneProgram();
    for (size_t i = 0; i < program.words.size(); ++i)
        ASSERT_EQ(link->bench.memory.get(dsp56k::MemArea_P, static_cast<uint32_t>(i)), program.words[i]) << i;

    const uint64_t t0 = fw->m->getCycles();
    const std::vector<int32_t> silent = framesDuring(250);
    const double seconds = static_cast<double>(fw->m->getCycles() - t0) / 1e7;
    EXPECT_NEAR(static_cast<double>(silent.size()), 48000.0 * seconds, 2.0);
    for (int32_t s : silent) ASSERT_EQ(s, 0);
    EXPECT_GE(x(kXWords), 33u) << "the poll(s) and the knob baseline reached the program";
}

TEST_F(FirmwareWithDsp, AMidiNoteBecomesTheToneAndItsNoteOffSilence) {
    struct Case {
        uint8_t note;
        double hz;
    };
    for (const Case c : {Case{69, 440.0}, Case{81, 880.0}, Case{48, 130.8128}}) {
        SCOPED_TRACE(c.note);
        fw->pushMidi({0x90, c.note, 0x64});
        fw->runMs(3);  // three bytes at 31,250 baud, then the word
        const std::vector<int32_t> tone = framesDuring(200);
        ASSERT_GT(tone.size(), 9000u);
        int changes = 0;
        for (size_t i = 0; i < tone.size(); ++i) {
            ASSERT_EQ(std::abs(tone[i]), kToneAmplitude) << i;
            if (i) changes += (tone[i] > 0) != (tone[i - 1] > 0);
        }
        EXPECT_NEAR(changes / 2.0 * 48000.0 / tone.size(), c.hz, c.hz * 0.002 + 5.0);
        EXPECT_EQ(x(kXNote), c.note);

        fw->pushMidi({0x80, c.note, 0x40});
        fw->runMs(3);
        for (int32_t s : framesDuring(20)) ASSERT_EQ(s, 0);
    }
    EXPECT_FALSE(link->bench.px.getEsai().getStatus() & dsp56k::Esai::M_TUE);
    EXPECT_EQ(fw->line(1), TestFirmwareMachine::padded("Note off 48"));
}

TEST_F(FirmwareWithDsp, KnobValuesReachTheProgram) {
    fw->runMs(20);
    fw->m->setKnobInput(3, 4, 600);  // channel 28
    fw->m->setKnobInput(0, 1, 1023);
    fw->runMs(30);
    EXPECT_EQ(x(kXKnobs + 28), 600u);
    EXPECT_EQ(x(kXKnobs + 1), 1023u);
    EXPECT_EQ(x(kXKnobs + 2), 0u);
}

}  // namespace
