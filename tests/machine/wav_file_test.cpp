// The DSP link's WAV files, checked against sox: the output recording (48 kHz stereo 32-bit
// PCM with the 24-bit samples in the top bits, 60 seconds at most) and the audio input
// (PCM of 16, 24 or 32 bits or 32-bit float, mono on both channels), read as sox reads them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/audio_converters.h"
#include "machine/wav_file.h"
#include "tests/support/dsp_link_fixture.h"

namespace {

using namespace vq4k_test;

// Checks WAV writing and reading against sox as an independent reference. The helpers run shell
// commands and return their text, with stderr merged in, or convert a file to raw floats for
// comparison by sample. Recording tests set VQ4K_DSPWAV while the link is constructed, feed frames
// to the ESAI transmit callback and destroy the link to get the finished file. Input tests go the
// other way: sox or a byte array makes the file, and the reader or the link loads it.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}
// Keeps a path with spaces as one shell word; the path itself must not contain a single quote.
std::string quoted(const std::string& s) { return "'" + s + "'"; }
// The capitals matter: a shell's "sox: not found" message also lands in the output, but does not
// contain "SoX".
bool haveSox() { return run("sox --version").find("SoX") != std::string::npos; }

// What sox makes of a file: its samples as 32-bit floats, all channels interleaved.
std::vector<float> soxSamples(const std::string& path) {
    // The floats go to a file beside the source, so converting the same path again replaces the
    // earlier result.
    const std::string raw = path + ".f32";
    run("sox " + quoted(path) + " -t f32 " + quoted(raw));
    const std::vector<uint8_t> bytes = readFile(raw);
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// A frame for the link's transmit callback.
dsp56k::Audio::TxFrame frame(int32_t left, int32_t right) {
    dsp56k::Audio::TxFrame f;
    f.count = 2;
    // Keeps the low 24 bits of the two's complement value, so -0x200000 becomes 0xE00000 and -1
    // becomes 0xFFFFFF.
    f.entries[0][0] = static_cast<uint32_t>(left) & 0xFFFFFF;
    f.entries[1][0] = static_cast<uint32_t>(right) & 0xFFFFFF;
    return f;
}

class WavFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip raised in SetUp also keeps the test body from running, so no test here needs its
        // own check for sox.
        if (!haveSox()) GTEST_SKIP() << "sox is not installed (scripts/install-deps.sh installs it)";
    }
    TempDir dir;
};

TEST_F(WavFiles, TheRecordingIsStereo48kHz32BitWithTheSamplesInTheTopBits) {
    const std::string path = dir.file("dsp out.wav");
    ::setenv("VQ4K_DSPWAV", path.c_str(), 1);
    // The variable is set just around this construction, so the link must pick up the path here,
    // and links built later do not record to the same file.
    auto b = std::make_unique<BuiltLink>();
    ::unsetenv("VQ4K_DSPWAV");
    uint64_t counter = 0;
    // The square flips every 50 frames, giving a period of 100 frames: 48000 / 100 = 480 Hz. The
    // ramp peaks at 99 * 0x10000 = 6488064, below the 24-bit limit of 8388608, so it never wraps
    // to negative.
    for (int i = 0; i < 4800; ++i)  // 100 ms: a 480 Hz square on the left, a ramp on the right
        b->px().getEsai().txFrameSink(counter, frame((i / 50) % 2 ? 0x200000 : -0x200000, (i % 100) * 0x10000));
    testing::internal::CaptureStdout();
    b->link.reset();  // written when the link goes
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[DSP56362] wrote 4800 frames to " + path), std::string::npos) << out;

    EXPECT_EQ(run("soxi -r " + quoted(path)), "48000\n");
    EXPECT_EQ(run("soxi -c " + quoted(path)), "2\n");
    EXPECT_EQ(run("soxi -b " + quoted(path)), "32\n");
    EXPECT_EQ(run("soxi -s " + quoted(path)), "4800\n");
    EXPECT_EQ(run("soxi -e " + quoted(path)), "Signed Integer PCM\n");
    const std::vector<float> s = soxSamples(path);
    ASSERT_EQ(s.size(), 9600u);
    for (int i = 0; i < 4800; ++i) {
        // 0x200000 / 0x800000 = 0.25, and the first 50 frames are the negative half. A sample
        // stored in the low bits of the 32-bit word would come out 256 times too small.
        ASSERT_FLOAT_EQ(s[2 * i], (i / 50) % 2 ? 0.25f : -0.25f) << i;
        ASSERT_FLOAT_EQ(s[2 * i + 1], static_cast<float>((i % 100) * 0x10000) / 8388608.0f) << i;
    }
    const std::string stat = run("sox " + quoted(path) + " -n remix 1 stat");
    EXPECT_NE(stat.find("Maximum amplitude:     0.250000"), std::string::npos) << stat;
}

