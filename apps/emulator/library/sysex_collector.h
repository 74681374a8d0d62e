// Collects complete System Exclusive messages (F0 ... F7) from a MIDI byte stream.
// Real-time bytes (F8..FF) are ignored everywhere, also inside a message; any other status
// byte inside a message drops it; bytes outside a message are ignored. A message that would
// grow beyond the capacity is dropped and counted, so a stream without its F7 cannot make the
// collector grow without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class SysexCollector {
public:
    explicit SysexCollector(size_t capacity) : m_capacity(capacity) {}

    // Takes one byte; true when it completed a message, which take() then hands out.
    bool feed(uint8_t byte);

    // Moves the completed message out (empty when there is none).
    std::vector<uint8_t> take();

    bool inMessage() const { return m_inSysex; }
    size_t capacity() const { return m_capacity; }
    // Messages dropped because they outgrew the capacity.
    uint64_t oversizeDrops() const { return m_oversizeDrops; }

private:
    size_t m_capacity;
    std::vector<uint8_t> m_partial;
    bool m_inSysex = false;
    bool m_complete = false;
    uint64_t m_oversizeDrops = 0;
};
