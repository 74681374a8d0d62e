#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace dsp56k {
// Bounded ring of 32-bit entries with a power-of-two capacity. Two counters that only
// ever grow: entry k lives at index k & (N - 1); entries from read up to write wait,
// oldest first. With one producer and one consumer the counters are the only shared
// state: the producer stores the entry before publishing the new write counter, the
// consumer reads the entry before publishing the new read counter.
template <size_t N>
class FixedRing {
    static_assert(N >= 2 && (N & (N - 1)) == 0, "capacity must be a power of two");

public:
    static constexpr size_t Capacity = N;
    static constexpr uint64_t Mask = N - 1;

    void push(uint32_t value) {
        const uint64_t w = m_write.load(std::memory_order_relaxed);
        m_entries[w & Mask] = value;
        m_write.store(w + 1, std::memory_order_release);
    }

    // Removes the oldest entry and returns it.
    uint32_t pop() {
        const uint64_t r = m_read.load(std::memory_order_relaxed);
        const uint32_t v = m_entries[r & Mask];
        m_read.store(r + 1, std::memory_order_release);
        return v;
    }

    uint32_t front() const { return m_entries[m_read.load(std::memory_order_relaxed) & Mask]; }

    // Entry i counted from the oldest waiting one.
    uint32_t entry(size_t i) const { return m_entries[(m_read.load(std::memory_order_relaxed) + i) & Mask]; }
    uint32_t& entryRef(size_t i) { return m_entries[(m_read.load(std::memory_order_relaxed) + i) & Mask]; }

    size_t size() const {
        return static_cast<size_t>(m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire));
    }
    bool empty() const { return m_write.load(std::memory_order_acquire) == m_read.load(std::memory_order_acquire); }
    bool full() const { return size() > N - 1; }

    // Drops every waiting entry (the read counter catches up with the write counter).
    void clear() {
        while (!empty()) m_read.fetch_add(1, std::memory_order_acq_rel);
    }

    void waitNotFull() const {
        while (full()) std::this_thread::yield();
    }

    uint64_t writeCount() const { return m_write.load(std::memory_order_acquire); }
    uint64_t readCount() const { return m_read.load(std::memory_order_acquire); }

private:
    uint32_t m_entries[N]{};
    std::atomic<uint64_t> m_write{0};
    std::atomic<uint64_t> m_read{0};
};

static_assert(sizeof(std::atomic<uint64_t>) == 8, "ring counters are plain 64-bit words");
}  // namespace dsp56k
