// The engine module's standard output and standard error. The emulator core prints its lines
// with the C library's stdio from whatever thread runs it, and inside a host that is the audio
// thread: the machine runs inside the block's render. A console or pipe that is slow or full
// would make the audio thread wait on it.
//
// The module's own uses of the two streams are bound at link time to the two streams here
// (see the engine's CMakeLists.txt): its references to stdout and stderr name the variables
// below, and its calls of printf, puts and putchar the wrappers below. These streams hand
// their bytes to a queue without waiting; a thread of the module writes them to file
// descriptors 1 and 2 in the order they came. A full queue drops what does not fit and says
// how much when it has room again. Nothing else in the process is changed: the host's own
// output and the C++ streams go their usual way.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The bytes of one stream on their way to its file descriptor.
class ConsoleQueue {
public:
    static constexpr size_t kCapacity = 256 * 1024;

    explicit ConsoleQueue(int fd) : m_fd(fd), m_ring(kCapacity) {}

    // From any thread; never waits for the descriptor. Before the writer runs, and after it
    // has stopped (the module going away), the bytes are written at once.
    void put(const char* bytes, size_t n) {
        if (!m_queueing.load(std::memory_order_acquire)) {
            writeAll(bytes, n, nullptr);
            return;
        }
        {
            std::lock_guard<std::mutex> g(m_mutex);
            const size_t room = kCapacity - (m_head - m_tail);
            const size_t k = n < room ? n : room;
            for (size_t i = 0; i < k; ++i) m_ring[(m_head + i) % kCapacity] = bytes[i];
            m_head += k;
            m_dropped += n - k;
        }
    }

    // The writer: what is queued, to the descriptor (waiting for it as long as it takes, unless
    // giveUp is set while it waits). False when nothing was waiting.
    bool drain(const std::atomic<bool>& giveUp) {
        char chunk[16384];
        size_t n = 0;
        uint64_t dropped = 0;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            const size_t waiting = m_head - m_tail;
            n = waiting < sizeof chunk ? waiting : sizeof chunk;
            for (size_t i = 0; i < n; ++i) chunk[i] = m_ring[(m_tail + i) % kCapacity];
            m_tail += n;
            if (m_head == m_tail) std::swap(dropped, m_dropped);
        }
        if (n > 0) writeAll(chunk, n, &giveUp);
        if (dropped > 0) {
            char note[96];
            const int len = std::snprintf(note, sizeof note, "[console] %llu bytes of output dropped (queue full)\n",
                                          static_cast<unsigned long long>(dropped));
            writeAll(note, static_cast<size_t>(len), &giveUp);
        }
        return n > 0;
    }

    void setQueueing(bool on) { m_queueing.store(on, std::memory_order_release); }

private:
    // All of the bytes, unless the descriptor fails, or it stays unwritable while giveUp is set.
    void writeAll(const char* p, size_t n, const std::atomic<bool>* giveUp) {
        while (n > 0) {
            if (giveUp) {
                pollfd pfd{m_fd, POLLOUT, 0};
                const int ready = ::poll(&pfd, 1, 50);
                if (ready < 0 && errno != EINTR) return;
                if (ready <= 0) {
                    if (giveUp->load()) return;
                    continue;
                }
            }
            // After a poll, at most PIPE_BUF: what a pipe that polls writable takes without waiting.
            const ssize_t w = ::write(m_fd, p, giveUp && n > PIPE_BUF ? PIPE_BUF : n);
            if (w < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return;
            }
            p += w;
            n -= static_cast<size_t>(w);
        }
    }

    const int m_fd;
    std::mutex m_mutex;
    std::vector<char> m_ring;
    size_t m_head = 0, m_tail = 0;  // running counts of bytes put and taken
    uint64_t m_dropped = 0;
    std::atomic<bool> m_queueing{false};
};

// The queues live as long as the module's code: a line printed by a late static destructor
// still finds its queue (and is then written at once).
ConsoleQueue* outQueue = nullptr;
ConsoleQueue* errQueue = nullptr;

class ConsoleWriter {
public:
    void start() {
        m_thread = std::thread([this] { run(); });
        outQueue->setQueueing(true);
        errQueue->setQueueing(true);
    }
    // What is queued goes out (giving up on a descriptor that stays full), then the writer ends.
    void stop() {
        if (!m_thread.joinable()) return;
        outQueue->setQueueing(false);
        errQueue->setQueueing(false);
        m_stop.store(true);
        m_thread.join();
    }

private:
    // The writer looks for bytes every 20 ms: the printing threads never wake it
    // (no system call on the audio thread).
    void run() {
        for (;;) {
            const bool stopping = m_stop.load();
            bool any = outQueue->drain(m_stop);
            any = errQueue->drain(m_stop) || any;
            if (stopping && !any) return;
            if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

ConsoleWriter* writer = nullptr;

ssize_t putBytes(void* cookie, const char* bytes, size_t n) {
    static_cast<ConsoleQueue*>(cookie)->put(bytes, n);
    return static_cast<ssize_t>(n);
}

std::FILE* openStream(ConsoleQueue* q, int mode) {
    cookie_io_functions_t io{};
    io.write = &putBytes;
    std::FILE* f = ::fopencookie(q, "w", io);
    if (f) std::setvbuf(f, nullptr, mode, mode == _IONBF ? 0 : 4096);
    return f;
}

}  // namespace

extern "C" {

// What the module's references to stdout and stderr name (set before any other static
// initialisation of the module runs).
__attribute__((visibility("hidden"))) std::FILE* vq4k_engine_stdout = nullptr;
__attribute__((visibility("hidden"))) std::FILE* vq4k_engine_stderr = nullptr;

__attribute__((visibility("hidden"))) int __wrap_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vfprintf(vq4k_engine_stdout, format, args);
    va_end(args);
    return n;
}

__attribute__((visibility("hidden"))) int __wrap_puts(const char* text) {
    if (std::fputs(text, vq4k_engine_stdout) < 0) return EOF;
    return std::fputc('\n', vq4k_engine_stdout);
}

__attribute__((visibility("hidden"))) int __wrap_putchar(int c) { return std::fputc(c, vq4k_engine_stdout); }

}  // extern "C"

namespace {

__attribute__((constructor(101))) void openConsoleStreams() {
    outQueue = new ConsoleQueue(1);
    errQueue = new ConsoleQueue(2);
    vq4k_engine_stdout = openStream(outQueue, _IOLBF);
    vq4k_engine_stderr = openStream(errQueue, _IONBF);
    writer = new ConsoleWriter;
    writer->start();
}

__attribute__((destructor(101))) void closeConsoleStreams() {
    // The streams stay open: anything printed later is written at once.
    std::fflush(vq4k_engine_stdout);
    writer->stop();
}

}  // namespace
