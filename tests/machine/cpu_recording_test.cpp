// CPU recording files (.cpu.mrec): writing, loading as a replay, the replay cursor, the
// machine's record/replay control, and refusal of files that are not recordings.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/shared/cpu_record_control.h"
#include "core/shared/cpu_recording.h"
#include "le_bytes.h"
#include "support/temp_dir.h"

namespace {

using vq4k_test::readFile;
using vq4k_test::TempDir;
using vq4k_test::writeFile;

// A file built byte by byte from the documented layout, independent of the writer.
struct RecordingFileBuilder : LeBytes<RecordingFileBuilder> {
    // The defaults give a header that opens cleanly, and tests for refusal override just the field
    // they want wrong. The result is 16 bytes: 4 of magic, 4 of version and 8 zero bytes.
    RecordingFileBuilder& header(uint32_t magic = 0x56513452, uint32_t version = 1) {
        le(magic, 4);
        le(version, 4);
        le(0, 8);
        return *this;
    }
    // Each event is a 16-byte head (8 bytes of cycles, 1 of type, 7 reserved) followed directly by
    // its payload, with no length field and no padding. A one-byte payload therefore makes a
    // 17-byte event. The payload is written as given, so the caller must match its size to the
    // type.
    RecordingFileBuilder& event(uint64_t cycles, uint8_t type, std::vector<uint8_t> payload, uint8_t reserved = 0) {
        le(cycles, 8);
        bytes.push_back(type);
        for (int i = 0; i < 7; ++i) bytes.push_back(reserved);
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return *this;
    }
};

TEST(CpuRecordingFile, RecordingWithoutEventsIsTheHeader) {
    TempDir dir;
    const std::string path = dir.file("run.cpu.mrec");
    {
        // The inner scope matters: the recorder's destructor has to finish the file before it is
        // read back below.
        CpuRecording rec;
        ASSERT_TRUE(rec.open(path, CpuRecording::Recording));
        EXPECT_TRUE(rec.isRecording());
    }
    EXPECT_EQ(readFile(path), RecordingFileBuilder().header().bytes);
}

// The writers produce the documented bytes; loading them back gives the same events, and
// writing the loaded events again reproduces the file byte for byte.
TEST(CpuRecordingFile, RoundTripIsByteExact) {
    TempDir dir;
    const std::string first = dir.file("a.cpu.mrec"), second = dir.file("b.cpu.mrec");
    {
        CpuRecording rec;
        ASSERT_TRUE(rec.open(first, CpuRecording::Recording));
        // All eight bytes of the cycle count differ, so a swapped byte order or a count cut to 32
        // bits would show in the comparison.
        rec.writeIrqRaise(0x0102030405060708ull, 85);
        rec.writeIrqClear(0x10, 85);
        rec.writePair(0x20, 0xAB, 0xCD);
        // 0xFFFF becomes 0x3FF, which is stored low byte first as 0xFF, 0x03 after the value byte
        // 7.
        rec.writeValue10(0x30, 7, 0xFFFF);  // masked to 10 bits
        // A type without a dedicated writer, with a null payload of length 0, is still written as
        // a bare 16-byte head and counted as the fifth event.
        rec.appendEvent(0x40, 9, nullptr, 0);
        EXPECT_EQ(rec.eventsWritten(), 5u);
    }
    const std::vector<uint8_t> expected = RecordingFileBuilder()
                                              .header()
                                              .event(0x0102030405060708ull, 1, {85})
                                              .event(0x10, 2, {85})
                                              .event(0x20, 3, {0xAB, 0xCD})
                                              .event(0x30, 4, {7, 0xFF, 0x03})
                                              .event(0x40, 9, {})
                                              .bytes;
    // Fatal on a mismatch, because the second half replays this same file and would only repeat
    // the failure.
    ASSERT_EQ(readFile(first), expected);

    CpuRecording replay;
    ASSERT_TRUE(replay.open(first, CpuRecording::Replaying)) << replay.lastError();
    EXPECT_TRUE(replay.isReplaying());
    EXPECT_FALSE(replay.isRecording());
    CpuRecording copy;
    ASSERT_TRUE(copy.open(second, CpuRecording::Recording));
    // Type, payload and length come straight from the loaded event, so the copy matches only if
    // loading kept every field, including the length of 0 for type 9.
    for (const CpuRecording::Event& e : replay.events()) copy.appendEvent(e.cycles, e.type, e.payload, e.length);
    // Closed by hand because the object is still in scope when the file is read on the next line.
    copy.close();
    EXPECT_EQ(readFile(second), expected);
}

TEST(CpuRecordingFile, ReplayCursorAppliesEventsInOrder) {
    TempDir dir;
    const std::string path = dir.file("r.cpu.mrec");
    writeFile(path, RecordingFileBuilder()
                        .header()
                        .event(100, 1, {44})
                        .event(200, 3, {1, 2})
                        .event(300, 4, {9, 0x34, 0xFE})  // only the low two bits of byte 2 count
                        .event(400, 2, {45})
                        .bytes);
    CpuRecording rec;
    ASSERT_TRUE(rec.open(path, CpuRecording::Replaying));
    // The replay state expected after one event has been applied, together with the cycle at which
    // that event is due.
    struct Step {
        uint64_t cycles;
        uint8_t vector, pairA, pairB, valueByte;
        uint16_t value10;
    };
    // State accumulates: an event changes only its own fields and the rest carry over. The pair
    // event at 200 leaves vector 44 in place, and the clear at 400 replaces it with 45 just as a
    // raise would. For the value, 0xFE keeps its low two bits, 2, which go above 0x34 to make
    // 0x234.
    const Step steps[] = {
        {100, 44, 0, 0, 0, 0},
        {200, 44, 1, 2, 0, 0},
        {300, 44, 1, 2, 9, 0x234},
        {400, 45, 1, 2, 9, 0x234},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(rec.hasEvents());
        // Peeking must not consume the event, since applyNext has to apply this same one. The
        // result is an optional, so an empty one would fail the comparison too.
        EXPECT_EQ(rec.peekNextCycle(), s.cycles);
        ASSERT_TRUE(rec.applyNext());
        const CpuRecording::ReplayState& r = rec.replayState();
        EXPECT_EQ(r.vector, s.vector);
        EXPECT_EQ(r.pairA, s.pairA);
        EXPECT_EQ(r.pairB, s.pairB);
        EXPECT_EQ(r.valueByte, s.valueByte);
        EXPECT_EQ(r.value10, s.value10);
    }
    // Past the last event the cursor reports its end in three ways, and the failed applyNext must
    // not raise the count of applied events above 4.
    EXPECT_FALSE(rec.hasEvents());
    EXPECT_FALSE(rec.peekNextCycle().has_value());
    EXPECT_FALSE(rec.applyNext());
    EXPECT_EQ(rec.eventsApplied(), 4u);
}

// An unknown type carries no payload; its reserved bytes are ignored, and reading goes on
// with the next bytes.
TEST(CpuRecordingFile, UnknownTypeIsAnEventWithoutPayload) {
    TempDir dir;
    const std::string path = dir.file("t.cpu.mrec");
    // The type 9 event takes exactly 16 bytes, so the third event starts right behind its reserved
    // bytes. If the reader assumed any payload there, it would read the third event's cycles from
    // the wrong offset and not get 3.
    writeFile(path, RecordingFileBuilder().header().event(1, 1, {5}).event(2, 9, {}, 0xEE).event(3, 2, {5}).bytes);
    CpuRecording rec;
    ASSERT_TRUE(rec.open(path, CpuRecording::Replaying));
    ASSERT_EQ(rec.events().size(), 3u);
    EXPECT_EQ(rec.events()[1].type, 9);
    EXPECT_EQ(rec.events()[1].length, 0);
    EXPECT_EQ(rec.events()[2].cycles, 3u);
}

// A recording cut short inside its last event (a crash while recording) loads the whole
// events before the cut, at every cut position.
TEST(CpuRecordingFile, CutShortRecordingLoadsItsWholeEvents) {
    const std::vector<uint8_t> full =
        RecordingFileBuilder().header().event(1, 1, {5}).event(2, 4, {1, 2, 3}).event(3, 3, {7, 8}).bytes;
    // Running totals: 16 for the header, then 17, 19 and 18 bytes for events with payloads of 1, 3
    // and 2 bytes.
    const size_t ends[] = {16, 33, 52, 70};  // after the header and after each event
    TempDir dir;
    const std::string path = dir.file("cut.cpu.mrec");
    // Starts at 16 because a file shorter than its header is refused outright, and includes the
    // full 70 bytes as the case without a cut.
    for (size_t length = 16; length <= full.size(); ++length) {
        writeFile(path, std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(length)));
        CpuRecording rec;
        ASSERT_TRUE(rec.open(path, CpuRecording::Replaying)) << length;
        // Counts the events that end at or before the cut. With length 40, 33 fits and 52 does
        // not, so one event is whole. The bound on the index stops the search at the last entry
        // when length is 70.
        size_t whole = 0;
        while (whole + 1 < std::size(ends) && ends[whole + 1] <= length) ++whole;
        EXPECT_EQ(rec.events().size(), whole) << length;
        // A cut exactly on an event boundary cannot be told from a recording that ended there, so
        // it does not count as cut short: 33 gives false, 34 gives true.
        EXPECT_EQ(rec.replayCutShort(), length != ends[whole]) << length;
    }
}

