// What the machine benchmarks do to their own process: standard output and error silenced
// while an emulator part prints, and the thread pinned to one core.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>

namespace vq4k_bench {

// Standard output and error go to /dev/null while an emulator part runs.
class Silenced {
public:
    Silenced() {
        std::fflush(stdout);
        std::fflush(stderr);
        m_out = ::dup(1);
        m_err = ::dup(2);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::close(null);
        }
    }
    ~Silenced() {
        std::fflush(stdout);
        std::fflush(stderr);
        if (m_out >= 0) ::dup2(m_out, 1), ::close(m_out);
        if (m_err >= 0) ::dup2(m_err, 2), ::close(m_err);
    }
    Silenced(const Silenced&) = delete;
    Silenced& operator=(const Silenced&) = delete;

private:
    int m_out = -1, m_err = -1;
};

// Pins the calling thread to the CPU it runs on; false when that was refused.
inline bool pinToOneCore() {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    return sched_setaffinity(0, sizeof one, &one) == 0;
}

}  // namespace vq4k_bench
