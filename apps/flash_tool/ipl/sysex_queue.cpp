/*
 * Passes messages between threads through a deque under one mutex; push() signals the condition
 * variable on which pop() waits.
 */
#include "apps/flash_tool/ipl/sysex_queue.h"

#include <chrono>

namespace vq4kipl {

bool SysexQueue::push(std::vector<uint8_t> message) {
    bool kept = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_messages.size() < kCapacity) {
            m_messages.push_back(std::move(message));
            kept = true;
        }
    }
    // Signalled after the lock is released, so the woken thread does not run straight into a held
    // mutex.
    m_ready.notify_one();
    return kept;
}

bool SysexQueue::pop(std::vector<uint8_t>& message, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (timeoutMs > 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // The predicate absorbs spurious wake-ups, and the fixed deadline keeps them from
        // lengthening the wait.
        m_ready.wait_until(lock, deadline, [this] { return !m_messages.empty(); });
    }
    if (m_messages.empty()) return false;
    message = std::move(m_messages.front());
    m_messages.pop_front();
    return true;
}

void SysexQueue::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
}

size_t SysexQueue::size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages.size();
}

}  // namespace vq4kipl
