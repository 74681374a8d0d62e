/*
 * Joins two sides within one process: send() calls the sink on the caller's own thread, while
 * deliver() fills the queue that receive() empties.
 */
#include "apps/flash_tool/ipl/pipe_transport.h"

#include <chrono>
#include <thread>

#include "apps/flash_tool/ipl/ipl_messages.h"

namespace vq4kipl {

bool PipeTransport::send(const std::vector<uint8_t>& message) {
    // Calling an empty std::function would throw, so a missing sink counts as a failed send.
    if (!m_sink || !isCompleteSysEx(message)) return false;
    return m_sink(message);
}

bool PipeTransport::receive(std::vector<uint8_t>& message, int timeoutMs) { return m_queue.pop(message, timeoutMs); }

void PipeTransport::pause(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool PipeTransport::deliver(std::vector<uint8_t> message) {
    if (!isCompleteSysEx(message)) return false;
    return m_queue.push(std::move(message));
}

}  // namespace vq4kipl
