// Turns a plain MIDI byte stream (the machine's MIDI OUT, one byte at a time) into complete
// messages for a host port: short messages with running status, System Exclusive messages of
// any length, and real-time bytes passed on at once even inside other messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class MidiOutAssembler {
public:
    using Emit = std::function<void(const uint8_t* bytes, size_t length)>;

    explicit MidiOutAssembler(Emit emit) : m_emit(std::move(emit)) {}

    void feed(uint8_t byte);
    // Forgets running status, the message being assembled and an unfinished SysEx.
    void reset();

    bool inSysex() const { return m_inSysex; }

private:
    void startStatus(uint8_t byte);

    Emit m_emit;
    uint8_t m_runningStatus = 0;
    uint8_t m_message[3] = {};
    size_t m_count = 0;   // data bytes collected
    size_t m_needed = 0;  // data bytes the status needs
    bool m_inSysex = false;
    std::vector<uint8_t> m_sysex;
};
