// Child processes for tests of the DSP link's diagnostics, whose switches are read once per
// process: each case runs again as a child of the test program (runChild) with its switches
// in the environment, and the parent reads the lines it printed.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace vq4k_test {

// Set in the children only.
constexpr const char* kDiagChild = "VQ4K_DIAG_CHILD";
#define DIAG_CHILD_ONLY() \
    if (!std::getenv(vq4k_test::kDiagChild)) GTEST_SKIP() << "a child of the DspDiag cases"

// A child case run under `env` (assignments, or "" for none); its standard output, with its
// error stream when `withStderr`.
inline std::string diagChild(const std::string& test, const std::string& env, bool withStderr = false) {
    return runChild(std::string(kDiagChild) + "=1 " + env, test, withStderr);
}

// The child case `test` once under each of `envs`, side by side (runChildren); the outputs in
// the order of `envs`.
inline std::vector<std::string> diagChildren(const std::string& test, const std::vector<std::string>& envs,
                                             bool withStderr = false) {
    std::vector<ChildRun> runs;
    for (const std::string& env : envs) runs.push_back({std::string(kDiagChild) + "=1 " + env, test, withStderr});
    return runChildren(runs);
}

// The lines of `text` that begin with `prefix`.
inline std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, prefix.size(), prefix) == 0) out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace vq4k_test
