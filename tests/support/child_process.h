// Runs one test case of the running test program again as a child process, with switches
// given as environment assignments, for checks of what is read once at program start.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace vq4k_test {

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

// How many times `part` occurs in `text`.
inline size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

}  // namespace vq4k_test
