#include "machine/crash_log_lines.h"

#include <poll.h>

#include <cstring>

void CrashLogLines::note(const char* text) {
    if (!text) return;
    // Announce the append before looking at the freeze; the copy does the opposite, so one
    // of the two always sees the other (both sides use sequentially consistent order).
    m_writing.store(true);
    if (m_frozen.load() != 0) {
        m_writing.store(false);
        return;
    }
    const uint32_t count = m_count.load(std::memory_order_relaxed);
    const uint32_t first = m_first.load(std::memory_order_relaxed);
    uint32_t slot;
    if (count < kLines) {
        slot = (first + count) % kLines;
    } else {
        slot = first;  // the oldest line makes room
    }
    char* line = m_lines[slot];
    const size_t n = strnlen(text, kLineBytes - 1);
    std::memcpy(line, text, n);
    std::memset(line + n, 0, kLineBytes - n);
    if (count < kLines)
        m_count.store(count + 1, std::memory_order_release);
    else
        m_first.store((first + 1) % kLines, std::memory_order_release);
    m_writing.store(false);
}

uint32_t CrashLogLines::copyTo(char (*out)[kLineBytes]) const {
    m_frozen.fetch_add(1);
    // An append in progress finishes within microseconds; one that does not (its thread is
    // the one that crashed, or is stopped) is waited for at most 100 ms.
    for (int i = 0; i < 100 && m_writing.load(); ++i) ::poll(nullptr, 0, 1);
    const uint32_t count = m_count.load(std::memory_order_acquire);
    const uint32_t first = m_first.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < kLines; ++i) {
        if (i < count)
            std::memcpy(out[i], m_lines[(first + i) % kLines], kLineBytes);
        else
            std::memset(out[i], 0, kLineBytes);
    }
    m_frozen.fetch_sub(1);
    return count;
}

CrashLogLines& crashLogLines() {
    static CrashLogLines lines;
    return lines;
}

void noteCrashLogLine(const char* text) { crashLogLines().note(text); }
