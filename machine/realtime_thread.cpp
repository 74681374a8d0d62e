/*
 * Runs a work function on a thread of its own, pausing a millisecond after each call, and offers a
 * sleep to an absolute deadline. The scheduling calls act on the calling thread, so the worker
 * itself enters and leaves its scope. An atomic flag links the two sides: start sets it before
 * creating the thread, stop clears it and joins.
 */
#include "machine/realtime_thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

pid_t currentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

}  // namespace

void sleepUntilSteadyNs(int64_t deadlineNs) {
    // std::chrono::steady_clock is CLOCK_MONOTONIC here.
    if (deadlineNs < 0) return;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadlineNs / 1000000000);
    ts.tv_nsec = static_cast<long>(deadlineNs % 1000000000);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {}
}

bool MmcssScope::enter() {
    // Undoes an earlier grant first; otherwise the raised values would be saved as the old ones.
    leave();
    sched_param old{};
    if (::pthread_getschedparam(::pthread_self(), &m_oldPolicy, &old) == 0) {
        m_oldPriority = old.sched_priority;
        sched_param p{};
        p.sched_priority = kFifoPriority;
        if (::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &p) == 0) {
            m_fifo = true;
            return true;
        }
    }
    // Not permitted: a higher nice value of this thread alone (Linux keeps nice per thread).
    errno = 0;
    const int before = ::getpriority(PRIO_PROCESS, static_cast<id_t>(currentThreadId()));
    // -1 is also a valid nice value, so only errno, cleared beforehand, shows a failure.
    if (errno != 0) return false;
    // A thread already at -10 or below would lose priority by the change.
    if (before <= kNiceFallback) return false;
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(currentThreadId()), kNiceFallback) != 0) return false;
    m_oldNice = before;
    m_niced = true;
    return true;
}

void MmcssScope::leave() {
    if (m_fifo) {
        sched_param p{};
        p.sched_priority = m_oldPriority;
        ::pthread_setschedparam(::pthread_self(), m_oldPolicy, &p);
        m_fifo = false;
    }
    if (m_niced) {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(currentThreadId()), m_oldNice);
        m_niced = false;
    }
}

bool MmcssThread::start(std::function<void()> work, bool useMmcss) {
    if (m_running.exchange(true)) return true;
    if (m_thread.joinable()) m_thread.join();  // an earlier run that ended by stop
    m_work = std::move(work);
    m_useMmcss = useMmcss;
    m_scheduled.store(false);
    try {
        m_thread = std::thread([this] { run(); });
    } catch (...) {
        // Takes the flag back, so that a later start can try again.
        m_running.store(false);
        throw;
    }
    return true;
}

void MmcssThread::stop() {
    m_running.store(false);
    if (m_thread.joinable()) m_thread.join();
}

void MmcssThread::run() {
    MmcssScope scope;
    if (m_useMmcss) m_scheduled.store(scope.enter());
    while (m_running.load()) {
        if (m_work) m_work();
        struct timespec ms {
            0, 1000000
        };
        // nanosleep stores the remaining time in ms, so a retry sleeps only the rest.
        while (::nanosleep(&ms, &ms) == EINTR) {}
    }
    scope.leave();
}
