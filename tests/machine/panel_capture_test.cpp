// Panel capture files (.mpcap) and the deterministic state they carry.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "machine/deterministic_state.h"
#include "machine/panel_capture.h"
#include "le_bytes.h"
#include "support/temp_dir.h"

namespace {

using vq4k_test::readFile;
using vq4k_test::TempDir;
using vq4k_test::writeFile;

// A capture file built from the documented layout, independent of the writer.
struct CaptureFileBuilder : LeBytes<CaptureFileBuilder> {
    // Appends exactly five characters without the terminating zero, so m must point to at least
    // five. A caller passes another text, such as "MPCAX", to build a file with a wrong magic.
    CaptureFileBuilder& magic(const char* m = "MPCAP") {
        bytes.insert(bytes.end(), m, m + 5);
        return *this;
    }
    // A capture takes 8 + 1 + 1 + 4 = 14 bytes. Its time is stored as an offset from the header's
    // base time, so offset 5 under base 1000 reads back as time 1005.
    CaptureFileBuilder& capture(uint64_t offset, uint8_t tag, uint8_t sub, uint32_t value) {
        le(offset, 8);
        bytes.push_back(tag);
        bytes.push_back(sub);
        return le(value, 4);
    }
    // The state block is 40 bytes: four 8-byte words, the two flags with two zero bytes after
    // them, and the 4-byte step. The order here is the file's order, so swapping two fields
    // changes the layout the reader is tested against.
    CaptureFileBuilder& state(uint64_t seedUsed, uint64_t draws, int64_t timeMs, uint64_t seed, bool fixed, bool clock,
                       uint32_t step) {
        le(seedUsed, 8).le(draws, 8).le(static_cast<uint64_t>(timeMs), 8).le(seed, 8);
        return raw({uint8_t(fixed), uint8_t(clock), 0, 0}).le(step, 4);
    }
};

TEST(PanelCaptureFile, EmptyRecordingIs22Bytes) {
    TempDir dir;
    const std::string path = dir.file("empty.mpcap");
    MpCapture rec;
    rec.start();
    rec.stop();
    ASSERT_TRUE(rec.write(path));
    // Magic 5, version 4, state flag 1, capture count 4 and base time 8 make the 22 bytes. The
    // base time comes from the recorder itself, so the comparison holds whatever start() chose.
    const std::vector<uint8_t> expected =
        CaptureFileBuilder().magic().le(2, 4).raw({0}).le(0, 4).le(rec.getBaseTime(), 8).bytes;
    EXPECT_EQ(readFile(path), expected);
    EXPECT_EQ(expected.size(), 22u);
}

// Captures and a state written, read back and written again give the same bytes.
TEST(PanelCaptureFile, RoundTripIsByteExact) {
    TempDir dir;
    const std::string first = dir.file("a.mpcap"), second = dir.file("b.mpcap");
    // The draw count, step and time agree with each other: 7 draws of 1000 ms give 7000 ms. The
    // second capture's time wraps to 0 and the third's to 0x100000000, so writing must subtract
    // the base modulo 2^64 to get the stored offsets back.
    const std::vector<uint8_t> file = CaptureFileBuilder()
                                          .magic()
                                          .le(2, 4)
                                          .raw({1})
                                          .state(42, 7, 7000, 42, true, true, 1000)
                                          .le(3, 4)
                                          .le(0xFFFFFFFF00000000ull, 8)  // base time; captures wrap past 2^64
                                          .capture(0, 1, 2, 0xDEADBEEF)
                                          .capture(0x100000000ull, 3, 4, 5)
                                          .capture(0x200000000ull, 255, 255, 0xFFFFFFFF)
                                          .bytes;
    writeFile(first, file);
    MpCapture rec;
    // lastError() is streamed into the assertion so that a refused file shows its reason in the
    // test output.
    ASSERT_TRUE(rec.read(first)) << rec.lastError();
    ASSERT_TRUE(rec.getHasState());
    EXPECT_EQ(rec.getState().drawCount, 7u);
    EXPECT_EQ(rec.getState().settings.deterministicStepMs, 1000u);
    ASSERT_EQ(rec.count(), 3u);
    EXPECT_EQ(rec.getCaptures()[1].time, 0xFFFFFFFF00000000ull + 0x100000000ull);  // modulo 2^64: 0
    EXPECT_EQ(rec.getCaptures()[2].value, 0xFFFFFFFFu);
    ASSERT_TRUE(rec.write(second));
    EXPECT_EQ(readFile(second), file);

    // Captures recorded live survive the same way.
    MpCapture live;
    live.start();
    live.add(9, 1, 100);
    live.add(9, 2, 200);
    DeterministicState state;
    live.setState(state.snapshot());
    live.stop();
    live.add(9, 3, 300);  // not recording any more
    // This write replaces the file from the first half of the test, so the reads below see the
    // live captures alone.
    ASSERT_TRUE(live.write(first));
    MpCapture back;
    ASSERT_TRUE(back.read(first));
    EXPECT_EQ(back.getCaptures(), live.getCaptures());
    EXPECT_EQ(back.getBaseTime(), live.getBaseTime());
    EXPECT_EQ(back.getState().seedUsed, state.getSeedUsed());
    // Encoding what was read must give the bytes on disk, which would also show a loss in a field
    // the checks above don't compare.
    EXPECT_EQ(back.encode(), readFile(first));
}

TEST(PanelCaptureFile, VersionOneHasNoStateAndRestoresTimes) {
    TempDir dir;
    const std::string path = dir.file("v1.mpcap");
    // In version 1 the capture count follows the version directly, with no state flag between
    // them. A reader that expected the flag would take the count's first byte for it and shift
    // everything after it.
    writeFile(path, CaptureFileBuilder().magic().le(1, 4).le(2, 4).le(1000, 8).capture(5, 1, 0, 7).capture(9, 2, 0, 8).bytes);
    MpCapture rec;
    ASSERT_TRUE(rec.read(path)) << rec.lastError();
    EXPECT_FALSE(rec.getHasState());
    ASSERT_EQ(rec.count(), 2u);
    EXPECT_EQ(rec.getCaptures()[0].time, 1005u);
    EXPECT_EQ(rec.getCaptures()[1].time, 1009u);
}

// Files refused before their count leave the recorder's previous contents alone; files
// that end early or run on keep what was read and say so.
TEST(PanelCaptureFile, BadFilesAreRefusedWithAReason) {
    TempDir dir;
    const std::string previous = dir.file("prev.mpcap");
    // The previous contents are one capture at base 50 plus offset 1, so time 51 is the mark that
    // they survived a refused read.
    writeFile(previous, CaptureFileBuilder().magic().le(2, 4).raw({0}).le(1, 4).le(50, 8).capture(1, 7, 7, 7).bytes);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // A part of the message that lastError() must contain; the rest of its wording is free to
        // change.
        const char* error;
        bool keepsPrevious;
        size_t captures;  // when the previous contents are not kept
    };
    // The cut files end partway through a block: 20 of the state's 40 bytes, 6 of the header's 12
    // bytes for count and base time, and 13 of a capture's 14. Once the count and base time are
    // read, the old contents are gone, so the last three cases expect the captures that were
    // complete.
    const Case cases[] = {
        {"empty", {}, "shorter than its magic", true, 0},
        {"magic", CaptureFileBuilder().magic("MPCAX").le(2, 4).bytes, "no \"MPCAP\" magic", true, 0},
        {"version 3", CaptureFileBuilder().magic().le(3, 4).raw({0}).le(0, 4).le(0, 8).bytes, "version 3", true, 0},
        {"version 0", CaptureFileBuilder().magic().le(0, 4).bytes, "version 0", true, 0},
        {"no version", CaptureFileBuilder().magic().raw({2, 0}).bytes, "inside its version", true, 0},
        {"cut state", CaptureFileBuilder().magic().le(2, 4).raw({1}).le(0, 20).bytes, "inside its deterministic state", true,
         0},
        {"huge draw count",
         CaptureFileBuilder()
             .magic()
             .le(2, 4)
             .raw({1})
             .state(1, uint64_t{1} << 40, 0, 1, true, true, 1)
             .le(0, 4)
             .le(0, 8)
             .bytes,
         "draw count", true, 0},
        {"cut header", CaptureFileBuilder().magic().le(2, 4).raw({0}).le(0, 6).bytes, "inside its header", true, 0},
        {"count 1000 holds 3",
         CaptureFileBuilder()
             .magic()
             .le(2, 4)
             .raw({0})
             .le(1000, 4)
             .le(0, 8)
             .capture(1, 1, 1, 1)
             .capture(2, 2, 2, 2)
             .capture(3, 3, 3, 3)
             .bytes,
         "ends after 3 of its 1000 captures", false, 3},
        {"cut capture", CaptureFileBuilder().magic().le(2, 4).raw({0}).le(1, 4).le(0, 8).le(0, 13).bytes,
         "ends after 0 of its 1 captures", false, 0},
        {"trailing bytes", CaptureFileBuilder().magic().le(2, 4).raw({0}).le(1, 4).le(0, 8).capture(1, 1, 1, 1).raw({0}).bytes,
         "bytes after its last capture", false, 1},
    };
    for (const Case& c : cases) {
        // A new recorder is loaded with the previous file for each case, so no case sees what an
        // earlier one left behind.
        MpCapture rec;
        ASSERT_TRUE(rec.read(previous));
        const std::string path = dir.file(std::string(c.name) + ".mpcap");
        writeFile(path, c.bytes);
        EXPECT_FALSE(rec.read(path)) << c.name;
        EXPECT_NE(rec.lastError().find(c.error), std::string::npos) << c.name << ": " << rec.lastError();
        // The message must also name the file, not just the reason.
        EXPECT_NE(rec.lastError().find(path), std::string::npos) << c.name;
        if (c.keepsPrevious) {
            ASSERT_EQ(rec.count(), 1u) << c.name;
            EXPECT_EQ(rec.getCaptures()[0].time, 51u) << c.name;
        } else {
            EXPECT_EQ(rec.count(), c.captures) << c.name;
        }
    }
    MpCapture rec;
    EXPECT_FALSE(rec.read(dir.file("missing.mpcap")));
    EXPECT_NE(rec.lastError().find("cannot be opened"), std::string::npos);
    // The path of the folder itself exists but holds no file contents, so it needs a different
    // message from a missing file.
    EXPECT_FALSE(rec.read(dir.path()));
    EXPECT_NE(rec.lastError().find("not a regular file"), std::string::npos);
}

