/*
 * Two separate paths share this code. Composed lines go synchronously through one atomic function
 * pointer to the current sink, while the dated file has its own queue, drained by a background
 * thread that the first queued line starts. The queue, the stop and failure flags and the drop
 * count are shared under a single mutex, which the writer releases before it touches the file.
 * Shutting down drains and joins the writer, and a later line can start another one on the same
 * file.
 */
#include "dsp56k/core/logging.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

#include "dsp56k/core/threads.h"

namespace dsp56k {
namespace {
std::atomic<LogSink> g_sink{&defaultLogSink};

std::string makeLogFileName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[128];
    const size_t n = std::strftime(buf, sizeof(buf), "%Y-%m-%d-%H-%M-%S", &local);
    // strftime yields 19 characters here, so the finished name has 23 with the suffix.
    return std::string(buf, n) + ".log";
}

struct LogFile {
    const std::string fileName = makeLogFileName();
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> queue;
    bool stop = false;
    bool failed = false;
    uint64_t dropped = 0;
    bool writerStarted = false;
    std::thread writer;
    std::thread::id writerId;
    // Serialises whole shutdowns; it is taken before the queue mutex and held across the join.
    std::mutex shutdownMutex;

    ~LogFile() {
        // A writer still running at exit gets the chance to write what was queued.
        if (!writer.joinable()) return;
        // A thread cannot join itself, and destroying a std::thread that is still joinable
        // terminates the process, so detaching is the way out here.
        if (writer.get_id() == std::this_thread::get_id()) {
            writer.detach();
            return;
        }
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        cv.notify_all();
        writer.join();
    }

    // Called with the mutex held.
    void startWriter() {
        writerStarted = true;
        writer = std::thread([this] { writerLoop(); });
        // Written while the caller still holds the mutex, so the new thread cannot reach a locked
        // section before its id is recorded.
        writerId = writer.get_id();
    }

    void writerLoop();
};

LogFile& logFile() {
    static LogFile f;
    return f;
}

// The name is fixed at program start.
[[maybe_unused]] const bool g_logFileNamed = (logFile(), true);

void LogFile::writerLoop() {
    setCurrentThreadName("DSP log writer");

    // Append mode keeps the earlier lines when a writer started after a shutdown reopens the same
    // name.
    FILE* file = std::fopen(fileName.c_str(), "ab");
    if (!file) {
        size_t pending;
        {
            std::lock_guard lock(mutex);
            failed = true;
            pending = queue.size();
            dropped += pending;
            queue.clear();
            queue.shrink_to_fit();
        }
        // Logged after the mutex is released: a sink that passes its lines to logEnqueue would
        // otherwise lock the same non-recursive mutex twice.
        DSP56K_LOG("cannot open log file " << fileName << ", " << pending
                                           << " queued lines and all further lines are dropped");
        return;
    }

    for (;;) {
        std::vector<std::string> lines;
        bool stopSeen;
        {
            std::unique_lock lock(mutex);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            cv.wait_until(lock, deadline, [this] { return stop || !queue.empty(); });
            // The flag and the queue are taken under one lock, so every line queued before the
            // stop is in this last batch.
            stopSeen = stop;
            lines.swap(queue);
        }
        for (const auto& line : lines) {
            std::fwrite(line.data(), 1, line.size(), file);
            std::fputc('\n', file);
        }
        std::fflush(file);
        if (stopSeen) break;
    }
    std::fclose(file);
}
}  // namespace

void defaultLogSink(const std::string& line) {
    std::string out;
    out.reserve(line.size() + 1);
    out += line;
    out += '\n';
    const char* p = out.data();
    size_t left = out.size();
    // write may accept only part of the buffer, so the rest is offered again; an error or a zero
    // result abandons the remainder.
    while (left) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void callLogSink(const std::string& line) { g_sink.load(std::memory_order_acquire)(line); }

LogSink setLogSink(LogSink sink) { return g_sink.exchange(sink ? sink : &defaultLogSink, std::memory_order_acq_rel); }

LogSink getLogSink() { return g_sink.load(std::memory_order_acquire); }

void logLine(const char* function, int line, const std::string& text) {
    std::string s;
    s.reserve(text.size() + 32);
    s += function;
    s += '@';
    s += std::to_string(line);
    s += ": ";
    s += text;
    callLogSink(s);
}

const std::string& logFileName() { return logFile().fileName; }

void logEnqueue(std::string line) {
    LogFile& f = logFile();
    {
        std::lock_guard lock(f.mutex);
        // The failure flag is not cleared again, not even by a shutdown. With 3 lines pending when
        // the open fails and 2 more afterwards, the count is 5.
        if (f.failed) {
            ++f.dropped;
            return;
        }
        f.queue.push_back(std::move(line));
        if (!f.writerStarted) f.startWriter();
    }
    f.cv.notify_all();
}

void logShutdown() {
    LogFile& f = logFile();
    {
        std::lock_guard lock(f.mutex);
        if (f.writerStarted && f.writerId == std::this_thread::get_id())
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                                    "logShutdown called from the log writer thread");
    }
    std::lock_guard serial(f.shutdownMutex);
    std::thread writer;
    {
        std::lock_guard lock(f.mutex);
        f.stop = true;
        // Moving the thread out lets the join run without the mutex, which the writer needs to
        // take its last batch. A second caller finds nothing joinable unless a new writer was
        // started.
        writer = std::move(f.writer);
    }
    f.cv.notify_all();
    if (writer.joinable()) writer.join();
    std::lock_guard lock(f.mutex);
    f.stop = false;
    f.writerStarted = false;
    f.writerId = {};
    // Lines that arrived while the writer was finishing get a new writer.
    if (!f.queue.empty() && !f.failed) f.startWriter();
}

bool logFileFailed() {
    LogFile& f = logFile();
    std::lock_guard lock(f.mutex);
    return f.failed;
}

uint64_t logDroppedLines() {
    LogFile& f = logFile();
    std::lock_guard lock(f.mutex);
    return f.dropped;
}
}  // namespace dsp56k
