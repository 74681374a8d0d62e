// Our DSP boot ROM and tone program on the DSP alone (interpreter, 56362 peripherals),
// with the SHI driven as the MCU's SPI master drives it: the boot ROM image holds what
// a56 assembled, loads the program from the bootstrap stream and starts it; the program
// sends stereo frames every 2048 DSP cycles (48 kHz at 98.304 MHz), silence until a note
// comes and then a square wave at the note's pitch, and answers every word with its status.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/firmware/dsp_bench_boot.h"
#include "tests/firmware/test_images.h"
#include "tests/support/dsp_bench.h"

namespace {

using namespace vq4k_test;

class ToneDsp : public ::testing::TestWithParam<bool> {
protected:
    ToneDsp() : bench(GetParam()) {}

    uint32_t send(uint32_t word) { return sendWord(bench, word); }

    // Reset, the boot stream in one frame, then polls until the program's status appears.
    void boot() {
        ASSERT_NO_FATAL_FAILURE(sendProgram(bench, toneProgram()));
        for (int i = 0; i < 20; ++i) {
            status = send(0);
            if (status >> 16 == kStatusTag) return;
        }
        FAIL() << "no status from the program";
    }

    // Runs whole frames and returns the left samples of the frames they produced.
    std::vector<int32_t> runFrames(uint64_t count) {
        const size_t first = bench.frames.size();
        bench.runCycles(count * kCyclesPerFrame);
        std::vector<int32_t> left;
        for (size_t i = first; i < bench.frames.size(); ++i) {
            EXPECT_EQ(bench.frames[i].left, bench.frames[i].right) << "frame " << i;
            left.push_back(bench.frames[i].left);
        }
        return left;
    }

    uint32_t x(uint32_t address) { return bench.memory.get(dsp56k::MemArea_X, address); }