TEST(PanelCaptureFile, OversizedFileIsRefusedBeforeReading) {
    TempDir dir;
    const std::string path = dir.file("big.mpcap");
    writeFile(path, CaptureFileBuilder().magic().le(2, 4).raw({0}).le(0xFFFFFFFF, 4).le(0, 8).bytes);
    // Truncating upwards extends the 22-byte file to one byte past the limit without writing the
    // data. The header is valid and claims 0xFFFFFFFF captures, so the refusal has to come from
    // the size rather than from the missing captures.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(MpCapture::kMaxFileBytes + 1)), 0);  // sparse
    MpCapture rec;
    EXPECT_FALSE(rec.read(path));
    EXPECT_NE(rec.lastError().find("too large"), std::string::npos) << rec.lastError();
    EXPECT_EQ(rec.count(), 0u);
}

// A failed write leaves the old file as it was (here the temporary name is taken by a
// folder, so the new contents cannot be written).
TEST(PanelCaptureFile, FailedWriteKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir.file("keep.mpcap");
    // These three bytes are no valid capture file; they are just easy to recognise after the
    // failed write.
    writeFile(path, {1, 2, 3});
    ASSERT_TRUE(std::filesystem::create_directory(path + ".tmp"));
    MpCapture rec;
    rec.start();
    EXPECT_FALSE(rec.write(path));
    EXPECT_NE(rec.lastError().find("cannot be written"), std::string::npos);
    EXPECT_EQ(readFile(path), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(MpPlayer, LoadStartStop) {
    MpPlayer player;
    player.start();  // nothing loaded: stays inactive
    EXPECT_FALSE(player.isActive());
    // Loading leaves the player inactive at index 0 and makes the first capture's time available
    // before start() is called.
    player.load({{500, 1, 2, 3}, {900, 4, 5, 6}});
    EXPECT_FALSE(player.isActive());
    EXPECT_EQ(player.firstTime(), 500u);
    EXPECT_EQ(player.index(), 0u);
    player.start();
    EXPECT_TRUE(player.isActive());
    player.stop();
    EXPECT_FALSE(player.isActive());
}

TEST(DeterministicState, SameFixedSeedGivesTheSameSequence) {
    DeterministicState::Settings s;
    s.seed = 0x1234;
    s.seedFixed = true;
    DeterministicState a, b;
    a.seed(s);
    b.seed(s);
    EXPECT_EQ(a.getSeedUsed(), 0x1234u);
    std::mt19937_64 reference(0x1234);  // the standard engine, seeded directly
    for (int i = 0; i < 100; ++i) {
        // The reference is drawn once per round and kept in r, because a second call would advance
        // it and put it one step ahead of a and b.
        const uint64_t r = reference();
        EXPECT_EQ(a.engine()(), r);
        EXPECT_EQ(b.engine()(), r);
    }
}

TEST(DeterministicState, RandomSeedIsTheClockReading) {
    // Clock readings before and after the constructor bracket the seed. They must use the same
    // clock and unit as the seed, here steady_clock in nanoseconds, or the range means nothing.
    const int64_t before =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    DeterministicState d;  // seedFixed false by default
    const int64_t after =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    EXPECT_GE(d.getSeedUsed(), static_cast<uint64_t>(before));
    EXPECT_LE(d.getSeedUsed(), static_cast<uint64_t>(after));
    EXPECT_TRUE(d.isSeeded());
}

TEST(DeterministicState, RestoredClock) {
    DeterministicState::Snapshot snap;
    snap.seedUsed = 99;
    snap.drawCount = 5;
    snap.timeMs = 60000;
    snap.settings.deterministicClock = true;
    snap.settings.deterministicStepMs = 3;
    DeterministicState d;
    d.restore(snap);
    // With the deterministic clock on, the time is the draw count times the step, 5 * 3 = 15, and
    // the stored 60000 is not used.
    EXPECT_EQ(d.nowMs(), 15);
    // advance() raises the draw count to 6, so the time becomes 6 * 3 = 18. It takes no number
    // from the engine, which is why the reference below skips five draws and not six.
    d.advance();
    EXPECT_EQ(d.nowMs(), 18);
    // The engine continues where a state seeded with 99 stood after five draws.
    std::mt19937_64 reference(99);
    reference.discard(5);
    EXPECT_EQ(d.engine()(), reference());

    // With the deterministic clock off, the restored time is the starting point and real time is
    // added to it.
    snap.settings.deterministicClock = false;
    d.restore(snap);
    const int64_t first = d.nowMs();
    EXPECT_GE(first, 60000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The 1 ms margin allows for rounding to whole milliseconds. The 5 second ceiling below leaves
    // room for a slow machine yet still catches a clock that jumps.
    EXPECT_GE(d.nowMs(), first + 19);
    EXPECT_LT(d.nowMs(), 60000 + 5000);

    // A time far beyond the clock's range saturates instead of overflowing.
    snap.timeMs = INT64_MAX;
    d.restore(snap);
    // A signed overflow would typically show up as a negative time.
    EXPECT_GE(d.nowMs(), 0);
}

TEST(DeterministicState, SnapshotCarriesSettingsAndClock) {
    DeterministicState::Settings s;
    s.seed = 7;
    s.seedFixed = true;
    s.deterministicStepMs = 10;
    DeterministicState d;
    d.seed(s);
    // Four steps of 10 ms give the 40 ms expected below. The settings leave deterministicClock at
    // its default, so this also relies on the stepped clock being that default.
    for (int i = 0; i < 4; ++i) d.advance();
    const DeterministicState::Snapshot snap = d.snapshot();
    EXPECT_EQ(snap.seedUsed, 7u);
    EXPECT_EQ(snap.drawCount, 4u);
    EXPECT_EQ(snap.timeMs, 40);
    EXPECT_TRUE(snap.settings.seedFixed);
    EXPECT_EQ(snap.settings.deterministicStepMs, 10u);
}

}  // namespace
