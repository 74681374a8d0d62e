// An open MIDI output port that takes complete messages: the host's MIDI system, or a test's
// own port. Destroying it closes the port, after the output still under way has drained.
#pragma once

#include <cstddef>
#include <cstdint>

class MidiOutPort {
public:
    virtual ~MidiOutPort() = default;
    virtual void sendMessage(const uint8_t* bytes, size_t length) = 0;
    // Silences what plays behind the port before it closes: sustain off and all notes off on
    // every channel.
    virtual void reset();
};
