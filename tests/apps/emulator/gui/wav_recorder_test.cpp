// The WAV recorder: the file's header and samples as an independent reader (sox) sees
// them, files never replaced, failures to create or write reported and ended cleanly, and
// recordings split before the 32-bit sizes overflow.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include "apps/emulator/gui/timed_recording.h"
#include "apps/emulator/gui/wav_recorder.h"
#include "gui_test_support.h"

using gui_test::LogCapture;
using gui_test::run;
using gui_test::TempDir;

namespace {

// The bytes at at..at + 3 must exist, as nothing here checks the size. The last byte is cast to
// unsigned before its shift because a plain uint8_t is promoted to int, where a value of 0x80 or
// more would reach the sign bit. Example: 24 65 04 00 gives 0x00046524 = 288036.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A test signal: left and right ramps with values that use all 24 bits and signs.
std::int32_t leftSample(std::size_t i) { return static_cast<std::int32_t>((i * 7919) % 0x1000000) - 0x800000; }
// The opposite sign and a third of the size make swapped channels show up: frame 0 is -8388608 on
// the left and 2796202 on the right.
std::int32_t rightSample(std::size_t i) { return -leftSample(i) / 3; }

// The signal depends only on the frame index, so calls with adjoining ranges (0 to 699, then 700
// onwards) form one unbroken signal that can be checked by absolute index.
void feed(WavRecorder& r, std::size_t first, std::size_t count) {
    std::vector<std::int32_t> lr;
    for (std::size_t i = first; i < first + count; ++i) {
        // The DSP's words carry their sign in the top byte; only the low 24 bits are kept.
        lr.push_back(leftSample(i));
        // A negative sample already has 0xFF in its top byte. A positive one gets 0x7F there, so a
        // recorder that clamps or rounds the whole word instead of dropping that byte is caught:
        // 0x2AAAAA goes in as 0x7F2AAAAA and must come back as 0x2AAAAA.
        lr.push_back(rightSample(i) | (rightSample(i) < 0 ? 0 : 0x7F000000));
    }
    r.appendFrames(lr.data(), count);
}

// The samples as sox decodes them: 24-bit values, interleaved.
std::vector<std::int32_t> soxSamples(const std::string& wav) {
    // The raw file lands beside the recording, so a folder has to be listed with wavFiles before
    // its files are decoded here.
    const std::string raw = wav + ".raw";
    run("sox '" + wav + "' -t raw -e signed-integer -b 32 -L '" + raw + "'");
    const auto bytes = vq4k_test::readFile(raw);
    std::vector<std::int32_t> out;
    // Widening to 32 bits puts the 24-bit sample in the upper three bytes. The shift by 8 brings
    // it back down, and the cast to a signed type before it keeps negative samples negative.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
        out.push_back(static_cast<std::int32_t>(le32(bytes, i)) >> 8);
    return out;
}

// Takes every entry, whatever its extension, so a count of the result also shows stray files.
// Directory order is unspecified, hence the sort.
std::vector<std::string> wavFiles(const std::filesystem::path& folder) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

class WavRecorderTest : public ::testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running, so the tests can call sox without
    // checking for it.
    void SetUp() override {
        if (!gui_test::haveTool("sox")) GTEST_SKIP() << "sox is not installed (scripts/install-deps.sh installs it)";
    }
    TempDir dir;
    std::string folder() const { return dir.file("recordings"); }
};

TEST_F(WavRecorderTest, OneSecondAsSoxSeesIt) {
    LogCapture log;
    WavRecorder r({folder()});
    ASSERT_TRUE(r.start());
    EXPECT_TRUE(r.active());
    feed(r, 0, 48000);
    EXPECT_DOUBLE_EQ(r.seconds(), 1.0);
    // Copied while the recording is active, so the checks after stop() do not depend on what
    // path() returns by then.
    const std::string path = r.path();
    r.stop();
    EXPECT_FALSE(r.active());
    EXPECT_TRUE(log.contains("[THIN-GUI] recorded 1.0 s to " + path));

    const auto bytes = vq4k_test::readFile(path);
    // A frame is two channels of 3 bytes, so 48,000 frames take 288,000 bytes after the 44-byte
    // header. The RIFF size at offset 4 leaves out the first 8 bytes of the file: 36 + 288,000 =
    // 288,036.
    ASSERT_EQ(bytes.size(), 44u + 288000u);
    EXPECT_EQ(le32(bytes, 4), 288036u);
    EXPECT_EQ(le32(bytes, 40), 288000u);
    EXPECT_EQ(run("sox --i -r '" + path + "'"), "48000\n");
    EXPECT_EQ(run("sox --i -c '" + path + "'"), "2\n");
    EXPECT_EQ(run("sox --i -b '" + path + "'"), "24\n");
    EXPECT_EQ(run("sox --i -s '" + path + "'"), "48000\n");

    const auto samples = soxSamples(path);
    ASSERT_EQ(samples.size(), 96000u);
    for (std::size_t i = 0; i < 48000; i += 997) {
        EXPECT_EQ(samples[2 * i], leftSample(i)) << i;
        EXPECT_EQ(samples[2 * i + 1], rightSample(i)) << i;
    }
}

