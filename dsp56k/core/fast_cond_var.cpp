#include "dsp56k/core/fast_cond_var.h"

#include <system_error>

#include <climits>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace dsp56k {
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
static_assert(std::atomic<uint32_t>::is_always_lock_free);

namespace {
long futex(const std::atomic<uint32_t>& word, int op, uint32_t value) {
    // The atomic is a plain 32-bit word in memory: that word is what the kernel waits on.
    auto* addr = const_cast<uint32_t*>(reinterpret_cast<const uint32_t*>(&word));
    return ::syscall(SYS_futex, addr, op, value, nullptr, nullptr, 0);
}
}  // namespace

void waitOnAddress(const std::atomic<uint32_t>& word, uint32_t expected) {
    // EAGAIN (the value already changed) and EINTR are ordinary returns for the caller.
    futex(word, FUTEX_WAIT_PRIVATE, expected);
}

void wakeByAddressSingle(std::atomic<uint32_t>& word) { futex(word, FUTEX_WAKE_PRIVATE, 1); }

void wakeByAddressAll(std::atomic<uint32_t>& word) { futex(word, FUTEX_WAKE_PRIVATE, INT_MAX); }

void FastCondVar::wait(std::unique_lock<std::mutex>& lock) {
    if (!lock.owns_lock())
        throw std::system_error(std::make_error_code(std::errc::operation_not_permitted),
                                "FastCondVar::wait without holding the lock");
    const uint32_t generation = m_generation.load(std::memory_order_acquire);
    lock.unlock();
    waitOnAddress(m_generation, generation);
    lock.lock();
}

void FastCondVar::notifyOne() {
    m_generation.fetch_add(1, std::memory_order_acq_rel);
    wakeByAddressSingle(m_generation);
}

void FastCondVar::notifyAll() {
    m_generation.fetch_add(1, std::memory_order_acq_rel);
    wakeByAddressAll(m_generation);
}
}  // namespace dsp56k
