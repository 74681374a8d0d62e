/*
 * Bytes pile up in one queue along with the arrival time of the newest; a poll does nothing until
 * that time is old enough, then the whole queue is classified byte by byte and handed to the
 * hooks.
 */
#include "machine/panel_mp_bridge.h"

#include <cstdio>

#include "machine/steady_time.h"

bool isLcdCommandByte(uint8_t b) { return b == 0x01 || b == 0x06 || b == 0x0C || b == 0x38 || (b & 0x80) != 0; }

bool isPrintableLcdChar(uint8_t b) { return b >= 0x20 && b <= 0x7E; }

void PanelMpBridge::queueBytes(const uint8_t* bytes, size_t count) { queueBytesAt(bytes, count, steadyNowNs()); }

void PanelMpBridge::queueBytesAt(const uint8_t* bytes, size_t count, int64_t nowNs) {
    if (count == 0) return;
    m_queue.insert(m_queue.end(), bytes, bytes + count);
    m_lastByteNs = nowNs;
}

void PanelMpBridge::pollStream() { pollStreamAt(steadyNowNs()); }

void PanelMpBridge::pollStreamAt(int64_t nowNs) {
    if (m_queue.empty()) return;
    // The division drops the fraction: a pause of 4,999,999 ns counts as 4 ms and waits, one of
    // 5,000,000 ns counts as 5 and flushes.
    if ((nowNs - m_lastByteNs) / 1000000 < kQuietMs) return;
    flushStream();
}

void PanelMpBridge::flushStream() {
    if (m_queue.empty()) return;
    const size_t classified = m_queue.size();
    classifyStream();
    // Only the bytes counted before classification are removed; those a hook appended meanwhile
    // sit behind them and stay queued.
    m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(classified));
}

void PanelMpBridge::classifyStream() {
    const std::vector<uint8_t> bytes = m_queue;  // a hook may queue more bytes meanwhile
    bool any = false;
    for (const uint8_t b : bytes) {
        if (isLcdCommandByte(b)) {
            if (hooks.lcdCommand) hooks.lcdCommand(b);
        } else if (isPrintableLcdChar(b)) {
            if (hooks.lcdCharacter) hooks.lcdCharacter(b);
        } else {
            continue;
        }
        any = true;
        if (hooks.frame) hooks.frame();
    }
    if (!any && hooks.log) {
        char line[64];
        std::snprintf(line, sizeof line, "[MP] Unk frame %zuB\n", bytes.size());
        hooks.log(line);
    }
}