TEST_F(WavRecorderTest, StartingTwiceKeepsOneFileAndStoppingIdleSaysNothing) {
    LogCapture log;
    WavRecorder r({folder()});
    r.stop();
    EXPECT_TRUE(log.lines.empty());
    ASSERT_TRUE(r.start());
    const std::string first = r.path();
    feed(r, 0, 100);
    // A start during a recording succeeds but changes nothing: the path stays, and the 100 frames
    // already fed are still there at the end (600 bytes).
    ASSERT_TRUE(r.start());
    EXPECT_EQ(r.path(), first);
    r.stop();
    r.stop();
    EXPECT_EQ(wavFiles(folder()).size(), 1u);
    // Of the three stop() calls only the one that ended a recording logs a line.
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(vq4k_test::readFile(first).size(), 44u + 600u);
}

TEST_F(WavRecorderTest, ARecordingNeverReplacesAnEarlierOne) {
    WavRecorder r({folder()});
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {  // all within the same second
        ASSERT_TRUE(r.start());
        // The lengths differ (10, 20 and 30 frames), so a file that was overwritten or appended to
        // has the wrong size below. That also covers the first and third paths, which are not
        // compared directly.
        feed(r, 0, static_cast<std::size_t>(10 * (i + 1)));
        paths.push_back(r.path());
        r.stop();
    }
    EXPECT_NE(paths[0], paths[1]);
    EXPECT_NE(paths[1], paths[2]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(vq4k_test::readFile(paths[i]).size(), 44u + 60u * (i + 1));
}

TEST_F(WavRecorderTest, AFolderThatCannotBeMadeIsReported) {
    // The temporary stream is closed at the end of this statement, so the file is in place before
    // start() tries to make a folder of the same name.
    std::ofstream(folder()) << "a file where the folder should be";
    LogCapture log;
    WavRecorder r({folder()});
    EXPECT_FALSE(r.start());
    EXPECT_FALSE(r.active());
    EXPECT_TRUE(log.contains("recording not started: cannot create the folder"));
    feed(r, 0, 10);  // nothing to write to: no effect
    r.stop();
    EXPECT_FALSE(log.contains("recorded"));
}

TEST_F(WavRecorderTest, AFailedWriteEndsTheRecordingWithAReadableFile) {
    // A file-size limit makes the writes fail part-way, as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit returns an error; by default the signal would
    // end the whole test process.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    LogCapture log;
    WavRecorder r({folder()});
    ASSERT_TRUE(r.start());
    const std::string path = r.path();
    // Only the soft limit is lowered. The hard limit stays as it was, which lets an unprivileged
    // process raise the soft one again afterwards.
    rlimit small = old;
    small.rlim_cur = 44 + 6 * 10000 + 3;  // room for 10,000 frames and half of one more
    setrlimit(RLIMIT_FSIZE, &small);
    // Up to 40,000 frames are offered where about 10,000 fit, so the failure must show even if
    // buffering delays it. The loop stops once the recorder has ended itself.
    for (std::size_t i = 0; i < 40 && r.active(); ++i) feed(r, i * 1000, 1000);
    // The limit holds for the whole process and is inherited by children, so it is lifted before
    // sox runs: its 32-bit output for 10,000 frames is 80,000 bytes, more than the 60,047 allowed.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(r.active());
    EXPECT_TRUE(log.contains("[THIN-GUI] recording write failed"));
    r.stop();

    const auto bytes = vq4k_test::readFile(path);
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ((bytes.size() - 44) % 6, 0u) << "only whole frames are kept";
    EXPECT_EQ(le32(bytes, 40), bytes.size() - 44) << "the header describes what is in the file";
    const auto samples = soxSamples(path);
    // Each sample takes 3 bytes in the file, so sox must decode exactly as many as the data size
    // gives.
    EXPECT_EQ(samples.size(), (bytes.size() - 44) / 3);
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(samples[0], leftSample(0));
}

TEST_F(WavRecorderTest, LongRecordingsContinueInTheNextFileBeforeTheSizeLimit) {
    LogCapture log;
    // The second option is the number of frames after which a new file begins.
    WavRecorder r({folder(), 1000});
    ASSERT_TRUE(r.start());
    feed(r, 0, 700);
    // One append has to be cut in three: 300 frames fill the first file to 1000, the next 1000
    // fill the second, and 500 open the third.
    feed(r, 700, 1800);  // crosses two file ends
    EXPECT_TRUE(r.active());
    // The time runs on across the parts and is not reset at a split.
    EXPECT_DOUBLE_EQ(r.seconds(), 2500.0 / 48000);
    r.stop();
    const auto files = wavFiles(folder());
    ASSERT_EQ(files.size(), 3u);
    std::vector<std::int32_t> all;
    std::size_t sizes[3];
    // The first file keeps the plain name and the next parts are numbered, so the sorted
    // names are in recording order: base.wav, base_part2.wav, base_part3.wav.
    for (int i = 0; i < 3; ++i) {
        const auto part = soxSamples(files[static_cast<std::size_t>(i)]);
        sizes[i] = part.size() / 2;
        all.insert(all.end(), part.begin(), part.end());
    }
    EXPECT_EQ(sizes[0], 1000u);
    EXPECT_EQ(sizes[1], 1000u);
    EXPECT_EQ(sizes[2], 500u);
    ASSERT_EQ(all.size(), 5000u);
    // The index runs through the joined parts, so a frame lost or doubled at a split would shift
    // all later samples and fail here.
    for (std::size_t i = 0; i < 2500; i += 7) EXPECT_EQ(all[2 * i], leftSample(i)) << i;
    EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                            [](const std::string& l) { return l.find("[THIN-GUI] recorded") != std::string::npos; }),
              3);
}

