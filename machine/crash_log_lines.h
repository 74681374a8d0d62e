// The crash handler's history of the last 256 printed log lines (120 bytes each, a text of
// at most 119 characters and a NUL), oldest first, copied into every crash record.
//
// One writer (the log ring's drain thread) appends; a crash path copies the lines out while
// that writer may still run. The copy freezes the history: an append that starts during the
// copy is dropped, and the copy waits (for a bounded time) for an append in progress to
// leave. No lock is taken, so a writer that crashed inside an append cannot block the copy.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class CrashLogLines {
public:
    static constexpr uint32_t kLines = 256;
    static constexpr size_t kLineBytes = 120;

    // Appends one line (null does nothing), cut to 119 characters. When the history is full
    // the oldest line is dropped.
    void note(const char* text);
    // Copies the history in age order into out (kLines x kLineBytes, lines not yet written
    // zero) and returns the count (0 to 256). Signal-safe.
    uint32_t copyTo(char (*out)[kLineBytes]) const;
    uint32_t count() const { return m_count.load(std::memory_order_acquire); }

private:
    char m_lines[kLines][kLineBytes] = {};
    std::atomic<uint32_t> m_first{0};  // slot of the oldest line
    std::atomic<uint32_t> m_count{0};
    std::atomic<bool> m_writing{false};
    mutable std::atomic<int> m_frozen{0};
};

// The process's history.
CrashLogLines& crashLogLines();

// Appends a line to the process's history (the log ring's drain thread calls it for every
// line it prints).
void noteCrashLogLine(const char* text);
