// The crash writer: a thread that sleeps until a crashing thread hands it the job of writing
// the crash files, so that the work that is not safe inside a signal handler (taking the
// status and LCD mutexes, formatting, creating folders and files) runs in a normal thread.
//
// The crashing thread stays in its handler and waits a bounded time for the writer: when a
// lock it holds itself keeps the writer from finishing, it goes on after the timeout and
// reports how far the writer got, instead of hanging. The hand-over is one byte through a
// pipe (write(2) is signal-safe) and the wait is a poll(2) loop on an atomic flag.
//
// A writer belongs to the process that started it: in a child made by fork the writer is
// absent until `start` runs there.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "machine/crash_report.h"

struct CrashWriteRequest {
    CrashContext context;
    char folder[1024] = {};
};

// What the writer did, as "[CRASH] ..." lines for the crashing thread to print. Lines are
// published one by one, so after a timeout the text still tells what was done.
struct CrashWriteOutcome {
    std::atomic<bool> done{false};
    std::atomic<bool> recordWritten{false};
    std::atomic<bool> reportWritten{false};
    std::atomic<size_t> length{0};
    char text[4096] = {};

    void reset();
    // Appends one formatted line (normal context only).
    void line(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

using CrashWriteWork = void (*)(const CrashWriteRequest& request, CrashWriteOutcome& outcome);

class CrashWriter {
public:
    // Starts the writer thread of this process (once per process; a second call in the same
    // process does nothing). False when the thread or its pipe cannot be made.
    bool start(CrashWriteWork work);
    // Whether this process has a writer. Signal-safe.
    bool available() const;
    // Whether the calling thread is the writer. Signal-safe.
    bool isWriterThread() const;
    // Hands the request over and waits up to timeoutMs for the work to finish; true when it
    // did. Signal-safe. One hand-over at a time (the crash handler lets one thread through).
    bool handOver(const CrashWriteRequest& request, CrashWriteOutcome& outcome, int timeoutMs);

private:
    static void* threadMain(void* self);

    CrashWriteWork m_work = nullptr;
    std::atomic<pid_t> m_pid{0};
    std::atomic<pid_t> m_threadId{0};
    int m_readFd = -1;
    int m_writeFd = -1;
    std::atomic<const CrashWriteRequest*> m_request{nullptr};
    std::atomic<CrashWriteOutcome*> m_outcome{nullptr};
};