TEST(CpuRecordingFile, FilesThatAreNotRecordingsAreRefused) {
    TempDir dir;
    struct Case {
        // Serves as the file name as well as the label in failure messages, so names must be
        // unique and valid in a path.
        const char* name;
        std::vector<uint8_t> bytes;
        // Only a part of the expected message; the path is looked for separately.
        const char* error;
    };
    // Valid as a whole, so its first 15 bytes are refused for their length alone. The magic case
    // below holds the right four bytes in reverse order, which a reader with the wrong byte order
    // would accept.
    const std::vector<uint8_t> good = RecordingFileBuilder().header().event(1, 1, {2}).bytes;
    const Case cases[] = {
        {"empty", {}, "shorter than the 16-byte file header"},
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 15), "shorter than the 16-byte file header"},
        {"magic", RecordingFileBuilder().header(0x52345156).bytes, "magic 0x52345156"},
        {"version 2", RecordingFileBuilder().header(0x56513452, 2).bytes, "version 2"},
        {"version 0", RecordingFileBuilder().header(0x56513452, 0).bytes, "version 0"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(std::string(c.name) + ".cpu.mrec");
        writeFile(path, c.bytes);
        CpuRecording rec;
        EXPECT_FALSE(rec.open(path, CpuRecording::Replaying)) << c.name;
        EXPECT_NE(rec.lastError().find(c.error), std::string::npos) << c.name << ": " << rec.lastError();
        EXPECT_NE(rec.lastError().find(path), std::string::npos) << c.name;
        // A refused open must leave the object closed, not half open in replay mode.
        EXPECT_FALSE(rec.isOpen());
        EXPECT_EQ(rec.mode(), CpuRecording::Closed);
    }
    CpuRecording rec;
    EXPECT_FALSE(rec.open(dir.file("missing.cpu.mrec"), CpuRecording::Replaying));
    EXPECT_NE(rec.lastError().find("cannot be opened"), std::string::npos);
    EXPECT_FALSE(rec.open(dir.path(), CpuRecording::Replaying));
    EXPECT_NE(rec.lastError().find("not a regular file"), std::string::npos);
    EXPECT_FALSE(rec.open(dir.file("x"), 3));
}

