#pragma once

// Collects the lines handed to the DSP log sink while an instance lives. lines() is the
// collection itself, for tests whose lines come from their own thread; take() hands the
// lines over under the lock, for tests whose DSP logs from another.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "dsp56k/core/logging.h"

namespace dsp56k::test {
class LogCapture {
public:
    LogCapture() {
        lines().clear();
        m_previous = setLogSink(&LogCapture::sink);
    }
    ~LogCapture() { setLogSink(m_previous); }

    static std::vector<std::string> take() {
        std::lock_guard lock(mutex());
        std::vector<std::string> r;
        r.swap(lines());
        return r;
    }

    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }

    // Whether a line holds s.
    bool contains(const std::string& s) const {
        std::lock_guard lock(mutex());
        for (const auto& l : lines())
            if (l.find(s) != std::string::npos) return true;
        return false;
    }

private:
    static void sink(const std::string& line) {
        std::lock_guard lock(mutex());
        lines().push_back(line);
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }

    LogSink m_previous;
};

// How many of the lines hold text.
inline size_t countLines(const std::vector<std::string>& lines, const std::string& text) {
    size_t n = 0;
    for (const auto& l : lines) n += l.find(text) != std::string::npos;
    return n;
}
}  // namespace dsp56k::test
