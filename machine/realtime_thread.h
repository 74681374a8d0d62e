// The real-time thread layer of the runner: a scope that asks the system to schedule the
// calling thread as an audio thread, and the runner's real-time thread (`MmcssThread`),
// which holds such a scope while the runner runs and calls a work function once per
// millisecond. Plus the one sleep the runner's paced threads use: until an absolute
// steady-clock deadline.
//
// On Linux the audio scheduling is best effort: the thread asks for SCHED_FIFO at a low
// real-time priority and, where the system does not permit that (no CAP_SYS_NICE, no
// RLIMIT_RTPRIO), for a higher nice value instead; either may be refused, and the thread
// then runs as it was. Timers here already resolve to well under a millisecond, so there is
// no timer resolution to raise. Only threads that sleep may hold such a scope, never a
// thread that spins: a real-time thread that never sleeps starves the rest of the system.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

// Sleeps until the steady clock reads `deadlineNs` (steadyNowNs's scale); returns at once
// when that has passed. Interrupted sleeps are resumed.
void sleepUntilSteadyNs(int64_t deadlineNs);

class MmcssScope {
public:
    // The real-time priority asked for (of 1-99; low, so that system threads stay above it).
    static constexpr int kFifoPriority = 10;
    // The nice value asked for when real-time scheduling is refused.
    static constexpr int kNiceFallback = -10;

    MmcssScope() = default;
    ~MmcssScope() { leave(); }
    MmcssScope(const MmcssScope&) = delete;
    MmcssScope& operator=(const MmcssScope&) = delete;

    // Raises the calling thread's scheduling; true when real-time scheduling or the higher
    // nice value was granted. What was granted is undone by leave.
    bool enter();
    void leave();
    bool realTime() const { return m_fifo; }
    bool niced() const { return m_niced; }

private:
    bool m_fifo = false;
    bool m_niced = false;
    int m_oldPolicy = 0;
    int m_oldPriority = 0;
    int m_oldNice = 0;
};

class MmcssThread {
public:
    MmcssThread() = default;
    ~MmcssThread() { stop(); }
    MmcssThread(const MmcssThread&) = delete;
    MmcssThread& operator=(const MmcssThread&) = delete;

    // Starts the thread unless it runs; true in every case. With useMmcss the thread holds
    // an MmcssScope while it runs. A thread that cannot be created raises std::system_error.
    bool start(std::function<void()> work, bool useMmcss);
    // Clears the running flag and joins the thread (std::system_error from the thread itself).
    void stop();
    bool running() const { return m_running.load(); }
    // Whether the thread's scheduling request was granted (after it started).
    bool scheduled() const { return m_scheduled.load(); }

private:
    void run();

    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_scheduled{false};
    std::function<void()> m_work;
    bool m_useMmcss = false;
};
