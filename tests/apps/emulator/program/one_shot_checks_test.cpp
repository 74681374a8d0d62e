// The one-shot self-check modes' own pieces: panel frames, the snapshot record, the SysEx
// check, the simulated load walkers.
#include <gtest/gtest.h>

#include "apps/emulator/program/one_shot_checks.h"
#include "apps/emulator/program/soak_timeline_modes.h"

namespace {

// Checks the helpers behind the self-check modes by feeding them fixed inputs and comparing exact
// bytes, values and messages. The run... functions are called as a whole and judged by their
// result, while the smaller helpers under them are also tried with malformed input. The tests
// share no state and can run in any order.
TEST(PanelFrames, TheThreeFramesAndTheirChecksums) {
    // The second byte counts the payload and the last is the sum of all bytes before it, modulo
    // 256: A5+03+20+05+01 = CE.
    EXPECT_EQ(makeLedFrame(5, 1), (std::vector<uint8_t>{0xA5, 0x03, 0x20, 0x05, 0x01, 0xCE}));
    EXPECT_EQ(makeFrame({0x31, 0x18}), (std::vector<uint8_t>{0xA5, 0x02, 0x31, 0x18, 0xF0}));
    EXPECT_EQ(makeFrame({0x30, 0x02}), (std::vector<uint8_t>{0xA5, 0x02, 0x30, 0x02, 0xD9}));
    struct Case {
        std::vector<uint8_t> frame;
        bool valid;
    };
    // The bad frames with A4 and with length 03 carry correct sums, so the start byte and the
    // length must each be checked separately. The frame with length 00 also sums correctly, yet an
    // empty payload is refused.
    const Case cases[] = {
        {{0xA5, 0x02, 0x31, 0x18, 0xF0}, true},
        {{0xA5, 0x02, 0x31, 0x18, 0xF1}, false},
        {{0xA4, 0x02, 0x31, 0x18, 0xEF}, false},
        {{0xA5, 0x03, 0x31, 0x18, 0xF1}, false},
        {{0xA5, 0x00, 0xA5}, false},
        {{}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(isValidFrame(c.frame), c.valid);
    const ProtocolTestResult r = runProtocolTest();
    EXPECT_TRUE(r.passed);
    EXPECT_EQ(r.message, "Protocol formalization test passed - all frames validate correctly");
}

TEST(SnapshotRecord, RoundTripsTheSerialisedParts) {
    const SnapshotState s = defaultSnapshotState();
    const std::vector<uint8_t> bytes = serializeSnapshotState(s);
    // An assertion, because the reads by index below need the full record.
    ASSERT_EQ(bytes.size(), 36u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 16), "TAVI VQ4400     ");
    // The hash is stored with its highest byte first, 12 at offset 24 and 78 at 27, whereas the
    // timing value at 28 begins with its lowest byte.
    EXPECT_EQ(bytes[24], 0x12);
    EXPECT_EQ(bytes[27], 0x78);
    EXPECT_EQ(bytes[28], 123456789 & 0xFF);
    const SnapshotValidationResult r = runSnapshotValidation();
    EXPECT_TRUE(r.passed);
    EXPECT_EQ(r.sizeBytes, 36u);
    EXPECT_EQ(r.hashBefore, 0x12345678u);
    EXPECT_EQ(r.hashAfter, 0x12345678u);
    // A changed timing value is seen: the comparison tests the round trip.
    std::vector<uint8_t> changed = bytes;
    changed[30] ^= 1;
    EXPECT_NE(readSnapshotState(changed).timing, s.timing);
    // A short record keeps the defaults of what it lacks.
    EXPECT_EQ(readSnapshotState({}).audioHash, 0x12345678u);
}

TEST(MidiChecks, SysexAndFileNames) {
    EXPECT_TRUE(isWellFormedSysex({0xF0, 0x42, 0x00, 0xF7}));
    EXPECT_FALSE(isWellFormedSysex({0xF0, 0x80, 0xF7}));
    EXPECT_FALSE(isWellFormedSysex({0x90, 0x40, 0xF7}));
    EXPECT_FALSE(isWellFormedSysex({0xF0}));
    EXPECT_TRUE(runSysexTest().passed);
    EXPECT_TRUE(runMidiReplayTest("song.mid").passed);
    // No such file is made here, yet the check passes: the verdict follows the extension, which is
    // matched case-sensitively, as SONG.MID shows.
    EXPECT_TRUE(runMidiReplayTest("missing.syx").passed);
    EXPECT_FALSE(runMidiReplayTest("SONG.MID").passed);
    EXPECT_EQ(runMidiReplayTest("SONG.MID").message, "Unsupported file format (expected .mid/.midi/.syx)");
    EXPECT_EQ(runMidiReplayTest("").message, "No MIDI file specified");
}

TEST(LoadWalkers, StepAndClampAsUnsigned) {
    LoadWalker cpu(50, 5, 40, 60);
    EXPECT_EQ(cpu.next(10), 55u);  // 10 mod 11 = 10: +5
    EXPECT_EQ(cpu.stored(), 55);
    EXPECT_EQ(cpu.next(10), 60u);
    EXPECT_EQ(cpu.next(10), 60u);  // 65 clamps to 60
    // Clamping affects only the returned value; the walker keeps the raw 65 and steps on from
    // there.
    EXPECT_EQ(cpu.stored(), 65);
    LoadWalker low(2, 5, 40, 60);
    EXPECT_EQ(low.next(0), 60u);  // -3 read as unsigned is above the range
}

}  // namespace
