/*
 * Reports fatal signals and uncaught exceptions on standard error and leaves a state record and a
 * text report in the dump folder. install prepares the module map, the unwinder and a writer
 * thread before it sets the handlers, since a signal handler may not allocate or lock. On a crash
 * the handler prints the frames, hands a request to that writer, waits a limited time and then
 * passes the signal to the previous action. A stack overflow takes a shorter path that prints,
 * calls a hook and exits without files. Each thread that wants overflow handling has to call
 * guardCurrentThread itself.
 */
#include "machine/crash_handler.h"

#include <execinfo.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>

#include "core/board/file_replace.h"
#include "core/board/lcd_write_trace.h"
#include "machine/crash_writer.h"
#include "machine/log_ring.h"
#include "machine/module_map.h"
#include "machine/signal_safe_text.h"

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr int kStderr = 2;
constexpr unsigned kOverflowFrames = 40;
constexpr unsigned kCrashFrames = 48;

// Stack bounds of the guarded threads, looked up by kernel thread id inside the handler.
struct ThreadGuard {
    // 0 marks a free entry. The table is fixed and atomic so that the handler can search it
    // without a lock.
    std::atomic<pid_t> tid{0};
    std::atomic<uintptr_t> low{0};
    std::atomic<uintptr_t> high{0};
};
constexpr size_t kMaxGuards = 64;
ThreadGuard g_guards[kMaxGuards];

pid_t currentTid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// The handler cannot take the mutex, so what it needs from here is either atomic or a plain
// buffer. The reporter and the sources are std::function-based or copied under the mutex, and are
// used in normal context.
struct State {
    std::mutex mutex;  // normal-context changes
    // A character array, because the handler prints it and copies it without allocating.
    char folder[1024] = "dumps";
    bool allowed = true;
    bool installed = false;
    struct sigaction previous[kSignalCount] = {};
    std::terminate_handler previousTerminate = nullptr;
    bool terminateInstalled = false;
    // Claimed by the first crash before its files are written, so it stays true even if the
    // writing fails.
    std::atomic<bool> dumpWritten{false};
    std::atomic<bool> writing{false};
    std::atomic<int> writerTimeoutMs{CrashHandler::kWriterTimeoutMs};
    std::atomic<void (*)()> overflowHook{nullptr};
    std::atomic<const std::atomic<int32_t>*> jitDepth{nullptr};
    std::atomic<const std::atomic<uint32_t>*> jitDepthUnsigned{nullptr};
    std::function<std::string()> reporter;
    CrashRecordSources sources = CrashRecordSources::processWide();
    CrashWriter writer;
    // The request and the outcome live here and not on the crashing thread's stack, because after
    // a timeout the writer thread may still be using them.
    CrashWriteRequest request;
    CrashWriteOutcome outcome;

    // The destructor body runs before the members are destroyed, so uninstall still finds the
    // mutex and the saved actions.
    ~State() { CrashHandler::uninstall(); }
};

// The first call builds the object. install makes that call before it sets the handlers, so the
// construction does not fall inside a signal handler.
State& state() {
    static State s;
    return s;
}

// Returns kSignalCount for a signal that is not in the table; callers must check for it before
// they index with the result.
size_t signalIndex(int sig) {
    for (size_t i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == sig) return i;
    return kSignalCount;
}

// The alternate signal stack this thread got from guardCurrentThread, released when the
// thread ends.
struct AltStack {
    void* memory = nullptr;
    size_t size = 0;
    pid_t tid = 0;
    // Frees the thread's guard entry even when no stack was mapped, since kernel thread ids are
    // reused and a new thread could otherwise match old bounds.
    ~AltStack() {
        for (auto& g : g_guards) {
            pid_t mine = tid;
            if (tid != 0 && g.tid.compare_exchange_strong(mine, 0)) break;
        }
        // Null when guardCurrentThread kept a stack that the thread already had; that one belongs
        // to someone else.
        if (!memory) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        // The kernel must drop the stack before it is unmapped, or a later signal on this thread
        // would be delivered onto memory that is gone.
        sigaltstack(&off, nullptr);
        ::munmap(memory, size);
    }
};
thread_local AltStack t_altStack;

