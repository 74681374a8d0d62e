// A counter that one thread counts and others may read while it does: relaxed loads and
// stores, so counting costs what a plain increment costs and a reader sees a value that
// was there (no locked instruction, no torn read).
#pragma once

#include <atomic>
#include <cstdint>

class RelaxedCounter {
public:
    RelaxedCounter& operator++() {
        m_value.store(m_value.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return *this;
    }
    operator uint64_t() const { return m_value.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> m_value{0};
};
