// The runner's bridge for the serial panel-controller stream: bytes that arrive on the
// panel link wait in a queue; once the stream pauses (5 ms without a byte) the queue is
// classified into LCD instructions and characters, which go to the runner's hooks.
//
// Used only from the runner's housekeeping on the thread that steps the machine. The
// panel-mode and byte-count hooks belong to the link's mode detection and traffic count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/shared/panel_enums.h"

// 0x01, 0x06, 0x0C, 0x38 and every value with bit 7 set.
bool isLcdCommandByte(uint8_t byte);
// 0x20 to 0x7E.
bool isPrintableLcdChar(uint8_t byte);

class PanelMpBridge {
public:
    static constexpr int64_t kQuietMs = 5;

    struct Hooks {
        std::function<void(uint8_t)> lcdCommand;
        std::function<void(uint8_t)> lcdCharacter;
        std::function<void(const char*)> log;
        std::function<void(PanelMode)> panelMode;
        std::function<void(uint64_t)> byteCount;
        std::function<void()> frame;
    };
    Hooks hooks;

    // Bytes from the panel link, stamped with the steady clock.
    void queueBytes(const uint8_t* bytes, size_t count);
    void queueBytesAt(const uint8_t* bytes, size_t count, int64_t nowNs);
    size_t queued() const { return m_queue.size(); }

    // Classifies and empties the queue once at least 5 whole milliseconds have passed
    // since the last byte.
    void pollStream();
    void pollStreamAt(int64_t nowNs);
    // Classifies and empties the queue now.
    void flushStream();
    // Hands each instruction and printable byte of the queue to its hook (and the frame
    // hook after each); a queue with neither is reported as "[MP] Unk frame <n>B".
    void classifyStream();

private:
    std::vector<uint8_t> m_queue;
    int64_t m_lastByteNs = 0;
};
