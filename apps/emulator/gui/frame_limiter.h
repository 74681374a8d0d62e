// Holds a frame loop to a frame rate where presenting does not wait for the display (a
// virtual display, or a driver that ignores the swap interval). Frames that already take
// longer than a period are not held back further, and a late frame does not make the next
// ones hurry to catch up.
#pragma once

#include <chrono>

class FrameLimiter {
public:
    using Clock = std::chrono::steady_clock;

    // framesPerSecond <= 0: no limit.
    explicit FrameLimiter(double framesPerSecond);

    // Sleeps until the next frame is due.
    void wait();

    Clock::duration period() const { return m_period; }

private:
    Clock::duration m_period{};
    Clock::time_point m_due{};
    bool m_started = false;
};
