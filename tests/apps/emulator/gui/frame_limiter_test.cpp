// The frame limiter holds a loop to its rate and does not make late frames catch up.
#include <gtest/gtest.h>

#include <thread>

#include "apps/emulator/gui/frame_limiter.h"

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(FrameLimiter, HoldsTheLoopToItsRate) {
    FrameLimiter limiter(200);  // 5 ms
    limiter.wait();
    const auto start = Clock::now();
    for (int i = 0; i < 10; ++i) limiter.wait();
    EXPECT_GE(Clock::now() - start, milliseconds(45));
}

// The late frame's wait returns at once and the next frame is due a whole period after it: the
// two waits together last at least a period, however late the thread runs between them.
TEST(FrameLimiter, ALateFrameIsNotFollowedByAHurry) {
    FrameLimiter limiter(100);  // 10 ms
    limiter.wait();
    std::this_thread::sleep_for(milliseconds(50));  // five periods late
    const auto start = Clock::now();
    limiter.wait();
    limiter.wait();
    EXPECT_GE(Clock::now() - start, milliseconds(10)) << "the next frame still waits a whole period";
}

TEST(FrameLimiter, NoLimitNeverWaits) {
    FrameLimiter limiter(0);
    EXPECT_EQ(limiter.period(), FrameLimiter::Clock::duration::zero());
    // Any limit at all, even 1,000 frames a second, would hold 1,000 waits for a second.
    const auto start = Clock::now();
    for (int i = 0; i < 1000; ++i) limiter.wait();
    EXPECT_LT(Clock::now() - start, milliseconds(1000));
}
