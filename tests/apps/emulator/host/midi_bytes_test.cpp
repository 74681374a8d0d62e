// MIDI byte handling without a MIDI system: the output assembler's messages for a table of byte
// streams, the length rule of short messages, the input side's delivery in pieces, and the
// output port's open/close behaviour with a port of the test's own.
#include <gtest/gtest.h>

#include "../byte_helpers.h"

#include <chrono>
#include <future>
#include <mutex>
#include <condition_variable>

#include "apps/emulator/host/host_midi_in.h"
#include "apps/emulator/host/host_midi_out.h"
#include "apps/emulator/host/midi_message_length.h"
#include "apps/emulator/host/midi_out_assembler.h"

namespace {

using vq4k_test::concat;

using Bytes = std::vector<uint8_t>;
using Messages = std::vector<Bytes>;

Bytes sysex(size_t dataBytes) {
    Bytes m{0xF0};
    for (size_t i = 0; i < dataBytes; ++i) m.push_back(static_cast<uint8_t>(i & 0x7F));
    m.push_back(0xF7);
    return m;
}

Messages assemble(const Bytes& stream) {
    Messages out;
    MidiOutAssembler a([&](const uint8_t* p, size_t n) { out.emplace_back(p, p + n); });
    for (uint8_t b : stream) a.feed(b);
    return out;
}

TEST(MidiOutAssembler, MessagesForByteStreams) {
    const Bytes big = sysex(1500);
    Bytes bigWithClock = big;
    bigWithClock.insert(bigWithClock.begin() + 700, 0xF8);
    struct Case {
        const char* what;
        Bytes stream;
        Messages messages;
    };
    const Case cases[] = {
        {"running status", {0x90, 0x3C, 0x64, 0x3E, 0x64}, {{0x90, 0x3C, 0x64}, {0x90, 0x3E, 0x64}}},
        {"program changes run on", {0xC0, 0x05, 0x06}, {{0xC0, 0x05}, {0xC0, 0x06}}},
        {"clock inside a note", {0x90, 0xF8, 0x3C, 0x64}, {{0xF8}, {0x90, 0x3C, 0x64}}},
        {"short SysEx", {0xF0, 0x43, 0x10, 0xF7}, {{0xF0, 0x43, 0x10, 0xF7}}},
        {"note cuts a SysEx", {0xF0, 0x43, 0x90, 0x3C, 0x64}, {{0x90, 0x3C, 0x64}}},
        {"song position does not run on", {0xF2, 0x01, 0x02, 0x03}, {{0xF2, 0x01, 0x02}}},
        {"song select and time code", {0xF3, 0x05, 0xF1, 0x20, 0x21}, {{0xF3, 0x05}, {0xF1, 0x20}}},
        {"tune request alone", {0xF6}, {{0xF6}}},
        {"undefined and lone end send nothing", {0xF4, 0xF5, 0xF7}, {}},
        {"data without status is dropped", {0x3C, 0x64, 0x80, 0x3C, 0x00}, {{0x80, 0x3C, 0x00}}},
        {"SysEx clears running status",
         {0x90, 0x3C, 0x64, 0xF0, 0x01, 0xF7, 0x3E, 0x64},
         {{0x90, 0x3C, 0x64}, {0xF0, 0x01, 0xF7}}},
        {"SysEx over 1,024 bytes", big, {big}},
        {"clock inside a long SysEx goes first", bigWithClock, {{0xF8}, big}},
        {"pitch bend and aftertouch",
         {0xE1, 0x00, 0x40, 0xD2, 0x10, 0xA3, 0x3C, 0x20},
         {{0xE1, 0x00, 0x40}, {0xD2, 0x10}, {0xA3, 0x3C, 0x20}}},
    };
    for (const Case& c : cases) EXPECT_EQ(assemble(c.stream), c.messages) << c.what;
}

TEST(MidiShortMessageLength, ByStatus) {
    const std::pair<uint8_t, size_t> cases[] = {
        {0x80, 3}, {0x9F, 3}, {0xB0, 3}, {0xC5, 2}, {0xDF, 2}, {0xE0, 3}, {0x3C, 3},
        {0xF0, 1}, {0xF1, 2}, {0xF2, 3}, {0xF3, 2}, {0xF6, 1}, {0xF8, 1}, {0xFF, 1},
    };
    for (auto [status, length] : cases) EXPECT_EQ(midiShortMessageLength(status), length) << int(status);
}

TEST(HostMidiIn, DeliversShortMessagesWholeAndSysexInPieces) {
    HostMidiIn in;
    std::vector<size_t> pieces;
    Bytes got;
    // The callback is stored by open even when the port cannot open; deliver uses it.
    in.open(-1, [&](const uint8_t* p, uint64_t n) {
        pieces.push_back(n);
        got.insert(got.end(), p, p + n);
    });
    const Bytes big = sysex(2500);
    struct Case {
        Bytes message;
        std::vector<size_t> pieces;
    };
    const Case cases[] = {
        {{0xC5, 0x10}, {2}},      {{0xF8}, {1}}, {{0xF2, 0x01, 0x02}, {3}}, {{0x90, 0x3C, 0x64}, {3}},
        {big, {1024, 1024, 454}},
    };
    uint64_t total = 0;
    for (const Case& c : cases) {
        pieces.clear();
        got.clear();
        in.deliver(c.message.data(), c.message.size());
        EXPECT_EQ(pieces, c.pieces);
        EXPECT_EQ(got, c.message);
        total += c.message.size();
    }
    EXPECT_EQ(in.bytesReceived.load(), total);
}

// A port that records what it is sent; its close can be held until the test lets it go.
class RecordingPort : public MidiOutPort {
public:
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
        Messages sent;
        bool holdClose = false;
        bool closing = false;
        bool closed = false;
    };
    explicit RecordingPort(Shared& s) : m_s(s) {}
    ~RecordingPort() override {
        std::unique_lock<std::mutex> lock(m_s.mutex);
        m_s.closing = true;
        m_s.cv.notify_all();
        m_s.cv.wait(lock, [&] { return !m_s.holdClose; });
        m_s.closed = true;
    }
    void sendMessage(const uint8_t* p, size_t n) override {
        std::lock_guard<std::mutex> lock(m_s.mutex);
        m_s.sent.emplace_back(p, p + n);
    }

private:
    Shared& m_s;
};