TEST_F(WavFiles, TheRecordingStopsGrowingAfterSixtySeconds) {
    const std::string path = dir.file("long.wav");
    ::setenv("VQ4K_DSPWAV", path.c_str(), 1);
    auto b = std::make_unique<BuiltLink>();
    ::unsetenv("VQ4K_DSPWAV");
    uint64_t counter = 0;
    const dsp56k::Audio::TxFrame f = frame(1, -1);
    // Sends 2,880,100 frames, 100 more than sixty seconds hold, so the limit is really crossed.
    for (uint32_t i = 0; i < 48000 * 60 + 100; ++i) b->px().getEsai().txFrameSink(counter, f);
    testing::internal::CaptureStdout();
    b->link.reset();
    testing::internal::GetCapturedStdout();
    // 2,880,000 frames of 8 bytes are 23,040,000 bytes, plus a 44-byte header; the 100 extra
    // frames leave no trace.
    EXPECT_EQ(std::filesystem::file_size(path), 23040044u);
    EXPECT_EQ(run("soxi -D " + quoted(path)), "60.000000\n");
}

TEST_F(WavFiles, InputFilesReadAsSoxReadsThem) {
    struct Case {
        const char* what;
        const char* soxOptions;  // of the output file
        uint32_t channels, bits;
        uint16_t tag;
        // Samples of 16 and 24 bits fit a float exactly, so they must match to the bit. A 32-bit
        // integer can exceed the 24-bit precision of a float, so that case allows for rounding.
        double tolerance;
    };
    const Case cases[] = {
        {"16-bit mono", "-b 16 -c 1", 1, 16, 1, 0},
        {"24-bit stereo", "-b 24 -c 2", 2, 24, 1, 0},
        {"32-bit stereo", "-b 32 -e signed -c 2", 2, 32, 1, 1e-7},
        {"32-bit float stereo", "-b 32 -e float -c 2", 2, 32, 3, 0},
        {"three channels, first two used", "-b 16 -c 3", 3, 16, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("in.wav");
        // Without this, a failing sox command would leave the previous case's file to be read
        // again.
        std::filesystem::remove(path);
        // 0.05 seconds at 48000 Hz makes the 2400 frames expected below. The channels carry
        // different sines, so swapped channels would show up.
        run(std::string("sox -n -r 48000 ") + c.soxOptions + " " + quoted(path) +
            " synth 0.05 sine 440 sine 1000 sine 3000 gain -3");
        wav_file::Input in;
        ASSERT_EQ(wav_file::read(path, in), wav_file::ReadResult::Loaded);
        EXPECT_EQ(in.channels, c.channels);
        EXPECT_EQ(in.bitsPerSample, c.bits);
        EXPECT_EQ(in.formatTag, c.tag);
        EXPECT_EQ(in.frames, 2400u);
        const std::vector<float> ref = soxSamples(path);
        ASSERT_EQ(ref.size(), in.frames * c.channels);
        for (size_t f = 0; f < in.frames; ++f) {
            ASSERT_NEAR(in.samples[2 * f], ref[f * c.channels], c.tolerance) << f;
            // The reader's result is always stereo. Mono takes channel 0 again for the right side;
            // with three channels, frame 5 compares samples[11] with ref[16] and ref[17] is
            // ignored.
            ASSERT_NEAR(in.samples[2 * f + 1], ref[f * c.channels + (c.channels > 1 ? 1 : 0)], c.tolerance) << f;
        }
    }
}

TEST_F(WavFiles, TheLinkReportsWhatItReadsAndFeedsItToTheReceiveFrames) {
    BuiltLink b;
    const std::string path = dir.file("slow.wav");
    run("sox -n -r 22050 -b 16 -c 1 " + quoted(path) + " synth 0.01 sine 100");
    std::string out = b.captured([&] { EXPECT_TRUE(b.link->loadAudioInputWav(path)); });
    // 0.01 seconds at 22050 Hz is 220.5 sample periods, reported as 220 whole frames.
    EXPECT_NE(out.find("[AUDIO-IN] " + path + ": 220 frames, 1 ch, 16 bit, 22050 Hz - NOT 48 kHz, played as is"),
              std::string::npos)
        << out;
    wav_file::Input in;
    wav_file::read(path, in);
    // One converter serves the whole loop and is called left then right for each frame, so
    // whatever it carries from one sample to the next builds up in order.
    AdcModel reference(48000);
    for (int i = 0; i < 40; ++i) {
        dsp56k::Audio::RxFrame f;
        uint64_t counter = 0;
        b.px().getEsai().rxFrameSource(counter, f);
        // Each receive frame uses up one file frame despite the 22050 Hz rate, so there is no
        // resampling. The factors combine to 11/23 * 69/22 = 1.5 on the left and 33/23, about
        // 1.43, on the right, so the two channels get different words from the same mono sample.
        const double x = in.samples[2 * i] * 11.0 / 23.0;
        EXPECT_EQ(f.entries[0][0], static_cast<uint32_t>(reference.convert(0, x * 69.0 / 22.0).word)) << i;
        EXPECT_EQ(f.entries[1][0], static_cast<uint32_t>(reference.convert(1, x * 3.0).word)) << i;
    }
}

TEST_F(WavFiles, FilesThatAreNoWaveOrOfAnUnsupportedFormatLeaveTheInputSilent) {
    BuiltLink b;
    // A case uses one source or the other: when make is empty, the bytes are written as the file,
    // otherwise sox creates it and bytes is ignored.
    struct Case {
        std::string make;  // sox options making in.wav, or raw bytes
        std::vector<uint8_t> bytes;
        const char* says;
    };
    std::vector<uint8_t> empty44 = {'R', 'I', 'F', 'F', 36, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm', 't',
                                    ' ', 16,  0,   0,   0,  1, 0,   2,   0,   0x80, 0xBB, 0,   0,   0,   0xEE,
                                    2,   0,   8,   0,   32, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0};
    std::vector<uint8_t> fourBits = empty44;
    // Offset 34 holds the low byte of the bits-per-sample field, so this copy differs from the
    // accepted header in its sample width alone.
    fourBits[34] = 4;
    const Case cases[] = {
        {"-e a-law -b 8", {}, "unsupported format 6 - input stays silent"},
        {"", {'n', 'o', 't', ' ', 'w', 'a', 'v'}, "not a RIFF/WAVE file - input stays silent"},
        {"", fourBits, "4 bits per sample - input stays silent"},
        {"", empty44, ": 0 frames, 2 ch, 32 bit, 48000 Hz"},
    };
    // The same link loads all the files in turn. The last one is not refused: a header with no
    // sample data loads as zero frames.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const std::string path = dir.file("in.wav");
        std::filesystem::remove(path);
        if (!c.make.empty())
            run("sox -n -r 48000 -c 1 " + c.make + " " + quoted(path) + " synth 0.01 sine 440");
        else
            writeBytes(path, c.bytes);
        const std::string out = b.captured([&] { b.link->loadAudioInputWav(path); });
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
    // A file that cannot be opened gets the same message as one with the wrong header.
    const std::string missing = b.captured([&] { b.link->loadAudioInputWav(dir.file("missing.wav")); });
    EXPECT_NE(missing.find("not a RIFF/WAVE file"), std::string::npos);
}

}  // namespace
