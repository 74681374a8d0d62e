/*
 * Checks the thread helpers by asking the kernel for the thread's name, nice value and scheduling
 * policy, and checks that the profiler hooks and the debugger break do nothing when their
 * counterpart is absent. Tests that change a thread's name or priority do so in a short-lived
 * thread or a child process, so the test runner keeps its own settings. Log output is captured to
 * tell a silent refusal from a reported one.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "dsp56k/core/log_capture.h"
#include "dsp56k/core/profiler_hooks.h"
#include "dsp56k/core/threads.h"

namespace dsp56k {
namespace {
std::string currentName() {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof(buf));
    return buf;
}

// Linux keeps the nice value per thread, so the kernel thread id is passed where the call's name
// suggests a process.
int currentNice() {
    errno = 0;
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
}

int currentPolicy() {
    int policy;
    sched_param p{};
    pthread_getschedparam(pthread_self(), &policy, &p);
    return policy;
}

// Leaves the calling (child) process without the right to raise priorities.
void dropPriorityRights() {
    // Cannot be undone, so it may run only in a child process.
    rlimit zero{0, 0};
    ::setrlimit(RLIMIT_RTPRIO, &zero);
    rlimit nice{20, 20};  // ceiling 20 - 20 = nice 0: no raise above normal
    ::setrlimit(RLIMIT_NICE, &nice);
    // Root may raise priorities whatever the limits say, so the user must change as well. The
    // group goes first, because after setuid the process may no longer change it. Exit code 3
    // makes the caller's check for 0 fail.
    if (::geteuid() == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
    }
}
}  // namespace

TEST(Threads, NamesTheCallingThread) {
    std::string seen, seenLong;
    // The strings may be read after join, which orders the thread's writes before the checks.
    std::thread([&] {
        setCurrentThreadName("DSP thread");
        seen = currentName();
        setCurrentThreadName("a rather long thread name");
        seenLong = currentName();
    }).join();
    EXPECT_EQ(seen, "DSP thread");
    EXPECT_EQ(seenLong, "a rather long t");  // the kernel keeps 15 bytes
}

TEST(Threads, InvalidPriorityChangesNothing) {
    std::thread([] {
        test::LogCapture capture;
        const int nice = currentNice();
        const int policy = currentPolicy();
        for (int p : {3, -3, 15, 100}) EXPECT_FALSE(setCurrentThreadPriority(p)) << p;
        EXPECT_EQ(currentNice(), nice);
        EXPECT_EQ(currentPolicy(), policy);
        EXPECT_TRUE(test::LogCapture::take().empty());
    }).join();
}

TEST(Threads, LowerPriorityLevelsMapToNiceValues) {
    std::thread([] {
        // The steps go downwards because an ordinary process may raise its nice value freely but
        // may not be allowed to lower it again.
        ASSERT_TRUE(setCurrentThreadPriority(-1));
        EXPECT_EQ(currentNice(), 5);
        ASSERT_TRUE(setCurrentThreadPriority(-2));
        EXPECT_EQ(currentNice(), 10);
        EXPECT_EQ(currentPolicy(), SCHED_OTHER);
    }).join();
}

TEST(Threads, RefusedPriorityIsALoggedFalse) {
    // The statement runs in a child process, which reports its result through the exit code: 0
    // only if both refusals were logged and the real-time request stayed quiet.
    EXPECT_EXIT(
        {
            dropPriorityRights();
            test::LogCapture capture;
            const bool rt = setCurrentThreadPriority(2);
            const bool above = setCurrentThreadPriority(1);
            const auto lines = test::LogCapture::take();
            const bool ok = !rt && !above && lines.size() == 2 &&
                            lines[0] == "setCurrentThreadPriority@113: Failed to set thread priority to 15" &&
                            lines[1] == "setCurrentThreadPriority@113: Failed to set thread priority to 1" &&
                            currentPolicy() == SCHED_OTHER && currentNice() == 0;
            // Setting the real-time class is only best effort and says nothing.
            setCurrentThreadRealtime();
            const bool quiet = test::LogCapture::take().empty() && currentPolicy() == SCHED_OTHER;
            _exit(ok && quiet ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ProfilerHooks, AbsentLibraryLeavesANullTable) {
    EXPECT_FALSE(isPerformanceApiLoaded());
    const auto& api = getPerformanceApi();
    EXPECT_EQ(api.setCurrentThreadName, nullptr);
    EXPECT_EQ(api.beginEvent, nullptr);
    EXPECT_EQ(api.endEvent, nullptr);
    EXPECT_EQ(&getPerformanceApi(), &api);  // looked up once
    // Both calls must cope with the null entries checked above.
    beginJitEmitEvent();
    endProfilerEvent();
}

TEST(Threads, DebugBreakWithoutDebuggerDoesNothing) {
    // With a debugger attached the call below would really stop the process, so the test is
    // skipped.
    if (isDebuggerPresent()) GTEST_SKIP() << "running under a debugger";
    debugBreakIfDebuggerPresent();
    yieldThread();
}
}  // namespace dsp56k