// Updates the thread's existing entry if there is one, so that repeated calls do not use up the
// table; otherwise it claims a free one. With all 64 entries taken the thread is left out, and the
// stack pointer test in looksLikeStackOverflow is what remains for it.
void noteGuard(pid_t tid, uintptr_t low, uintptr_t high) {
    ThreadGuard* slot = nullptr;
    for (auto& g : g_guards)
        if (g.tid.load() == tid) slot = &g;
    for (size_t i = 0; !slot && i < kMaxGuards; ++i) {
        pid_t empty = 0;
        if (g_guards[i].tid.load() == 0) {
            g_guards[i].low.store(0);
            if (g_guards[i].tid.compare_exchange_strong(empty, tid)) slot = &g_guards[i];
        }
    }
    if (!slot) return;
    slot->low.store(low);
    slot->high.store(high);
}

bool looksLikeStackOverflow(const siginfo_t* info, const void* ucontext) {
    // A positive si_code means that the kernel raised the fault. A signal sent with kill carries
    // no fault address, so it cannot be judged here.
    if (!info || (info->si_signo != SIGSEGV && info->si_signo != SIGBUS) || info->si_code <= 0) return false;
    const uintptr_t addr = reinterpret_cast<uintptr_t>(info->si_addr);
    constexpr uintptr_t kNear = 65536;
    const pid_t tid = currentTid();
    for (const auto& g : g_guards) {
        if (g.tid.load() != tid) continue;
        // With low at 0x7f0000010000, fault addresses from 0x7f0000000000 up to 0x7f0000010fff
        // count as overflow: 64 KiB below the stack and its first page.
        const uintptr_t low = g.low.load();
        // The guard area below the lowest stack address (and its first page).
        if (low != 0 && addr + kNear >= low && addr < low + 4096) return true;
    }
    CrashContext c;
    captureCrashRegisters(c, ucontext);
    if (!c.hasRegisters) return false;
    // Second test, for threads without an entry or faults outside the noted range: the address
    // must lie within 64 KiB of the stack pointer on either side.
    const uintptr_t sp = c.registers[kCrashRegRsp];
    return addr + kNear >= sp && addr < sp + kNear;
}

// "[CRASH] frame %2u ..." for one return address: module + offset, or its offset from the
// program when it lies in the program and `programRva` is set.
void printFrame(unsigned i, uintptr_t address, bool programRva) {
    SignalSafeLine l;
    l.text("[CRASH] frame ").udec(i, 2).ch(' ');
    const ModuleRange* m = moduleMap().find(address);
    if (!m) {
        l.text("rva ").hex(address - moduleMap().mainBase()).text(" (no module)\n");
    } else if (programRva && m == moduleMap().at(0)) {
        // Entry 0 of the module map is treated as the program itself, so its frames are printed
        // without a module name.
        l.text("rva ").hex(address - m->base).ch('\n');
    } else {
        l.text(m->name).ch('+').hex(address - m->base).ch('\n');
    }
    l.writeTo(kStderr);
}

void printText(const char* text) { writeAllSignalSafe(kStderr, text, boundedLength(text, 1 << 16)); }

// Gives the signal back to the action that was in place before install.
void endWithPreviousAction(int sig, const siginfo_t* info) {
    const size_t i = signalIndex(sig);
    if (i < kSignalCount) sigaction(sig, &state().previous[i], nullptr);
    // A fault happens again when the handler returns; a signal that was sent is sent again
    // (it stays blocked until the handler returns).
    if (!info || info->si_code <= 0 || sig == SIGABRT) raise(sig);
}

// Waits (bounded) for another thread's file writing to end.
void waitForWriting() {
    for (int waited = 0; state().writing.load() && waited < state().writerTimeoutMs.load() + 2000; waited += 10)
        ::poll(nullptr, 0, 10);
}

std::string errnoText(int e) {
    char buf[128];
    // The GNU strerror_r may return a fixed string and leave the buffer untouched, so the returned
    // pointer is the one to use.
    return std::string(strerror_r(e, buf, sizeof buf));
}

