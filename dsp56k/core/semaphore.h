#pragma once

// Counting semaphores. Semaphore keeps a signed atomic count whose negative value is the
// number of waiters: notify and wait are one atomic add each while nobody has to wait; only
// a side that has to wait (or wake a waiter) takes the BlockingSemaphore's mutex.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "dsp56k/core/fast_cond_var.h"

namespace dsp56k {
class BlockingSemaphore {
public:
    explicit BlockingSemaphore(uint32_t count = 0) : m_count(count) {}
    BlockingSemaphore(const BlockingSemaphore&) = delete;
    BlockingSemaphore& operator=(const BlockingSemaphore&) = delete;

    void notify() {
        std::lock_guard lock(m_mutex);
        ++m_count;
        m_cv.notifyOne();
    }

    void wait() {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_count > 0; });
        --m_count;
    }

private:
    std::mutex m_mutex;
    FastCondVar m_cv;
    uint32_t m_count;
};

class Semaphore {
public:
    explicit Semaphore(int32_t count = 0) : m_count(count) {}
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void notify() {
        if (m_count.fetch_add(1, std::memory_order_acq_rel) >= 0) return;
        m_slowPath.fetch_add(1, std::memory_order_relaxed);
        m_blocking.notify();
    }

    void wait() {
        if (m_count.fetch_sub(1, std::memory_order_acq_rel) > 0) return;
        m_slowPath.fetch_add(1, std::memory_order_relaxed);
        m_blocking.wait();
    }

    // The count (negative: the number of waiters).
    int32_t count() const { return m_count.load(std::memory_order_acquire); }
    // How often notify or wait went to the blocking side (a diagnostic).
    uint64_t slowPathCount() const { return m_slowPath.load(std::memory_order_relaxed); }

private:
    std::atomic<int32_t> m_count;
    BlockingSemaphore m_blocking;
    std::atomic<uint64_t> m_slowPath{0};
};
}  // namespace dsp56k
