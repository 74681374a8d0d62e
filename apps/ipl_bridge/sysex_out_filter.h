// What of the firmware's MIDI OUT reaches the bridge's output port: only whole System
// Exclusive messages. Real-time bytes are dropped (also inside a message), an F0 starts a
// new message (a partial one is discarded), bytes outside F0 ... F7 are dropped, and an F7
// completes the message, which is then handed on whole. No length limit.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace ipl_bridge {

class SysexOutFilter {
public:
    using Emit = std::function<void(const std::vector<uint8_t>&)>;

    void feed(uint8_t byte, const Emit& emit);
    bool open() const { return !m_message.empty(); }

private:
    std::vector<uint8_t> m_message;
};

}  // namespace ipl_bridge
