/*
 * Queues log lines in a ring of fixed size and prints them from one drain thread. Producers share
 * a mutex and move the head, while pop moves the tail; each release store pairs with an acquire
 * load on the other side, so a slot's contents are visible before its index. A full ring drops the
 * new line and counts it, so a producer never waits for the output. Lines pushed before start wait
 * in the ring.
 */
#include "machine/log_ring.h"

#include <chrono>
#include <cstdarg>
#include <cstring>
#include <system_error>

#include "machine/steady_time.h"

const char* logLevelText(uint8_t level) {
    static const char* const texts[] = {"T", "D", "I", "W", "E"};
    return level < 5 ? texts[level] : "E";
}

void LogRateLimiter::begin(int64_t nowNs) {
    m_windowStart = nowNs;
    m_inWindow = 0;
}

bool LogRateLimiter::admit(int64_t nowNs) {
    // A new window begins once a full second has passed since the last one began.
    if (nowNs - m_windowStart > 999999999) begin(nowNs);
    if (m_inWindow >= m_limit) {
        ++m_overLimit;
        // Beyond the limit every tenth line still passes, so a flood stays visible. begin leaves
        // this count alone, and it carries on from window to window.
        if (m_overLimit % 10 != 0) return false;
    }
    ++m_inWindow;
    return true;
}

LogRing::LogRing(std::FILE* out) : m_out(out), m_slots(new LogRecord[kSlots]()) {}

LogRing::~LogRing() { stop(); }

LogRing& LogRing::instance() {
    static LogRing ring;
    return ring;
}

bool LogRing::start() {
    std::lock_guard<std::mutex> lock(m_control);
    if (m_thread.joinable()) return true;
    m_limiter.setLimit(kLinesPerSecond);  // the drain thread does not run: nobody reads it now
    // Set before the thread exists; otherwise drain could find it false and end at once.
    m_running.store(true, std::memory_order_release);
    try {
        m_thread = std::thread([this] { drain(); });
    } catch (...) {
        m_running.store(false, std::memory_order_release);
        throw;
    }
    return true;
}

void LogRing::stop() {
    // The drain thread cannot wait for itself: refused, and the thread goes on.
    if (m_drainThreadId.load(std::memory_order_acquire) == std::this_thread::get_id())
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                                "LogRing::stop called from the drain thread");
    // Locked only after the thread test: another thread's stop may hold m_control while it joins
    // the drain thread, which would then wait here for ever.
    std::lock_guard<std::mutex> lock(m_control);
    m_running.store(false, std::memory_order_release);
    // After the join the thread is no longer joinable, so a repeated stop does nothing. Lines
    // still queued stay in the ring for a later start.
    if (m_thread.joinable()) m_thread.join();
}

void LogRing::push(uint8_t level, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    pushText(level, text);
}

void LogRing::pushText(uint8_t level, const char* text) {
    LogRecord r;
    r.level = level;
    r.timeMs = nowMs();
    const size_t n = strnlen(text, sizeof r.text - 1);
    std::memcpy(r.text, text, n);
    r.text[n] = '\0';

    std::lock_guard<std::mutex> lock(m_producers);
    const uint64_t head = m_head.load(std::memory_order_relaxed);
    // One slot is always left empty, so that equal indexes can only mean an empty ring. With a
    // mask of 7, the ring is full at 7 lines.
    const uint64_t next = (head + 1) & kMask;
    if (next == m_tail.load(std::memory_order_acquire)) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // The slot is filled before the head moves; in the other order pop could read a half-written
    // record.
    m_slots[head] = r;
    m_head.store(next, std::memory_order_release);
}

bool LogRing::pop(LogRecord& out) {
    const uint64_t tail = m_tail.load(std::memory_order_relaxed);
    if (tail == m_head.load(std::memory_order_acquire)) return false;
    // Copied before the tail moves, because a producer may reuse the slot right after. No lock
    // guards the tail, so only one thread may pop at a time.
    out = m_slots[tail];
    m_tail.store((tail + 1) & kMask, std::memory_order_release);
    return true;
}

size_t LogRing::size() const {
    const uint64_t head = m_head.load(std::memory_order_acquire);
    const uint64_t tail = m_tail.load(std::memory_order_acquire);
    // The mask corrects a wrapped head: with a mask of 7, head 2 and tail 6 give 4.
    return static_cast<size_t>((head - tail) & kMask);
}

void LogRing::setHistorySink(std::function<void(const char*)> sink) {
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    m_sink = std::move(sink);
}

void LogRing::drain() {
    m_drainThreadId.store(std::this_thread::get_id(), std::memory_order_release);
    m_limiter.begin(steadyNowNs());
    LogRecord r;
    while (m_running.load(std::memory_order_acquire)) {
        if (!pop(r)) {
            // An empty ring is polled about once a millisecond instead of in a busy loop.
            std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(1));
            continue;
        }
        // A refused line is already taken from the ring and reaches neither the sink nor the
        // output.
        if (!m_limiter.admit(steadyNowNs())) continue;
        {
            // Held during the call, so once setHistorySink returns the old sink is no longer
            // running. A sink must not call setHistorySink itself.
            std::lock_guard<std::mutex> lock(m_sinkMutex);
            try {
                if (m_sink) m_sink(r.text);
            } catch (...) {
                // A failing history sink must not end the drain thread (and the process).
            }
        }
        std::fprintf(m_out, "[%s] %s\n", logLevelText(r.level), r.text);
    }
    std::fflush(m_out);
    // Cleared last, so a later thread that is given the same id is not mistaken for the drain
    // thread.
    m_drainThreadId.store(std::thread::id(), std::memory_order_release);
}
