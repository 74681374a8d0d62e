// The incoming side of a transport: complete System Exclusive messages in arrival order,
// at most 64, filled by the thread that receives them and taken by the exchange that waits.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace vq4kipl {

class SysexQueue {
public:
    static constexpr size_t kCapacity = 64;

    // Appends the message unless the queue is full (then it is dropped and false returned);
    // wakes one waiter either way.
    bool push(std::vector<uint8_t> message);
    // Waits up to timeoutMs (measured on a monotonic clock; 0 or less only looks) for a
    // message and moves the oldest into message.
    bool pop(std::vector<uint8_t>& message, int timeoutMs);
    void clear();
    size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::vector<uint8_t>> m_messages;
};

}  // namespace vq4kipl
