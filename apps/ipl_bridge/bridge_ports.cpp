/*
 * Hands bytes from the MIDI input's thread to the bridge's pass, with one mutex guarding the
 * deque.
 */
#include "apps/ipl_bridge/bridge_ports.h"

namespace ipl_bridge {

void MidiInputQueue::append(const uint8_t* bytes, size_t count) {
    if (!bytes || count == 0) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bytes.insert(m_bytes.end(), bytes, bytes + count);
}

void MidiInputQueue::takeAll(const std::function<void(const uint8_t*, size_t)>& take) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bytes.empty()) return;
    // A deque is not contiguous, and take needs one pointer and a length.
    const std::vector<uint8_t> all(m_bytes.begin(), m_bytes.end());
    m_bytes.clear();
    // take must not call back into this queue: the mutex is not recursive.
    take(all.data(), all.size());
}

size_t MidiInputQueue::size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes.size();
}

}  // namespace ipl_bridge
