// Runs one test case of the running test program again as a child process, with switches
// given as environment assignments, for checks of what is read once at program start.
// runChildren runs several such children side by side, as many at a time as this process has
// cores, so that a test with many children waits for them together instead of one by one.
#pragma once

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/text_search.h"

namespace vq4k_test {

// The number of a process that has ended (for files named after a process that is gone).
inline long endedProcess() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

// The path of the running executable, or empty when it cannot be read.
inline std::string selfPath() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = '\0';
    return buf;
}

// Runs the test case `test` (a --gtest_filter pattern) of this executable under `env` (the
// arguments of env(1): assignments and -u NAME) and returns the child's standard output,
// with its standard error when `withStderr` is set (otherwise that is discarded); empty when
// it could not be started.
inline std::string runChild(const std::string& env, const std::string& test, bool withStderr = false) {
    const std::string cmd =
        "env " + env + " '" + selfPath() + "' --gtest_filter=" + test + (withStderr ? " 2>&1" : " 2>/dev/null");
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
    return out;
}

// The cores this process may run on (its CPU affinity, as taskset sets it), at least 1.
inline unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// One child of runChildren: runChild's arguments.
struct ChildRun {
    std::string env;
    std::string test;
    bool withStderr = false;
};

// Runs every child in `runs` (as runChild does), at most `limit` at a time (0: usableCores()),
// and returns their outputs in the order of `runs`.
inline std::vector<std::string> runChildren(const std::vector<ChildRun>& runs, unsigned limit = 0) {
    std::vector<std::string> outputs(runs.size());
    if (limit == 0) limit = usableCores();
    const size_t workers = std::min<size_t>(limit, runs.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (size_t w = 0; w < workers; ++w)
        threads.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < runs.size();)
                outputs[i] = runChild(runs[i].env, runs[i].test, runs[i].withStderr);
        });
    for (std::thread& t : threads) t.join();
    return outputs;
}

}  // namespace vq4k_test
