/*
 * Moves the writing of crash files off the crashing thread onto a detached helper thread that
 * blocks on a pipe. The crashing side publishes the addresses of its request and outcome and then
 * writes one byte; the helper wakes, loads both, runs the work function and sets the flag the
 * other side polls. The process must have started its own helper first. Since only addresses are
 * passed, both objects must stay alive while the work runs, even after the wait has timed out.
 */
#include "machine/crash_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

void CrashWriteOutcome::reset() {
    done.store(false);
    recordWritten.store(false);
    reportWritten.store(false);
    length.store(0);
    text[0] = '\0';
}

void CrashWriteOutcome::line(const char* format, ...) {
    const size_t at = length.load(std::memory_order_relaxed);
    if (at >= sizeof text - 1) return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text + at, sizeof text - at, format, args);
    va_end(args);
    if (n <= 0) return;
    // vsnprintf returns the length the whole text would have had, so a cut line must be clamped:
    // at 4090 a 20-character line stores 5 characters, and 4110 becomes 4095.
    size_t end = at + static_cast<size_t>(n);
    if (end > sizeof text - 1) end = sizeof text - 1;
    // Stored after the characters, so a reader that acquires the length finds the text up to it
    // complete.
    length.store(end, std::memory_order_release);
}

bool CrashWriter::start(CrashWriteWork work) {
    const pid_t self = ::getpid();
    if (m_pid.load() == self) return true;
    // A writer inherited through fork is not ours: its pipe leads to the parent's thread.
    if (m_readFd >= 0) ::close(m_readFd);
    if (m_writeFd >= 0) ::close(m_writeFd);
    m_readFd = m_writeFd = -1;
    m_threadId.store(0);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    m_readFd = fds[0];
    m_writeFd = fds[1];
    // Set before the thread exists, so the thread reads it without a lock.
    m_work = work;

    // The writer takes no signals: they belong to the threads that run the machine.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_t thread;
    const int rc = pthread_create(&thread, nullptr, &CrashWriter::threadMain, this);
    // The new thread inherited the full mask when it was created; the caller gets its own mask
    // back, even if creation failed.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (rc != 0) {
        ::close(m_readFd);
        ::close(m_writeFd);
        m_readFd = m_writeFd = -1;
        return false;
    }
    pthread_detach(thread);
    // Stored last, because available() tests it: a failed start leaves this process without a
    // writer.
    m_pid.store(self);
    return true;
}

void* CrashWriter::threadMain(void* p) {
    auto* self = static_cast<CrashWriter*>(p);
    pthread_setname_np(pthread_self(), "vq4k-crash");
    self->m_threadId.store(static_cast<pid_t>(::syscall(SYS_gettid)));
    for (;;) {
        char byte;
        const ssize_t n = ::read(self->m_readFd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return nullptr;
        const CrashWriteRequest* request = self->m_request.load(std::memory_order_acquire);
        CrashWriteOutcome* outcome = self->m_outcome.load(std::memory_order_acquire);
        if (request && outcome) {
            self->m_work(*request, *outcome);
            outcome->done.store(true, std::memory_order_release);
        }
    }
}

bool CrashWriter::available() const { return m_pid.load() == ::getpid() && m_writeFd >= 0; }

bool CrashWriter::isWriterThread() const {
    return available() && m_threadId.load() == static_cast<pid_t>(::syscall(SYS_gettid));
}

bool CrashWriter::handOver(const CrashWriteRequest& request, CrashWriteOutcome& outcome, int timeoutMs) {
    // The writer cannot wait for itself, so a crash inside the work is refused at once.
    if (!available() || isWriterThread()) return false;
    // Clears a done flag left by an earlier hand-over, which would end the wait too early.
    outcome.reset();
    m_request.store(&request, std::memory_order_release);
    m_outcome.store(&outcome, std::memory_order_release);
    const char byte = 1;
    for (;;) {
        const ssize_t n = ::write(m_writeFd, &byte, 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (outcome.done.load(std::memory_order_acquire)) return true;
        ::poll(nullptr, 0, 10);
    }
    // Catches work that finished during the last 10 ms sleep.
    return outcome.done.load(std::memory_order_acquire);
}
