#pragma once

// Collects the lines handed to the DSP log sink while an instance lives.

#include <mutex>
#include <string>
#include <vector>

#include "dsp56k/core/logging.h"

namespace dsp56k::test {
class LogCapture {
public:
    LogCapture() {
        m_previous = setLogSink(&LogCapture::sink);
        lines().clear();
    }
    ~LogCapture() { setLogSink(m_previous); }

    static std::vector<std::string> take() {
        std::lock_guard lock(mutex());
        std::vector<std::string> r;
        r.swap(lines());
        return r;
    }

private:
    static void sink(const std::string& line) {
        std::lock_guard lock(mutex());
        lines().push_back(line);
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }

    LogSink m_previous;
};
}  // namespace dsp56k::test