bool writeReportFile(const std::string& path, const CrashContext* context, std::time_t now) {
    CrashReportInputs in;
    in.context = context;
    in.time = now;
    std::function<std::string()> reporter;
    CrashRecordSources sources;
    {
        // The callbacks are copied under the lock and called after it is released. The mutex is
        // not recursive, so a callback that used one of the CrashHandler setters would otherwise
        // block on it.
        std::lock_guard<std::mutex> lock(state().mutex);
        reporter = state().reporter;
        sources = state().sources;
    }
    if (sources.statusText) in.statusText = sources.statusText();
    if (reporter) in.machineState = reporter();
    const std::string text = formatCrashReport(in);
    return mcu::writeFileReplacing(path, text.data(), text.size());
}

// The crash writer's work: the folder, the state record and the report.
void writeCrashFiles(const CrashWriteRequest& request, CrashWriteOutcome& out) {
    const std::string folder = request.folder;
    // An empty folder name skips the check and the creation.
    if (!folder.empty()) {
        std::error_code ec;
        const bool existed = std::filesystem::is_directory(folder, ec);
        if (!existed) {
            std::filesystem::create_directories(folder, ec);
            if (ec || !std::filesystem::is_directory(folder)) {
                out.line("[CRASH] Could not create the dump folder %s: %s\n", folder.c_str(),
                         ec ? ec.message().c_str() : "not a folder");
                // Without a folder neither file is tried, and both written flags stay false.
                return;
            }
            out.line("[CRASH] Created the dump folder %s\n", folder.c_str());
        }
    }
    // One time serves both file names and both contents, so the record and the report of a crash
    // can be matched.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localTime(now, local);
    CrashRecordSources sources;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        sources = state().sources;
    }
    const std::string record = crashFileName(folder, "crash", "bin", local);
    if (writeCrashRecordFile(record, static_cast<int64_t>(now), sources)) {
        // Set as soon as this file is done, so that writeAndReport can count it even if the report
        // then runs past the time limit.
        out.recordWritten.store(true);
        out.line("[CRASH] State record written: %s\n", record.c_str());
    } else {
        out.line("[CRASH] State record not written: %s: %s\n", record.c_str(), errnoText(errno).c_str());
    }
    const std::string report = crashFileName(folder, "crash", "txt", local);
    if (writeReportFile(report, &request.context, now)) {
        out.reportWritten.store(true);
        out.line("[CRASH] Crash report written: %s\n", report.c_str());
    } else {
        out.line("[CRASH] Crash report not written: %s: %s\n", report.c_str(), errnoText(errno).c_str());
    }
}

// Writes the files through the crash writer (or on this thread when the process has none
// and this is a normal context) and prints what happened.
void writeAndReport(const CrashContext& context, bool signalContext) {
    State& s = state();
    s.writing.store(true);
    std::memcpy(&s.request.context, &context, sizeof context);
    // Copied without the mutex: this can run in a signal handler, where the interrupted thread
    // might be the one holding it. The terminator is forced below in case the copy was cut.
    std::memcpy(s.request.folder, s.folder, sizeof s.request.folder);
    s.request.folder[sizeof s.request.folder - 1] = '\0';
    bool finished = false;
    // If the writer thread itself crashed, handing the work to it would mean waiting for a thread
    // that is stuck in this handler.
    if (s.writer.available() && !s.writer.isWriterThread()) {
        finished = s.writer.handOver(s.request, s.outcome, s.writerTimeoutMs.load());
    } else if (!signalContext) {
        // Reached with no usable writer but in normal context, as from onTerminate, where
        // allocating and locking are allowed.
        s.outcome.reset();
        writeCrashFiles(s.request, s.outcome);
        finished = true;
    } else {
        s.outcome.reset();
        printText("[CRASH] No crash writer in this process: the files cannot be written from a signal handler\n");
    }
    // After a timeout the writer may still be adding lines, so only the text up to the length
    // loaded here is printed.
    writeAllSignalSafe(kStderr, s.outcome.text, s.outcome.length.load(std::memory_order_acquire));
    if (!finished && s.writer.available()) {
        SignalSafeLine l;
        l.text("[CRASH] The crash writer did not finish within ").dec(s.writerTimeoutMs.load()).text(" ms\n");
        l.writeTo(kStderr);
    }
    if (s.outcome.recordWritten.load() || s.outcome.reportWritten.load())
        printText("[CRASH] Crash dump written\n");
    else
        printText("[CRASH] No crash dump written\n");
    s.writing.store(false);
}

