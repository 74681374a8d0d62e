// A file descriptor of the test's process (standard error, or another such as standard
// output) replaced by a pipe: either read by a thread of its own (text() gives what was
// written), or filled up and read by nobody, so that any write to it waits until restore().
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vq4k_test {

class RedirectedDescriptor {
public:
    explicit RedirectedDescriptor(int fd) : m_fd(fd) {
        if (fd == 1) std::fflush(stdout);
        if (fd == 2) std::fflush(stderr);
        m_saved = ::dup(fd);
        if (::pipe(m_pipe) != 0) return;
        ::dup2(m_pipe[1], fd);
    }
    ~RedirectedDescriptor() { restore(); }
    RedirectedDescriptor(const RedirectedDescriptor&) = delete;
    RedirectedDescriptor& operator=(const RedirectedDescriptor&) = delete;

    // Fills the pipe until a further write would wait.
    void fill() {
        const int flags = ::fcntl(m_pipe[1], F_GETFL);
        ::fcntl(m_pipe[1], F_SETFL, flags | O_NONBLOCK);
        const std::vector<char> junk(4096, '.');
        while (::write(m_pipe[1], junk.data(), junk.size()) > 0) {
        }
        ::fcntl(m_pipe[1], F_SETFL, flags);
    }
    // Reads what is written into the pipe from now on.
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
    // The descriptor back; a writer waiting in the pipe gets through. (No stdio flush here: a
    // writer blocked in the pipe holds its stream's lock.)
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

class RedirectedStderr : public RedirectedDescriptor {
public:
    RedirectedStderr() : RedirectedDescriptor(2) {}
};

}  // namespace vq4k_test