TEST(CpuRecordingFile, OversizedReplayIsRefusedBeforeLoading) {
    TempDir dir;
    const std::string path = dir.file("big.cpu.mrec");
    writeFile(path, RecordingFileBuilder().header().bytes);
    // Growing the file with truncate adds a hole instead of data, so the test needs hardly any
    // disk space. The header is valid, which leaves the size, one byte over the limit, as the only
    // reason to refuse.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(CpuRecording::kMaxReplayBytes + 1)), 0);  // sparse
    CpuRecording rec;
    EXPECT_FALSE(rec.open(path, CpuRecording::Replaying));
    EXPECT_NE(rec.lastError().find("too large"), std::string::npos) << rec.lastError();
}

TEST(CpuRecordingFile, WritersDoNothingUnlessRecording) {
    TempDir dir;
    const std::string path = dir.file("r.cpu.mrec");
    writeFile(path, RecordingFileBuilder().header().bytes);
    CpuRecording rec;
    rec.writeIrqRaise(1, 2);  // closed
    ASSERT_TRUE(rec.open(path, CpuRecording::Replaying));
    rec.writeIrqRaise(1, 2);  // replaying
    EXPECT_EQ(rec.eventsWritten(), 0u);
    // Closing first makes sure that anything wrongly buffered would have reached the file before
    // its size is checked.
    rec.close();
    EXPECT_EQ(readFile(path).size(), 16u);
}

// A recording whose disk fills up says so instead of pretending to go on.
TEST(CpuRecordingFile, WriteErrorIsReported) {
    // Opening this Linux device succeeds, but writes to it fail with "no space left", which
    // imitates a full disk.
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full";
    CpuRecording rec;
    rec.beginRecording(full);
    rec.writeIrqRaise(1, 2);
    rec.writeIrqRaise(3, 4);
    EXPECT_TRUE(rec.writeFailed());
    // The count covers only events that really got out. Data sitting in the stdio buffer must not
    // pass for written, or the message would claim more events than the file holds.
    EXPECT_EQ(rec.eventsWritten(), 0u);
    EXPECT_NE(rec.lastError().find("writing stopped after 0 events"), std::string::npos) << rec.lastError();
    CpuRecording header;
    // Here the open itself must fail, because the header is written as part of it.
    EXPECT_FALSE(header.open("/dev/full", CpuRecording::Recording));
    EXPECT_NE(header.lastError().find("header could not be written"), std::string::npos);
}

class CpuRecordControlTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the control goes first, while the slot it points
    // to and the folder holding its files still exist.
    TempDir dir;
    CpuRecording* slot = nullptr;  // the interrupt controller's pointer
    CpuRecordControl control;
    void SetUp() override { control.bindSlot(&slot); }
    // Runs f with both streams captured, drops its standard output and returns its error output.
    // GoogleTest allows one capture per stream at a time, so f must not start its own.
    std::string quiet(const std::function<void()>& f) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        f();
        testing::internal::GetCapturedStdout();
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(CpuRecordControlTest, SecondStartIsRefusedAndKeepsTheFirstFile) {
    const std::string path = dir.file("one.cpu.mrec");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(control.startRecording(path));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[RECORD] Recording started: " + path + "\n");
    // Kept to prove that the refused second start neither replaces nor clears the pointer.
    CpuRecording* first = slot;
    ASSERT_NE(first, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(control.startRecording(dir.file("two.cpu.mrec")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[RECORD] Already recording!\n");
    EXPECT_EQ(slot, first);
    EXPECT_TRUE(control.isRecording());
    slot->writeIrqRaise(5, 6);  // as the interrupt controller does
    testing::internal::CaptureStdout();
    control.stopRecording();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[RECORD] Recording stopped.\n");
    EXPECT_EQ(slot, nullptr);
    EXPECT_FALSE(control.isRecording());
    // The event was written after the refused start, so finding it here shows that the first file
    // stayed open and in use.
    EXPECT_EQ(readFile(path), RecordingFileBuilder().header().event(5, 1, {6}).bytes);
}

TEST_F(CpuRecordControlTest, RecordingThatCannotBeCreatedLeavesNoFile) {
    // The parent folders do not exist, so the file cannot be created, and the slot must stay null.
    EXPECT_FALSE(control.startRecording(dir.file("no/such/folder.cpu.mrec")));
    EXPECT_EQ(slot, nullptr);
    EXPECT_FALSE(control.isRecording());
    EXPECT_NE(control.lastError().find("cannot be created"), std::string::npos);
}

TEST_F(CpuRecordControlTest, ReplayLoadsAndRefusesBadFiles) {
    const std::string good = dir.file("good.cpu.mrec"), bad = dir.file("bad.cpu.mrec");
    writeFile(good, RecordingFileBuilder().header().event(10, 1, {3}).bytes);
    writeFile(bad, RecordingFileBuilder().header(0x56513452, 2).bytes);
    // The bad file comes first, so the good one also shows that a failed start does not block the
    // next.
    quiet([&] { EXPECT_FALSE(control.startReplay(bad)); });
    EXPECT_FALSE(control.isReplaying());
    EXPECT_NE(control.lastError().find("version 2"), std::string::npos);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(control.startReplay(good));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[REPLAY] Replay started: " + good + "\n");
    EXPECT_TRUE(control.isReplaying());
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->peekNextCycle(), 10u);
    EXPECT_FALSE(slot->isRecording());  // the interrupt controller writes nothing now
    // The refusal goes to the error stream, which quiet returns, while the start and stop lines go
    // to standard output.
    EXPECT_EQ(quiet([&] { EXPECT_FALSE(control.startReplay(good)); }), "[REPLAY] Already replaying!\n");
    testing::internal::CaptureStdout();
    control.stopReplay();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[REPLAY] Replay stopped.\n");
    EXPECT_EQ(slot, nullptr);
}

// Recording and replay share one file object: starting one ends the other, and the other's
// state no longer claims to run.
TEST_F(CpuRecordControlTest, StartingAReplayEndsTheRecording) {
    const std::string rec = dir.file("rec.cpu.mrec"), rep = dir.file("rep.cpu.mrec");
    writeFile(rep, RecordingFileBuilder().header().event(1, 2, {4}).bytes);
    // A failed ASSERT inside the lambda leaves only the lambda, so the checks after it would still
    // run.
    quiet([&] {
        ASSERT_TRUE(control.startRecording(rec));
        slot->writeIrqClear(7, 8);
        ASSERT_TRUE(control.startReplay(rep));
    });
    EXPECT_FALSE(control.isRecording());
    EXPECT_TRUE(control.recordingPath().empty());
    EXPECT_TRUE(control.isReplaying());
    // No stopRecording was called, so the event can be complete on disk only because starting the
    // replay closed the recording.
    EXPECT_EQ(readFile(rec), RecordingFileBuilder().header().event(7, 2, {8}).bytes);  // closed complete
    // The other direction: a new recording must end the running replay.
    quiet([&] { ASSERT_TRUE(control.startRecording(rec)); });
    EXPECT_FALSE(control.isReplaying());
    EXPECT_TRUE(control.isRecording());
}

}  // namespace