// Takes at most kMaxFrames addresses, whatever the caller asks for, and leaves a count of 0 when
// backtrace finds nothing.
void captureFrames(CrashContext& c, unsigned max) {
    void* frames[CrashContext::kMaxFrames];
    if (max > CrashContext::kMaxFrames) max = CrashContext::kMaxFrames;
    const int n = backtrace(frames, static_cast<int>(max));
    c.frameCount = n > 0 ? static_cast<size_t>(n) : 0;
    for (size_t i = 0; i < c.frameCount; ++i) c.frames[i] = reinterpret_cast<uintptr_t>(frames[i]);
}

}  // namespace

// May be called again: the folder is replaced and the calling thread is guarded, but the handlers
// are set only the first time or after uninstall. A null folder means "dumps", and a name over
// 1023 characters is cut.
void CrashHandler::install(const char* folder) {
    State& s = state();
    bool first = false;
    bool allowed = true;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        std::snprintf(s.folder, sizeof s.folder, "%s", folder ? folder : "dumps");
        allowed = s.allowed;
        first = !s.installed;
        if (allowed) s.installed = true;
    }
    // Done even when the host keeps its own handlers, so the recent log lines are collected for
    // reports in that case too.
    LogRing::instance().setHistorySink(&noteCrashLogLine);
    if (!allowed) {
        std::fprintf(stderr, "[CRASH] Crash handlers left to the host process, dump dir: %s\n", s.folder);
        return;
    }
    std::fprintf(stderr, "[CRASH] Installing crash handlers, dump dir: %s\n", s.folder);
    if (first) {
        // The map is filled now because printFrame looks addresses up in it from inside the
        // handler.
        moduleMap().refresh();
        // The first backtrace loads the unwinder; done here, it is not done in a handler.
        void* warm[4];
        backtrace(warm, 4);
        if (!s.writer.start(&writeCrashFiles))
            std::fprintf(stderr, "[CRASH] No crash writer thread: crashes will not leave files\n");
        struct sigaction sa {};
        sa.sa_sigaction = &CrashHandler::onFatalSignal;
        // SA_ONSTACK moves the handler to the alternate stack; on an overflowed stack there would
        // be no room to run it. SA_SIGINFO supplies the fault address and the registers.
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        // Set after the preparation above, so that a crash from here on finds the module map, the
        // unwinder and the writer ready. The old actions are kept for endWithPreviousAction and
        // uninstall.
        for (size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &sa, &s.previous[i]);
        s.previousTerminate = std::set_terminate(&CrashHandler::onTerminate);
        s.terminateInstalled = true;
    } else if (!s.writer.available()) {
        // A child made by fork: its own writer.
        s.writer.start(&writeCrashFiles);
    }
    guardCurrentThread();
}

// Takes back only what is still ours. If a host has set its own handler for a signal since
// install, that handler stays. The writer thread is not stopped here.
void CrashHandler::uninstall() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.installed) return;
    for (size_t i = 0; i < kSignalCount; ++i) {
        struct sigaction current {};
        if (sigaction(kSignals[i], nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == &CrashHandler::onFatalSignal)
            sigaction(kSignals[i], &s.previous[i], nullptr);
    }
    if (s.terminateInstalled && std::get_terminate() == &CrashHandler::onTerminate)
        std::set_terminate(s.previousTerminate);
    s.terminateInstalled = false;
    s.installed = false;
}

bool CrashHandler::isInstalled() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().installed;
}

// Read by the next install; handlers that are already in place stay until uninstall.
void CrashHandler::setProcessHandlersAllowed(bool allowed) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().allowed = allowed;
}

bool CrashHandler::processHandlersAllowed() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().allowed;
}

