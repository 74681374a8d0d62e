// The bridge's side of the host MIDI: the queue that the input port fills, and the two
// ports behind an interface. The program opens JUCE's MIDI devices (juce_midi_ports.h);
// a test joins the bridge to the flash tool's client in the same process without MIDI
// hardware.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ipl_bridge {

// MIDI input not yet given to the machine. The input port appends from its own thread;
// the bridge takes everything at the start of each pass.
class MidiInputQueue {
public:
    // Appends the raw bytes of one message, in order (any kind of message).
    void append(const uint8_t* bytes, size_t count);
    // Under the queue's mutex: when bytes wait, hands all of them in order to take (still
    // under the mutex) and empties the queue.
    void takeAll(const std::function<void(const uint8_t*, size_t)>& take);
    size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::deque<uint8_t> m_bytes;
};

class BridgePorts {
public:
    virtual ~BridgePorts() = default;
    virtual std::vector<std::string> inputNames() = 0;
    virtual std::vector<std::string> outputNames() = 0;
    // Opens the last input and the last output whose names equal the given names exactly;
    // the input will append what it receives to queue once started. False when either is
    // missing; nothing stays open then.
    virtual bool open(const std::string& input, const std::string& output, MidiInputQueue& queue) = 0;
    virtual void startInput() = 0;
    virtual void stopInput() = 0;
    // Sends one complete System Exclusive message (F0 ... F7) at once.
    virtual void send(const std::vector<uint8_t>& message) = 0;
    // Closes what open opened (the input is stopped first).
    virtual void close() = 0;
};

}  // namespace ipl_bridge
