// The exchanges of the command-line test mode, once its ports are open: the check, the
// optional install of the flash-dump version and the optional full read, each reported as
// lines of the test log.
#pragma once

#include <functional>
#include <string>

#include "apps/flash_tool/ipl/ipl_transport.h"

namespace vq4kipl {

struct TestSessionOptions {
    bool install = false;  // install the flash-dump version built from sysPath
    std::string sysPath;   // the maker's update file
    std::string dumpPath;  // read the whole flash into this file; empty: no read
};

// How a session ended: exitCode is one of the tool's exit codes (tool_command_line.h), and
// failure the log line of the first step that failed (empty when none did).
struct TestSessionOutcome {
    int exitCode = 0;
    std::string failure;
};

// log receives each line (without its line end); nowMs is a millisecond clock for the
// elapsed times (a steady clock when empty). A failed install does not stop the read that
// dumpPath asks for; the outcome names the first failure.
TestSessionOutcome runTestSession(Transport& transport, const TestSessionOptions& options,
                                  const std::function<void(const std::string&)>& log,
                                  std::function<double()> nowMs = {});

}  // namespace vq4kipl