    DspBench bench;
    uint32_t status = 0;
};

TEST(BootRomImage, HoldsTheAssembledWordsLittleEndianAndNothingElse) {
    const std::vector<uint8_t> image = readFile(testImagePath("boot-362.bin"));
    ASSERT_EQ(image.size(), 768u);
    const auto words = loadFileWords(testImagePath("boot_rom.lod"));
    ASSERT_FALSE(words.empty());
    for (uint32_t i = 0; i < 192; ++i) {
        const uint32_t address = 0xFF0000 + i;
        const auto it = words.find(address);
        const uint32_t want = it == words.end() ? 0 : it->second;
        EXPECT_EQ(image[4 * i] | image[4 * i + 1] << 8 | image[4 * i + 2] << 16, want) << "word " << i;
        EXPECT_EQ(image[4 * i + 3], 0) << "word " << i;
    }
    EXPECT_EQ(words.rbegin()->first - 0xFF0000 + 1, words.size()) << "the ROM's words follow each other";
    // The board's link corrects an image whose words $17 and $2D both hold $FF0018; ours
    // must not look like that.
    auto word = [&](uint32_t i) { return image[4 * i] | image[4 * i + 1] << 8 | image[4 * i + 2] << 16; };
    EXPECT_FALSE(word(0x17) == 0xFF0018 && word(0x2D) == 0xFF0018);
}

TEST_P(ToneDsp, BootRomLoadsTheProgramAndStartsIt) {
    ASSERT_NO_FATAL_FAILURE(boot());
    EXPECT_EQ(bench.coreClockHz(), 98304000u);
    EXPECT_EQ(bench.px.getSampleClock().getCyclesPerSample(), 1024u) << "two slots a frame";
    const ProgramBlock program = toneProgram();
    ASSERT_EQ(program.address, 0u);
    for (size_t i = 0; i < program.words.size(); ++i)
        ASSERT_EQ(bench.memory.get(dsp56k::MemArea_P, program.address + static_cast<uint32_t>(i)), program.words[i])
            << "P:" << i;
    EXPECT_EQ(bench.overruns, 0u);
    // The status: tag, no note, and the count of the words the program read (the polls).
    EXPECT_EQ(status & 0xFFFF00, 0xA5FF00u);
    EXPECT_EQ(x(kXNote), 0xFFu);
    const uint32_t hcsr = bench.hcsr();
    EXPECT_EQ(hcsr & 0x3FFF, 0x10A9u) << "SPI slave, 24-bit words, FIFO, host request, receive interrupt";
    const dsp56k::Esai& esai = bench.px.getEsai();
    EXPECT_EQ(esai.getSAICR(), 0u);
    EXPECT_EQ(esai.getTCCR(), 0x200u) << "two slots a frame";
    EXPECT_EQ(esai.getTSMA(), 3u);
    EXPECT_EQ(esai.getTSMB(), 0u);
    EXPECT_EQ(esai.getTCR(), 0x600101u) << "TE0, network mode, even-data and data interrupts";
    EXPECT_EQ(bench.dsp.getIPRP(), 0x0Bu) << "ESAI level 2, SHI level 1";
}

TEST_P(ToneDsp, FramesLeaveEvery2048CyclesWithSilenceUntilANote) {
    ASSERT_NO_FATAL_FAILURE(boot());
    const size_t first = bench.frames.size();
    ASSERT_GT(first, 0u) << "the ESAI runs once the program started";
    const std::vector<int32_t> left = runFrames(2000);
    for (const DspBench::Frame& f : bench.frames) ASSERT_EQ(f.left, 0) << "silence from the first frame on";
    const size_t n = bench.frames.size();
    ASSERT_GE(n - first, 1999u);
    ASSERT_LE(n - first, 2001u);
    // Frame k leaves at a fixed phase: spacing 2048 cycles, never off by a slot.
    const uint64_t start = bench.frames[first].cycle;
    for (size_t i = first; i < n; ++i) {
        const uint64_t boundary = start + (i - first) * kCyclesPerFrame;
        EXPECT_GE(bench.frames[i].cycle + 64, boundary) << i;
        EXPECT_LT(bench.frames[i].cycle, boundary + 64) << i;
    }
    EXPECT_FALSE(bench.px.getEsai().getStatus() & dsp56k::Esai::M_TUE) << "no transmit underrun";
}

// The number of sign changes over the frames gives the pitch: two per period.
double measuredHz(const std::vector<int32_t>& left) {
    int changes = 0;
    for (size_t i = 1; i < left.size(); ++i) changes += (left[i] > 0) != (left[i - 1] > 0);
    return changes / 2.0 * 48000.0 / static_cast<double>(left.size());
}

TEST_P(ToneDsp, NoteOnPlaysASquareWaveAtTheNotesPitchUntilNoteOff) {
    ASSERT_NO_FATAL_FAILURE(boot());
    runFrames(10);
    struct Case {
        unsigned note;
        unsigned velocity;
    };
    for (const Case c : {Case{69, 100}, Case{60, 1}, Case{21, 127}, Case{0, 64}, Case{108, 90}, Case{127, 64}}) {
        SCOPED_TRACE(c.note);
        send(noteOnWord(c.note, c.velocity));
        // The frame being assembled may still be the old sound; from the next on the tone.
        runFrames(2);
        const std::vector<int32_t> left = runFrames(4800);  // 0.1 s
        ASSERT_FALSE(left.empty());
        for (int32_t s : left) ASSERT_TRUE(s == kToneAmplitude || s == -kToneAmplitude) << s;
        const double want = 440.0 * std::pow(2.0, (static_cast<int>(c.note) - 69) / 12.0);
        const double tolerance = std::max(want * 0.002, 10.0 * 48000.0 / 2 / left.size());
        EXPECT_NEAR(measuredHz(left), want, tolerance);
        EXPECT_EQ(x(kXNote), c.note);
        const uint32_t reply = send(0);
        EXPECT_EQ(reply >> 8, 0xA500u | c.note) << "the status names the note";

        send(noteOffWord(c.note));
        runFrames(2);
        for (int32_t s : runFrames(100)) ASSERT_EQ(s, 0);
        EXPECT_EQ(x(kXNote), 0xFFu);
    }
    EXPECT_FALSE(bench.px.getEsai().getStatus() & dsp56k::Esai::M_TUE);
}

TEST_P(ToneDsp, ANoteStartsAtThePositiveHalfOfItsPeriod) {
    ASSERT_NO_FATAL_FAILURE(boot());
    send(noteOnWord(57, 100));  // 220 Hz: 218 frames a period
    const size_t at = bench.frames.size();
    runFrames(300);
    // The first frames of the note: positive for half a period, then negative.
    size_t firstTone = at;
    while (firstTone < bench.frames.size() && bench.frames[firstTone].left == 0) ++firstTone;
    ASSERT_LE(firstTone, at + 1) << "the tone starts with the next frame";
    ASSERT_LT(firstTone + 220, bench.frames.size());
    for (size_t i = firstTone; i < firstTone + 109; ++i) EXPECT_EQ(bench.frames[i].left, kToneAmplitude) << i;
    for (size_t i = firstTone + 110; i < firstTone + 218; ++i) EXPECT_EQ(bench.frames[i].left, -kToneAmplitude) << i;
    EXPECT_EQ(bench.frames[firstTone + 219].left, kToneAmplitude);
}

TEST_P(ToneDsp, OtherCommandsAndTheStatusWord) {
    ASSERT_NO_FATAL_FAILURE(boot());
    const uint32_t before = x(kXWords);
    send(noteOnWord(64, 80));
    send(noteOffWord(65));  // not the sounding note: it goes on
    runFrames(2);
    for (int32_t s : runFrames(50)) ASSERT_NE(s, 0);
    send(noteOnWord(64, 0));  // velocity 0 is a note off
    runFrames(2);
    for (int32_t s : runFrames(50)) ASSERT_EQ(s, 0);
    send(noteOnWord(70, 10));
    send(kAllNotesOff);
    runFrames(2);
    for (int32_t s : runFrames(50)) ASSERT_EQ(s, 0);

    struct Knob {
        unsigned knob, value;
    };
    for (const Knob k : {Knob{0, 0}, Knob{0, 1023}, Knob{28, 512}, Knob{31, 1}, Knob{63, 777}})
        send(knobWord(k.knob, k.value));
    EXPECT_EQ(x(kXKnobs + 0), 1023u);
    EXPECT_EQ(x(kXKnobs + 28), 512u);
    EXPECT_EQ(x(kXKnobs + 31), 1u);
    EXPECT_EQ(x(kXKnobs + 63), 777u);
    send(0x7F1234);  // unknown command: counted, nothing else
    const uint32_t reply = send(0);
    // Twelve words since `before`; the poll's reply counts the eleven before it.
    EXPECT_EQ(x(kXWords), (before + 12) & 0xFF);
    EXPECT_EQ(reply, 0xA5FF00u | ((before + 11) & 0xFF)) << std::hex << reply;
}

INSTANTIATE_TEST_SUITE_P(Priorities, ToneDsp, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Board" : "Fixed"; });

}  // namespace
