// The engine's lines about dropped blocks reach standard error through its log ring, with the
// host's time: without a machine every block is dropped, and the host's time goes on while the
// machine's stands still.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/apps/vst3_host/check_registry.h"
#include "tests/apps/vst3_host/host_session.h"

namespace vst3host {
namespace {

// Standard error replaced by a pipe, and what reads it.
class RedirectedStream {
public:
    explicit RedirectedStream(int fd) : m_fd(fd) {
        std::fflush(nullptr);
        m_saved = ::dup(fd);
        if (::pipe(m_pipe) != 0) return;
        ::dup2(m_pipe[1], fd);
    }
    ~RedirectedStream() { restore(); }

    // Reads what is written from now on in a thread of its own; lines() gives it.
    void startReading() {
        m_reader = std::thread([this] {
            char buf[4096];
            for (ssize_t n; (n = ::read(m_pipe[0], buf, sizeof buf)) > 0;) {
                std::lock_guard<std::mutex> g(m_mutex);
                m_text.append(buf, static_cast<size_t>(n));
            }
        });
    }
    std::string text() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_text;
    }
    // The stream back; whatever waits to write into the pipe gets through. (No stdio flush
    // here: a writer blocked in the pipe holds its stream's lock.)
    void restore() {
        if (m_saved < 0) return;
        if (!m_reader.joinable()) startReading();
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
        ::close(m_pipe[1]);
        m_saved = -1;
        m_reader.join();
        ::close(m_pipe[0]);
    }

private:
    int m_fd;
    int m_saved = -1;
    int m_pipe[2] = {-1, -1};
    std::thread m_reader;
    std::mutex m_mutex;
    std::string m_text;
};

// The "t=" times of the dropped-block lines in text.
std::vector<double> dropTimes(const std::string& text) {
    std::vector<double> times;
    for (size_t at = text.find("[PB-DROP]"); at != std::string::npos; at = text.find("[PB-DROP]", at + 1)) {
        const size_t t = text.find(" t=", at);
        if (t != std::string::npos) times.push_back(std::strtod(text.c_str() + t + 3, nullptr));
    }
    return times;
}

Outcome droppedBlockTimes(const Options& o) {
    HostSession s;
    auto p = s.create(o.bundle, 48000.0, 480);
    HOST_EXPECT(p != nullptr, "not created");
    RedirectedStream err(2);
    err.startReading();
    p->prepareToPlay(48000.0, 480);  // no machine folder: every block is dropped
    processBlocks(*p, 20, 480, 480);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (dropTimes(err.text()).size() < 12 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    err.restore();
    const std::vector<double> times = dropTimes(err.text());
    std::printf("%zu dropped-block lines, times:", times.size());
    for (double t : times) std::printf(" %.2f", t);
    std::printf("\n");
    HOST_EXPECT(times.size() == 12, "%zu lines, not the first 12 blocks", times.size());
    for (size_t i = 0; i < times.size(); ++i)
        HOST_EXPECT(std::fabs(times[i] - 0.01 * static_cast<double>(i)) < 0.006, "line %zu at %.2f s, not %.2f s", i,
                    times[i], 0.01 * static_cast<double>(i));
    return Outcome::pass;
}

const Register r1("pb-drop-time", "the dropped-block lines give the host's time, blocks without a machine",
                  droppedBlockTimes);

}  // namespace
}  // namespace vst3host
