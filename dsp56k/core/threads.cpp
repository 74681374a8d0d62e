#include "dsp56k/core/threads.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "dsp56k/core/logging.h"
#include "dsp56k/core/profiler_hooks.h"

namespace dsp56k {
namespace {
pid_t currentTid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Real-time priorities used for the time-critical level and for the real-time set-up.
constexpr int g_timeCriticalFifoPriority = 15;
constexpr int g_realtimeRrPriority = 10;
}  // namespace

void setCurrentThreadName(const std::string& name) {
    // The kernel's thread name holds 15 bytes and a terminator; cut on a UTF-8 boundary.
    size_t n = name.size() < 15 ? name.size() : 15;
    while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    const std::string shortName = name.substr(0, n);
    pthread_setname_np(pthread_self(), shortName.c_str());

    const auto& api = getPerformanceApi();
    if (api.setCurrentThreadName) api.setCurrentThreadName(name.c_str());
}

bool setCurrentThreadPriority(int priority) {
    int levelNumber;
    int nice = 0;
    switch (priority) {
        case -2:
            levelNumber = -2;
            nice = 10;
            break;
        case -1:
            levelNumber = -1;
            nice = 5;
            break;
        case 0:
            levelNumber = 0;
            nice = 0;
            break;
        case 1:
            levelNumber = 1;
            nice = -5;
            break;
        case 2: levelNumber = 15; break;
        default: return false;
    }

    bool ok;
    if (priority == 2) {
        sched_param p{};
        p.sched_priority = g_timeCriticalFifoPriority;
        ok = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
    } else {
        // The nice value first: it is the step that may be refused; leaving a real-time class
        // for the normal one is always allowed.
        ok = ::setpriority(PRIO_PROCESS, static_cast<id_t>(currentTid()), nice) == 0;
        if (ok) {
            int policy;
            sched_param p{};
            if (pthread_getschedparam(pthread_self(), &policy, &p) == 0 && policy != SCHED_OTHER) {
                p.sched_priority = 0;
                ok = pthread_setschedparam(pthread_self(), SCHED_OTHER, &p) == 0;
            }
        }
    }

    if (!ok) {
        DSP56K_LOG_AT(113, "Failed to set thread priority to " << levelNumber);
        return false;
    }
    return true;
}

void setCurrentThreadRealtime() {
    sched_param p{};
    p.sched_priority = g_realtimeRrPriority;
    pthread_setschedparam(pthread_self(), SCHED_RR, &p);
}

void yieldThread() { std::this_thread::yield(); }

bool isDebuggerPresent() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("TracerPid:", 0) == 0) {
            const char* p = line.c_str() + 10;
            while (*p == ' ' || *p == '\t') ++p;
            return std::strtol(p, nullptr, 10) != 0;
        }
    }
    return false;
}

namespace {
void ignoreTrap(int) {}
}  // namespace

void debugBreakIfDebuggerPresent() {
    if (!isDebuggerPresent()) return;
    // A debugger stops at the signal before it is delivered. A tracer that hands the signal
    // on to the process (a system-call tracer, or a debugger told to pass it) must not end
    // it: while the signal has its default action, a handler that does nothing takes it.
    struct sigaction previous {};
    if (::sigaction(SIGTRAP, nullptr, &previous) != 0) return;
    if (previous.sa_handler != SIG_DFL || (previous.sa_flags & SA_SIGINFO)) {
        ::raise(SIGTRAP);
        return;
    }
    struct sigaction quiet {};
    quiet.sa_handler = &ignoreTrap;
    sigemptyset(&quiet.sa_mask);
    if (::sigaction(SIGTRAP, &quiet, nullptr) != 0) return;
    ::raise(SIGTRAP);
    ::sigaction(SIGTRAP, &previous, nullptr);
}
}  // namespace dsp56k
