// The asynchronous log ring: any thread hands a formatted line over without doing console
// output itself. Lines go into a fixed ring of 4096 records; one drain thread prints them
// on the error stream as "[<level>] <text>" at a bounded rate and feeds the crash
// handler's log-line history.
//
// Producers are serialised by a mutex of the ring and never wait for the drain thread: a
// full ring drops the newest record and counts it. The record is copied into its slot
// before the head moves; the head is published with release ordering and read by the drain
// thread with acquire ordering (and the tail the other way round).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct LogRecord {
    uint8_t level = 0;    // 0 trace, 1 debug, 2 info, 3 warning, 4 error
    int64_t timeMs = 0;   // steady-clock milliseconds when the record was made
    char text[256] = {};  // at most 255 characters and a NUL
};
static_assert(sizeof(LogRecord) == 272);

// "T", "D", "I", "W", "E" for levels 0 to 4; any other level prints as "E".
const char* logLevelText(uint8_t level);

// The drain's rate limit: at most `limit` lines in a one-second window; beyond it one line
// in ten still gets through, counted over the whole life of the limiter.
class LogRateLimiter {
public:
    explicit LogRateLimiter(uint32_t limit = 200) : m_limit(limit) {}
    void setLimit(uint32_t limit) { m_limit = limit; }
    void begin(int64_t nowNs);
    // Whether the line popped at nowNs is printed.
    bool admit(int64_t nowNs);
    uint64_t overLimit() const { return m_overLimit; }

private:
    uint32_t m_limit;
    int64_t m_windowStart = 0;
    uint32_t m_inWindow = 0;
    uint64_t m_overLimit = 0;
};

class LogRing {
public:
    static constexpr size_t kSlots = 4096;
    static constexpr uint64_t kMask = kSlots - 1;
    static constexpr uint32_t kLinesPerSecond = 200;

    // A ring that prints to `out` (the process's ring prints to the error stream).
    explicit LogRing(std::FILE* out = stderr);
    ~LogRing();  // stops and joins the drain thread
    LogRing(const LogRing&) = delete;
    LogRing& operator=(const LogRing&) = delete;

    static LogRing& instance();

    // Starts the drain thread unless it runs; true. A thread that cannot be created ends
    // the call with std::system_error.
    bool start();
    // Clears the running flag and joins the drain thread. Records still queued are not
    // printed. Called from the drain thread itself it throws std::system_error.
    void stop();
    bool isRunning() const { return m_running.load(std::memory_order_acquire); }

    void push(uint8_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Appends an already formatted text (cut to 255 characters).
    void pushText(uint8_t level, const char* text);
    // Copies the oldest record and removes it; false when empty. For the drain thread (or
    // a caller that knows the drain thread does not run).
    bool pop(LogRecord& out);

    uint64_t droppedCount() const { return m_dropped.load(std::memory_order_relaxed); }
    // Records waiting.
    size_t size() const;

    // Receives the text of every printed line before it is printed (the crash handler's
    // log-line history). May be set at any time.
    void setHistorySink(std::function<void(const char*)> sink);

private:
    void drain();

    std::FILE* m_out;
    std::unique_ptr<LogRecord[]> m_slots;
    std::atomic<uint64_t> m_head{0};  // next slot to write
    std::atomic<uint64_t> m_tail{0};  // next slot to read
    std::mutex m_producers;
    std::atomic<uint64_t> m_dropped{0};
    std::atomic<bool> m_running{false};
    std::mutex m_control;  // start and stop
    std::thread m_thread;
    std::atomic<std::thread::id> m_drainThreadId{};
    LogRateLimiter m_limiter{kLinesPerSecond};  // drain thread only
    std::mutex m_sinkMutex;
    std::function<void(const char*)> m_sink;
};