TEST(HostMidiOut, SendsAssembledMessagesAndDropsBytesWhileClosed) {
    RecordingPort::Shared s;
    HostMidiOut out;
    out.send(0x90);  // closed: dropped, not counted
    EXPECT_EQ(out.bytesSent.load(), 0u);
    out.openPort(std::make_unique<RecordingPort>(s));
    for (uint8_t b : concat({{0x90, 0x3C}, sysex(2000), {0x90, 0x3C, 0x64}})) out.send(b);
    EXPECT_EQ(out.bytesSent.load(), 2u + 2002u + 3u);
    ASSERT_EQ(s.sent.size(), 2u);  // the note cut short by the SysEx is not sent
    EXPECT_EQ(s.sent[0], sysex(2000));
    EXPECT_EQ(s.sent[1], (Bytes{0x90, 0x3C, 0x64}));

    // An unfinished SysEx does not survive a reopen.
    out.send(0xF0);
    out.send(0x01);
    out.openPort(std::make_unique<RecordingPort>(s));
    EXPECT_TRUE(s.closed);
    for (uint8_t b : {0x02, 0xF7}) out.send(b);
    // Closing reset the old port: sustain off and all notes off on all 16 channels.
    ASSERT_EQ(s.sent.size(), 2u + 32u);
    EXPECT_EQ(s.sent[2], (Bytes{0xB0, 64, 0}));
    EXPECT_EQ(s.sent[3], (Bytes{0xB0, 123, 0}));
    EXPECT_EQ(s.sent.back(), (Bytes{0xBF, 123, 0}));
}

TEST(HostMidiOut, CloseDrainsWithoutHoldingTheSendLock) {
    RecordingPort::Shared s;
    HostMidiOut out;
    out.openPort(std::make_unique<RecordingPort>(s));
    s.holdClose = true;
    auto closing = std::async(std::launch::async, [&] { out.close(); });
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        s.cv.wait(lock, [&] { return s.closing; });  // close is now waiting for the drain
    }
    // A sender (the emulation or pacer thread) is not held up by the draining port.
    auto sending = std::async(std::launch::async, [&] {
        for (int i = 0; i < 100; ++i) out.send(0xF8);
        return out.isOpen();
    });
    const bool sendReturned = sending.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.holdClose = false;
        s.cv.notify_all();
    }
    closing.get();
    ASSERT_TRUE(sendReturned);
    EXPECT_FALSE(sending.get());
    EXPECT_EQ(out.bytesSent.load(), 0u);
}

}  // namespace