TEST(WavHeader, SizesFollowTheFrameCount) {
    std::uint8_t h[44];
    makeWavHeader(h, 48000);
    // A copy, so the checks on it are unaffected when h is filled again below.
    const std::vector<std::uint8_t> b(h, h + 44);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le32(b, 4), 288036u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 24), 48000u);
    // Bytes per second: 48,000 frames of 6 bytes. The two checks after it are the bytes per frame
    // and the bits per sample.
    EXPECT_EQ(le32(b, 28), 288000u);
    EXPECT_EQ(b[32], 6);
    EXPECT_EQ(b[34], 24);
    EXPECT_EQ(le32(b, 40), 288000u);
    makeWavHeader(h, kWavMaxFrames);
    // Computed in 64 bits, since a 32-bit product could wrap round and pass. The 36 is the part of
    // the header that the RIFF size counts.
    EXPECT_LE(static_cast<std::uint64_t>(kWavMaxFrames) * 6 + 36, 0xFFFFFFFFull);
    EXPECT_EQ(le32(std::vector<std::uint8_t>(h, h + 44), 4), kWavMaxFrames * 6 + 36);
}

TEST(TimedRecording, StartAndLengthFromTheSwitch) {
    struct Case {
        const char* value;
        double start, length;
    };
    // Without a length part the length is 0. An unset or unreadable value gives a start time of
    // 1e9 seconds, which in practice is never reached.
    for (const Case& c : {Case{"2:5", 2, 5}, Case{"2", 2, 0}, Case{"0.5:1.25", 0.5, 1.25}, Case{nullptr, 1e9, 0},
                          Case{"soon", 1e9, 0}}) {
        const TimedRecording t(c.value);
        EXPECT_DOUBLE_EQ(t.startTime(), c.start) << (c.value ? c.value : "(unset)");
        EXPECT_DOUBLE_EQ(t.length(), c.length) << (c.value ? c.value : "(unset)");
    }
}

TEST(TimedRecording, StartsAtTheTimeAndStopsAFrameLaterWithoutALength) {
    TempDir dir;
    LogCapture log;
    WavRecorder r({dir.file("rec")});
    TimedRecording t("2");
    t.update(1.9, r);
    EXPECT_FALSE(r.active());
    t.update(2.0, r);
    EXPECT_TRUE(r.active());
    EXPECT_EQ(t.state(), 1);
    // With length 0 the recording ends at the first update after the one that started it. State 2
    // is final: the update at 100 is past the start time too, yet starts nothing.
    t.update(2.016, r);
    EXPECT_FALSE(r.active());
    EXPECT_EQ(t.state(), 2);
    t.update(100, r);
    EXPECT_FALSE(r.active());
}

}  // namespace
