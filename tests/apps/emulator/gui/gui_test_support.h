// Helpers for the window-part tests: a private temporary folder, captured log lines and
// running a command-line tool.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/emulator/gui/gui_log.h"
#include "support/temp_dir.h"

namespace gui_test {

using vq4k_test::TempDir;

// Collects the window parts' log lines while it lives.
class LogCapture {
public:
    LogCapture() {
        m_previous = setGuiLogSink([this](const std::string& line) { lines.push_back(line); });
    }
    ~LogCapture() { setGuiLogSink(std::move(m_previous)); }
    bool contains(const std::string& text) const {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;

private:
    GuiLogSink m_previous;
};

// Runs a shell command and returns its standard output; status receives the exit status.
inline std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int s = pclose(p);
    if (status) *status = s;
    return out;
}

inline bool haveTool(const std::string& name) {
    int status = 0;
    run("command -v " + name + " >/dev/null 2>&1", &status);
    return status == 0;
}

}  // namespace gui_test
