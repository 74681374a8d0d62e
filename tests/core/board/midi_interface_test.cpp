/*
 * Runs the MIDI port's send and receive sides through their callbacks. Bytes queued for sending
 * leave one at a time as pump sees new ticks, while received bytes reach the callback at once and
 * also wait in a queue for readByte. The last case compares the text printed in verbose mode.
 */
#include "core/board/midi_interface.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mcu;

namespace {

TEST(MidiInterface, PumpSendsOneBytePerDistinctTick) {
    MidiInterface midi;
    std::vector<std::uint8_t> sent;
    midi.setTransmitCallback([&](const std::uint8_t* d, std::size_t n) {
        ASSERT_EQ(n, 1u);
        sent.push_back(d[0]);
    });
    for (std::uint8_t b : {0x90, 0x3C, 0x7F}) midi.sendByte(b);
    midi.pump(0);  // the last pump tick starts at 0
    EXPECT_TRUE(sent.empty());
    midi.pump(5);
    midi.pump(5);
    EXPECT_EQ(sent, (std::vector<std::uint8_t>{0x90}));
    midi.pump(6);
    // Tick 5 is lower than 6 and still releases a byte: the pump looks for a different tick, not a
    // later one.
    midi.pump(5);
    EXPECT_EQ(sent, (std::vector<std::uint8_t>{0x90, 0x3C, 0x7F}));
    midi.pump(9);  // empty queue
    EXPECT_EQ(sent.size(), 3u);
    EXPECT_EQ(midi.pendingTransmit(), 0u);
}

TEST(MidiInterface, ReceivedBytesQueueAndReachTheCallback) {
    MidiInterface midi;
    std::vector<std::uint8_t> seen;
    midi.setReceiveCallback([&](const std::uint8_t* d, std::size_t n) { seen.insert(seen.end(), d, d + n); });
    EXPECT_EQ(midi.status(), 0x84);
    EXPECT_EQ(midi.readByte(), 0);
    const std::uint8_t msg[] = {0xB0, 0x07, 0x64};
    midi.receiveBytes(msg, 1);
    // Bit 6 is the only change from 0x84. It is set while received bytes wait and clears again
    // once the third readByte empties the queue.
    EXPECT_EQ(midi.status(), 0xC4);
    midi.receiveBytes(msg + 1, 2);
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{0xB0, 0x07, 0x64}));
    EXPECT_EQ(midi.readByte(), 0xB0);
    EXPECT_EQ(midi.readByte(), 0x07);
    EXPECT_EQ(midi.readByte(), 0x64);
    EXPECT_EQ(midi.status(), 0x84);
    midi.receiveBytes(nullptr, 0);
    EXPECT_EQ(midi.pendingReceive(), 0u);
}

TEST(MidiInterface, VerboseLines) {
    MidiInterface midi;
    midi.setVerbose(true);
    const std::uint8_t b[] = {0xF8, 0xFA};
    testing::internal::CaptureStdout();
    midi.sendByte(0xC0);
    midi.receiveBytes(b, 2);
    midi.readByte();
    midi.receiveBytes(b, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[MIDI] TX: 0xC0\n[MIDI] Received 2 bytes\n[MIDI] RX: 0xF8\n");
}

}  // namespace