std::string CrashHandler::folder() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().folder;
}

bool CrashHandler::guardCurrentThread() {
    AltStack& mine = t_altStack;
    const pid_t tid = currentTid();
    // Noted before anything can fail, so that the thread's end releases the guard entry even when
    // no stack could be mapped.
    mine.tid = tid;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
            const auto low = reinterpret_cast<uintptr_t>(addr);
            noteGuard(tid, low, low + size);
        }
        pthread_attr_destroy(&attr);
    }
    stack_t current{};
    // An alternate stack that is large enough is kept, whoever made it. This also makes a second
    // call on the same thread return here without mapping another one.
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
        current.ss_size >= kStackGuaranteeBytes)
        return true;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t total = kStackGuaranteeBytes + page;
    void* memory = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return false;
    ::mprotect(memory, page, PROT_NONE);  // a guard page below the alternate stack
    stack_t ss{};
    // The usable part starts one page above the mapping. Stacks grow downwards, so a handler that
    // overruns it hits the protected page and not a neighbouring mapping.
    ss.ss_sp = static_cast<char*>(memory) + page;
    ss.ss_size = kStackGuaranteeBytes;
    if (sigaltstack(&ss, nullptr) != 0) {
        ::munmap(memory, total);
        return false;
    }
    // The whole mapping with its guard page is remembered, because that is the range munmap has to
    // release.
    mine.memory = memory;
    mine.size = total;
    return true;
}

// Writes only the text report, on the calling thread, and leaves dumpWritten alone, so a later
// crash still writes its own files. It allocates and locks, so it is not for signal handlers.
// Without a context it records the caller's own frames.
bool CrashHandler::writeMiniDump(const CrashContext* context) {
    CrashContext here;
    if (!context) {
        here.kind = CrashContext::Kind::Terminate;
        here.thread = currentTid();
        captureFrames(here, kCrashFrames);
        context = &here;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localTime(now, local);
    return writeReportFile(crashFileName(folder(), "crash", "txt", local), context, now);
}

void CrashHandler::setMachineStateReporter(std::function<std::string()> reporter) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().reporter = std::move(reporter);
}

void CrashHandler::setRecordSources(CrashRecordSources sources) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().sources = std::move(sources);
}

// The other source is cleared first, so that a depth of the earlier kind is no longer used. The
// handler reads through the pointer at crash time, so the counter must outlive its use here.
void CrashHandler::setJitCreateDepthSource(const std::atomic<int32_t>* depth) {
    state().jitDepthUnsigned.store(nullptr);
    state().jitDepth.store(depth);
}

void CrashHandler::setJitCreateDepthSource(const std::atomic<uint32_t>* depth) {
    state().jitDepth.store(nullptr);
    state().jitDepthUnsigned.store(depth);
}

void CrashHandler::setStackOverflowHook(void (*hook)()) { state().overflowHook.store(hook); }

void setStackOverflowHook(void (*hook)()) { CrashHandler::setStackOverflowHook(hook); }

// Zero and negative values become 1 ms.
void CrashHandler::setWriterTimeoutMs(int ms) { state().writerTimeoutMs.store(ms > 0 ? ms : 1); }

// True from the moment the first crash claims the dump, so it is no proof that a file exists.
bool CrashHandler::dumpWritten() { return state().dumpWritten.load(); }

void CrashHandler::onStackOverflow(const siginfo_t*, const void* ucontext) {
    State& s = state();
    CrashContext c;
    captureCrashRegisters(c, ucontext);
    const uintptr_t ip = c.hasRegisters ? c.registers[kCrashRegRip] : 0;
    // Stays 0 when no source has been set.
    int32_t depth = 0;
    if (const std::atomic<int32_t>* d = s.jitDepth.load()) depth = d->load(std::memory_order_relaxed);
    if (const std::atomic<uint32_t>* d = s.jitDepthUnsigned.load())
        depth = static_cast<int32_t>(d->load(std::memory_order_relaxed));
    SignalSafeLine l;
    l.text("[CRASH] STACK OVERFLOW at rva ")
        .hex(ip - moduleMap().mainBase())
        .text(" thread ")
        .udec(static_cast<uint64_t>(currentTid()))
        .text(" jit-create-depth ")
        .dec(depth)
        .ch('\n');
    // Printed before the frames are captured, so the main facts are out even if walking the
    // damaged stack fails.
    l.writeTo(kStderr);
    captureFrames(c, kOverflowFrames);
    for (size_t i = 0; i < c.frameCount; ++i) printFrame(static_cast<unsigned>(i), c.frames[i], false);
    // Runs inside the signal handler on the alternate stack, so the hook must keep to calls
    // allowed there. The process ends right after it, without exit handlers or static destructors.
    if (void (*hook)() = s.overflowHook.load()) hook();
    ::_exit(kStackOverflowExitCode);
}

