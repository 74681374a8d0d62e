// The MIDI-out pacer on a counter the test sets: when bytes are due against the frames played,
// that they keep their order, and that they all leave once pacing goes off.
#include "apps/emulator/host/midi_out_pacer.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

struct Fixture {
    int64_t counter = 1000000;  // microseconds
    Bytes sent;
    MidiOutPacer pacer{[this](uint8_t b) { sent.push_back(b); }, [this] { return counter; }, 1000000};
};

TEST(MidiOutPacer, ReleasesBytesByTheFramesPlayed) {
    Fixture f;
    f.pacer.paced = true;
    f.pacer.setFramesPlayed(10000);
    f.pacer.queue(9040, 0x90);
    f.pacer.queue(9041, 0x3C);
    f.pacer.queue(9520, 0x64);
    f.pacer.queue(11440, 0x80);
    f.pacer.queue(11441, 0x3C);
    struct Step {
        int64_t afterUs;  // since the render callback
        Bytes sentSoFar;
    };
    const Step steps[] = {
        {0, {0x90}},                         // limit 9,040
        {9999, {0x90, 0x3C}},                // limit 9,519.95
        {10000, {0x90, 0x3C, 0x64}},         // limit 9,520
        {50000, {0x90, 0x3C, 0x64, 0x80}},   // limit 11,440
        {500000, {0x90, 0x3C, 0x64, 0x80}},  // stays at 11,440 until the next render callback
    };
    const int64_t renderAt = f.counter;
    for (const Step& s : steps) {
        f.counter = renderAt + s.afterUs;
        f.pacer.pass();
        EXPECT_EQ(f.sent, s.sentSoFar) << s.afterUs;
    }
    f.pacer.setFramesPlayed(12401);
    f.pacer.pass();
    EXPECT_EQ(f.sent.size(), 5u);
    EXPECT_EQ(f.pacer.delayCount.load(), 5u);
}

TEST(MidiOutPacer, BytesNeverOvertakeEachOther) {
    Fixture f;
    f.pacer.paced = true;
    f.pacer.setFramesPlayed(5000);
    f.pacer.queue(9000, 0x01);  // not due, and holds back the due byte behind it
    f.pacer.queue(100, 0x02);
    f.pacer.pass();
    EXPECT_TRUE(f.sent.empty());
    f.pacer.setFramesPlayed(9960);
    f.pacer.pass();
    EXPECT_EQ(f.sent, (Bytes{0x01, 0x02}));
}

TEST(MidiOutPacer, UnpacedBytesLeaveAtOnceOrInTheNextPass) {
    Fixture f;
    std::atomic<uint64_t> produced{777};
    f.pacer.take(0xF8, &produced);  // not paced: straight to the sink
    f.pacer.paced = true;
    f.pacer.take(0x90, nullptr);  // no DSP: straight to the sink
    f.pacer.take(0x3C, &produced);
    f.pacer.take(0x64, &produced);
    EXPECT_EQ(f.sent, (Bytes{0xF8, 0x90}));
    // The audio output ends: pacing goes off and everything queued leaves in order.
    f.pacer.paced = false;
    f.pacer.pass();
    EXPECT_EQ(f.sent, (Bytes{0xF8, 0x90, 0x3C, 0x64}));
    EXPECT_EQ(f.pacer.delayCount.load(), 0u);
}

TEST(MidiOutPacer, MeanDelayOfPacedBytes) {
    Fixture f;
    EXPECT_EQ(f.pacer.meanDelayMs(), 0.0);
    f.pacer.paced = true;
    f.pacer.queue(0, 0x01);
    f.counter += 10000;
    f.pacer.queue(0, 0x02);
    f.counter += 20000;
    f.pacer.setFramesPlayed(2000);
    f.pacer.pass();
    EXPECT_DOUBLE_EQ(f.pacer.meanDelayMs(), (30.0 + 20.0) / 2);
}

TEST(MidiOutPacer, ThreadReleasesQueuedBytes) {
    std::atomic<int> count{0};
    MidiOutPacer pacer([&](uint8_t) { ++count; });
    pacer.startThread();
    pacer.queue(0, 0x90);
    pacer.queue(0, 0x3C);
    for (int i = 0; i < 2000 && count.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pacer.stopThread();
    EXPECT_EQ(count.load(), 2);
}

}  // namespace
