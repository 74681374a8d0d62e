#pragma once

// A condition variable built on a 32-bit generation word and the kernel's address wait
// (futex). Waiters hold the associated mutex; notifiers need not. A notify that comes between
// a waiter's predicate check and its wait is not lost: the generation changed, so the wait
// returns at once. Wakeups may be spurious; callers recheck their predicate.

#include <atomic>
#include <cstdint>
#include <mutex>

namespace dsp56k {
// The address-wait primitives: block while the word holds the expected value (spurious
// returns possible), wake one or all waiters of the word.
void waitOnAddress(const std::atomic<uint32_t>& word, uint32_t expected);
void wakeByAddressSingle(std::atomic<uint32_t>& word);
void wakeByAddressAll(std::atomic<uint32_t>& word);

class FastCondVar {
public:
    FastCondVar() = default;
    FastCondVar(const FastCondVar&) = delete;
    FastCondVar& operator=(const FastCondVar&) = delete;

    // The lock must be held (std::system_error otherwise); it is released during the wait
    // and held again on return.
    void wait(std::unique_lock<std::mutex>& lock);

    template <typename Pred>
    void wait(std::unique_lock<std::mutex>& lock, Pred pred) {
        while (!pred()) wait(lock);
    }

    void notifyOne();
    void notifyAll();

private:
    std::atomic<uint32_t> m_generation{0};
};
}  // namespace dsp56k
