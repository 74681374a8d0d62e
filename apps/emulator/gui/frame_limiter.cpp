// The frame limiter.
#include "apps/emulator/gui/frame_limiter.h"

#include <thread>

// Paces a loop by sleeping until a moving deadline; a rate not above 0 leaves the period zero,
// which turns waiting off.
FrameLimiter::FrameLimiter(double framesPerSecond) {
    if (framesPerSecond > 0)
        m_period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / framesPerSecond));
}

void FrameLimiter::wait() {
    if (m_period == Clock::duration::zero()) return;
    const Clock::time_point now = Clock::now();
    if (!m_started) {
        m_started = true;
        m_due = now + m_period;
        return;
    }
    if (now < m_due) {
        std::this_thread::sleep_until(m_due);
        // Counted from the deadline, not the wake-up, so oversleeping does not add up.
        m_due += m_period;
    } else {
        m_due = now + m_period;  // late: start the next period from now
    }
}