void CrashHandler::onFatalSignal(int sig, siginfo_t* info, void* ucontext) {
    const int savedErrno = errno;
    // Tested first, because the overflow path ends the process and does not return here.
    if (looksLikeStackOverflow(info, ucontext)) onStackOverflow(info, ucontext);
    State& s = state();
    CrashContext c;
    c.kind = CrashContext::Kind::Signal;
    captureCrashSignal(c, sig, info);
    c.thread = currentTid();
    captureCrashRegisters(c, ucontext);
    {
        SignalSafeLine l;
        l.text("[CRASH] signal ").dec(sig).text(" (").text(signalName(sig)).text(") code ").dec(c.code);
        l.text(" at rva ").hex((c.hasRegisters ? c.registers[kCrashRegRip] : 0) - moduleMap().mainBase());
        // A signal sent by a process has a sender and no fault address; a positive code has a
        // fault address. Other codes get neither.
        if (c.sentByProcess)
            l.text(" sent by process ").dec(c.senderPid).text(" user ").udec(c.senderUid).ch('\n');
        else if (c.code > 0)
            l.text(" fault address 0x").hex(c.faultAddress).ch('\n');
        else
            l.ch('\n');
        l.writeTo(kStderr);
    }
    captureFrames(c, kCrashFrames);
    for (size_t i = 0; i < c.frameCount; ++i) printFrame(static_cast<unsigned>(i), c.frames[i], true);

    // The exchange lets exactly one crash write the files, even when two threads fault at the same
    // moment.
    if (s.dumpWritten.exchange(true)) {
        waitForWriting();  // the first crash's files are being written: let them finish
    } else {
        SignalSafeLine l;
        l.text("[CRASH] Writing crash dump to ").text(s.folder).ch('\n');
        l.writeTo(kStderr);
        writeAndReport(c, true);
    }
    // Restored because the interrupted code may go on, for instance when the signal was sent and
    // the previous action ignores it.
    errno = savedErrno;
    endWithPreviousAction(sig, info);
}

void CrashHandler::onTerminate() {
    State& s = state();
    // A dump has already been claimed, by a signal or by another terminate, so only the abort is
    // left to do.
    if (s.dumpWritten.exchange(true)) std::abort();
    std::fprintf(stderr, "[CRASH] std::terminate - Writing crash dump to %s\n", s.folder);
    CrashContext c;
    c.kind = CrashContext::Kind::Terminate;
    c.thread = currentTid();
    // Null when std::terminate was called with no exception in flight; the message then stays as
    // the context was built.
    if (std::exception_ptr e = std::current_exception()) {
        try {
            // Throwing it again is the way to reach what() from an exception_ptr. Both catches
            // keep the exception from leaving this handler.
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            std::snprintf(c.what, sizeof c.what, "%s", x.what());
        } catch (...) {
            std::snprintf(c.what, sizeof c.what, "%s", "(not a std::exception)");
        }
        std::fprintf(stderr, "[CRASH] uncaught exception: %s\n", c.what);
    }
    std::fflush(stderr);
    captureFrames(c, kCrashFrames);
    writeAndReport(c, false);
    // abort raises SIGABRT, which enters onFatalSignal while its handler is installed. dumpWritten
    // is already true by then, so the frames are printed but no second pair of files is written.
    std::abort();
}

void noteCrashByte(uint8_t byte) { mcu::recordRecentByte(byte); }
