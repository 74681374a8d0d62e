// The MIDI transport without MIDI hardware: what the input callback queues (System
// Exclusive only, at most 64), how receive waits, and what send refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "apps/flash_tool/gui/juce_transport.h"

namespace {

juce::MidiMessage sysEx(std::initializer_list<uint8_t> body) {
    const std::vector<uint8_t> b(body);
    return juce::MidiMessage::createSysExMessage(b.data(), static_cast<int>(b.size()));
}

TEST(JuceTransport, QueuesOnlySystemExclusiveUpToSixtyFour) {
    JuceTransport t;
    t.handleIncomingMidiMessage(nullptr, juce::MidiMessage::noteOn(1, 60, 0.5f));
    t.handleIncomingMidiMessage(nullptr, juce::MidiMessage::midiClock());
    t.handleIncomingMidiMessage(nullptr, juce::MidiMessage::controllerEvent(1, 7, 100));
    EXPECT_EQ(t.queuedMessages(), 0u);
    for (int i = 0; i < 65; ++i) t.handleIncomingMidiMessage(nullptr, sysEx({0x42, static_cast<uint8_t>(i)}));
    EXPECT_EQ(t.queuedMessages(), 64u);
    for (int i = 0; i < 64; ++i) {
        std::vector<uint8_t> m;
        ASSERT_TRUE(t.receive(m, 0));
        EXPECT_EQ(m, (std::vector<uint8_t>{0xF0, 0x42, static_cast<uint8_t>(i), 0xF7}));
    }
    std::vector<uint8_t> m;
    EXPECT_FALSE(t.receive(m, 0));  // the 65th was dropped
}

TEST(JuceTransport, ReceiveWaitsForItsTimeOrTheFirstMessage) {
    using clock = std::chrono::steady_clock;
    JuceTransport t;
    std::vector<uint8_t> m;
    // Nothing comes: the whole time, and not many times it (the upper bounds here are far
    // beyond any hold-up of a loaded machine).
    auto start = clock::now();
    EXPECT_FALSE(t.receive(m, 300));
    const auto waited = clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::seconds(30));

    // A message that comes during a wait of two minutes ends it.
    std::thread input([&t] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        t.handleIncomingMidiMessage(nullptr, sysEx({0x01}));
    });
    start = clock::now();
    EXPECT_TRUE(t.receive(m, 120000));
    EXPECT_LT(clock::now() - start, std::chrono::seconds(60));
    input.join();
    EXPECT_EQ(m, (std::vector<uint8_t>{0xF0, 0x01, 0xF7}));
}

TEST(JuceTransport, SendAndOpenRefusals) {
    JuceTransport t;
    EXPECT_FALSE(t.send({0xF0, 0x42, 0xF7}));  // no output open
    std::string error;
    EXPECT_FALSE(t.openPorts({}, {}, error));
    EXPECT_EQ(error, "could not open the MIDI ports (in use by another program?)");
    t.handleIncomingMidiMessage(nullptr, sysEx({0x02}));
    t.closePorts();
    EXPECT_EQ(t.queuedMessages(), 0u);
}

}  // namespace
