// The crash handler, seen from outside: children made by fork crash in the ways the handler
// knows, and the parent reads their error stream, their end and the files they left.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/board/lcd_write_trace.h"
#include "machine/crash_handler.h"
#include "machine/forked_child.h"
#include "machine/lcd_text_model.h"
#include "machine/log_ring.h"
#include "support/child_process.h"
#include "machine/file_bytes.h"
#include "support/temp_dir.h"
#include "support/wait_for_condition.h"
#include "tests/machine/endless_recursion.h"
#include "support/build_kind.h"

#if defined(VQ4K_TEST_ASAN)
// AddressSanitizer keeps the fault signals for itself (its own report takes their place).
#define SKIP_WHEN_SANITIZED() GTEST_SKIP() << "AddressSanitizer handles the fault signals itself"
#else
#define SKIP_WHEN_SANITIZED() (void)0
#endif

namespace {

using vq4k_test::ChildEnd;
using vq4k_test::filesIn;
using vq4k_test::leAt;
using vq4k_test::runForked;
using vq4k_test::TempDir;
using vq4k_test::textAt;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void writeLcd(const char* line1, const char* line2) {
    LcdTextModel& lcd = lcdTextModel();
    lcd.command(0x01);
    lcd.command(0x0C);
    for (const char* p = line1; *p; ++p) lcd.data(static_cast<uint8_t>(*p));
    lcd.command(0xC0);
    for (const char* p = line2; *p; ++p) lcd.data(static_cast<uint8_t>(*p));
}

// Keeps the compiler from seeing that the pointer is null.
int* volatile g_nowhere = nullptr;

// The null dereference itself (not intercepted by the undefined-behaviour checks of a
// sanitizer build, so that it reaches the handler as a real fault).
__attribute__((noinline, no_sanitize("undefined"))) void storeThroughNull(int value) { *g_nowhere = value; }

using vq4k_test::recurse;

void hookSaysSo() {
    const char text[] = "[HOOK] stack-overflow hook ran\n";
    (void)!::write(2, text, sizeof text - 1);
}

std::atomic<int32_t> g_depth{3};
std::atomic<uint32_t> g_unsignedDepth{7};

TEST(CrashHandler, NullDereferenceLeavesARecordThatParsesFieldByField) {
    SKIP_WHEN_SANITIZED();
    TempDir dir;
    const std::string folder = dir.file("dumps/nested");  // made by the handler
    const ChildEnd end = runForked([&] {
        CrashHandler::install(folder);
        machineStatus().setStatusText("Null test");
        machineStatus().countInterrupt(24);
        writeLcd("CRASH TEST", "LINE TWO");
        for (uint8_t b : {0x38, 0x0C, 0x41}) noteCrashByte(b);
        // A line printed by the log ring reaches the record through the history sink.
        LogRing::instance().start();
        LogRing::instance().pushText(2, "drained before the crash");
        vq4k_test::waitForCondition([] { return crashLogLines().count() > 0; });
        storeThroughNull(1);
    });
    ASSERT_TRUE(end.signalled) << end.err;
    EXPECT_EQ(end.signal, SIGSEGV);
    EXPECT_TRUE(has(end.err, "[CRASH] Installing crash handlers, dump dir: " + folder)) << end.err;
    EXPECT_TRUE(std::regex_search(
        end.err, std::regex(R"(\[CRASH\] signal 11 \(SIGSEGV\) code 1 at rva [0-9A-F]+ fault address 0x0\n)")))
        << end.err;
    EXPECT_TRUE(has(end.err, "[CRASH] frame  0 ")) << end.err;
    EXPECT_TRUE(has(end.err, "[CRASH] Writing crash dump to " + folder + "\n")) << end.err;
    EXPECT_TRUE(has(end.err, "[CRASH] Created the dump folder " + folder + "\n")) << end.err;
    EXPECT_TRUE(has(end.err, "[CRASH] Crash dump written\n")) << end.err;

    const std::vector<std::string> names = filesIn(folder);
    ASSERT_EQ(names.size(), 2u) << end.err;
    EXPECT_TRUE(std::regex_match(names[0], std::regex("crash_[0-9]{8}_[0-9]{6}\\.bin"))) << names[0];
    EXPECT_EQ(names[1], names[0].substr(0, names[0].size() - 3) + "txt");
    EXPECT_TRUE(has(end.err, "[CRASH] State record written: " + folder + "/" + names[0])) << end.err;

    const std::vector<uint8_t> b = vq4k_test::readFile(folder + "/" + names[0]);
    ASSERT_EQ(b.size(), 31344u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), 8), std::string("VQ4KDMP\0", 8));
    EXPECT_EQ(leAt(b, 8, 4), 2u);
    const int64_t t = static_cast<int64_t>(leAt(b, 12, 8));
    EXPECT_LE(std::llabs(t - static_cast<int64_t>(std::time(nullptr))), 60);
    EXPECT_EQ(leAt(b, 20, 4), 31344u);
    EXPECT_EQ(leAt(b, 24 + 208, 8), 1u);   // interruptCount
    EXPECT_EQ(leAt(b, 24 + 216, 4), 24u);  // lastVector
    EXPECT_EQ(textAt(b, 168, 16), "Null test");
    EXPECT_EQ(leAt(b, 184, 8), 9u);  // the text's length
    EXPECT_EQ(textAt(b, 248, 17), "CRASH TEST      ");
    EXPECT_EQ(textAt(b, 265, 17), "LINE TWO        ");
    EXPECT_EQ(b[282], 1);            // display on
    EXPECT_EQ(leAt(b, 288, 4), 1u);  // cursor on line 2
    EXPECT_EQ(leAt(b, 292, 4), 8u);
    EXPECT_EQ(leAt(b, 360, 4), 3u);
    EXPECT_EQ(b[364], 0x38);
    EXPECT_EQ(b[365], 0x0C);
    EXPECT_EQ(b[366], 0x41);
    EXPECT_EQ(b[367], 0);
    ASSERT_GE(leAt(b, 620, 4), 1u);
    bool found = false;
    for (size_t i = 0; i < leAt(b, 620, 4); ++i) found |= textAt(b, 624 + 120 * i, 120) == "drained before the crash";
    EXPECT_TRUE(found);

    // The report names the end, the registers and the frames.
    const std::string report = vq4k_test::readText(folder + "/" + names[1]);
    EXPECT_TRUE(has(report, "end: signal 11 (SIGSEGV) code 1 (address not mapped)")) << report;
    EXPECT_TRUE(has(report, "fault address: 0x0000000000000000")) << report;
    EXPECT_TRUE(has(report, "\n  rip    0x")) << report;
    EXPECT_TRUE(has(report, "\nframes:\n  #0 ")) << report;
    EXPECT_TRUE(has(report, "stack at rsp (1024 bytes):")) << report;
    EXPECT_TRUE(has(report, "status text: \"Null test\"")) << report;
    EXPECT_TRUE(has(report, "memory map:\n")) << report;
}

TEST(CrashHandler, MachineStateReporterGoesIntoTheReport) {
    SKIP_WHEN_SANITIZED();
    TempDir dir;
    const ChildEnd end = runForked([&] {
        CrashHandler::install(dir.path());
        CrashHandler::setMachineStateReporter([] { return std::string("  mcu pc 0x001234\n  dsp pc 0x000abc\n"); });
        raise(SIGILL);
    });
    ASSERT_TRUE(end.signalled) << end.err;
    EXPECT_EQ(end.signal, SIGILL);
    EXPECT_TRUE(has(end.err, "[CRASH] signal 4 (SIGILL) code ")) << end.err;
    const std::vector<std::string> names = filesIn(dir.path());
    ASSERT_EQ(names.size(), 2u);
    const std::string report = vq4k_test::readText(dir.file(names[1]));
    EXPECT_TRUE(has(report, "machine state:\n  mcu pc 0x001234\n  dsp pc 0x000abc\n")) << report;
}

// A signal a process sent is no fault: the report and the console line name the sender's
// process and user, and give no fault address (where a fault's address would lie, the
// signal's information holds the sender's ids).
TEST(CrashHandler, ASignalSentByAProcessNamesTheSender) {
    SKIP_WHEN_SANITIZED();
    struct Case {
        const char* name;
        int signal;
        const char* code;  // as the report writes it
        bool byHelper;     // sent by another process (else the crashing one sends it itself)
        void (*send)(int signal);
    };
    const Case cases[] = {
        {"kill from another process", SIGBUS, "code 0 (sent by kill)", true, nullptr},
        {"sigqueue", SIGFPE, "code -1 (sent by sigqueue)", false,
         [](int sig) { ::sigqueue(::getpid(), sig, sigval{7}); }},
        {"raise", SIGILL, "code -6 (sent by tkill/raise)", false, [](int sig) { ::raise(sig); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const ChildEnd end = runForked([&] {
            CrashHandler::install(dir.path());
            if (!c.byHelper) {
                std::fprintf(stderr, "[TEST] sender %d\n", static_cast<int>(::getpid()));
                std::fflush(stderr);
                c.send(c.signal);
                return;
            }
            int go[2];
            if (::pipe(go) != 0) return;
            const pid_t target = ::getpid();
            const pid_t helper = ::fork();
            if (helper == 0) {
                char byte;
                if (::read(go[0], &byte, 1) == 1) ::kill(target, c.signal);
                ::_exit(0);
            }
            std::fprintf(stderr, "[TEST] sender %d\n", static_cast<int>(helper));
            std::fflush(stderr);
            (void)!::write(go[1], "x", 1);
            for (;;) ::pause();
        });
        ASSERT_TRUE(end.signalled) << end.err;
        EXPECT_EQ(end.signal, c.signal);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(end.err, m, std::regex(R"(\[TEST\] sender ([0-9]+)\n)"))) << end.err;
        const std::string sender = m[1].str(), user = std::to_string(::getuid());
        EXPECT_TRUE(
            std::regex_search(end.err, std::regex("\\[CRASH\\] signal " + std::to_string(c.signal) +
                                                  " \\([A-Z]+\\) code -?[0-9]+ at rva [0-9A-F]+ sent by process " +
                                                  sender + " user " + user + "\n")))
            << end.err;
        EXPECT_FALSE(has(end.err, "fault address")) << end.err;
        const std::vector<std::string> names = filesIn(dir.path());
        ASSERT_EQ(names.size(), 2u) << end.err;
        const std::string report = vq4k_test::readText(dir.file(names[1]));
        EXPECT_TRUE(has(report, ") " + std::string(c.code) + "\nsent by: process " + sender + ", user " + user + "\n"))
            << report;
        EXPECT_FALSE(has(report, "fault address")) << report;
    }
}

volatile int g_quotient = 0;
[[gnu::noinline]] int divide(int a, int b) {
    int q;
    // The division itself, whatever the optimiser thinks of dividing by zero.
    asm volatile("cltd\n\tidivl %2" : "=a"(q) : "a"(a), "r"(b) : "edx", "cc");
    return q;
}

TEST(CrashHandler, DivideByZeroEndsWithSigfpe) {
    SKIP_WHEN_SANITIZED();
    TempDir dir;
    const ChildEnd end = runForked([&] {
        CrashHandler::install(dir.path());
        volatile int zero = 0;
        g_quotient = divide(1, zero);
    });
    ASSERT_TRUE(end.signalled) << end.err;
    EXPECT_EQ(end.signal, SIGFPE);
    EXPECT_TRUE(has(end.err, "[CRASH] signal 8 (SIGFPE) code 1 at rva ")) << end.err;
    EXPECT_TRUE(has(end.err, "[CRASH] Crash dump written\n"));
    EXPECT_EQ(filesIn(dir.path()).size(), 2u);
}

// A folder that cannot be made: the handler says so and does not claim a dump.
TEST(CrashHandler, FolderThatCannotBeMadeIsReported) {
    SKIP_WHEN_SANITIZED();
    TempDir dir;
    vq4k_test::writeText(dir.file("plain"), "a file, not a folder");
    const std::string folder = dir.file("plain/dumps");
    const ChildEnd end = runForked([&] {
        CrashHandler::install(folder);
        storeThroughNull(1);
    });
    ASSERT_TRUE(end.signalled);
    EXPECT_TRUE(has(end.err, "[CRASH] Could not create the dump folder " + folder + ": ")) << end.err;
    EXPECT_TRUE(has(end.err, "[CRASH] No crash dump written\n")) << end.err;
    EXPECT_FALSE(has(end.err, "[CRASH] Crash dump written")) << end.err;
}

// A folder that exists but cannot be written into.
TEST(CrashHandler, UnwritableFolderIsReported) {
    SKIP_WHEN_SANITIZED();
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into any folder";
    TempDir dir;
    const std::string folder = dir.file("locked");
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const ChildEnd end = runForked([&] {
        CrashHandler::install(folder);
        storeThroughNull(1);
    });
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    EXPECT_TRUE(has(end.err, "[CRASH] State record not written: " + folder + "/crash_")) << end.err;
    EXPECT_TRUE(has(end.err, "[CRASH] No crash dump written\n")) << end.err;
    EXPECT_TRUE(filesIn(folder).empty());
}

// A crashing thread that holds a lock the record needs: the writer cannot finish, and the
// crashing thread goes on after the timeout instead of hanging. (The time-out the message
// names is the one it waited; the time taken is bounded only against a hang.)
TEST(CrashHandler, LockHeldByTheCrashingThreadDoesNotHang) {
    SKIP_WHEN_SANITIZED();
    TempDir dir;
    static std::mutex held;
    const auto started = std::chrono::steady_clock::now();
    const ChildEnd end = runForked([&] {
        CrashHandler::install(dir.path());
        CrashHandler::setWriterTimeoutMs(300);
        CrashRecordSources sources = CrashRecordSources::processWide();
        sources.status = [] {
            std::lock_guard<std::mutex> lock(held);
            return MachineStatusSnapshot{};
        };
        CrashHandler::setRecordSources(sources);
        held.lock();
        storeThroughNull(1);
    });
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(end.signalled);
    EXPECT_EQ(end.signal, SIGSEGV);
    EXPECT_LT(took, std::chrono::seconds(60));
    EXPECT_TRUE(has(end.err, "[CRASH] The crash writer did not finish within 300 ms\n")) << end.err;
    EXPECT_TRUE(has(end.err, "[CRASH] No crash dump written\n")) << end.err;
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

// Unbounded recursion on a guarded thread: the STACK OVERFLOW line, the frames, the hook,
// the exit status, and no files.
TEST(CrashHandler, StackOverflowOnAThreadIsReported) {
    SKIP_WHEN_SANITIZED();
    TempDir dir;
    const std::string folder = dir.file("dumps");
    const ChildEnd end = runForked([&] {
        CrashHandler::install(folder);
        CrashHandler::setJitCreateDepthSource(&g_depth);
        setStackOverflowHook(&hookSaysSo);
        std::thread t([] {
            CrashHandler::guardCurrentThread();
            recurse(0);
        });
        t.join();
    });
    ASSERT_TRUE(end.exited) << end.err;
    EXPECT_EQ(end.exitCode, CrashHandler::kStackOverflowExitCode);
    EXPECT_EQ(end.exitCode, 253);
    EXPECT_TRUE(std::regex_search(
        end.err, std::regex(R"(\[CRASH\] STACK OVERFLOW at rva [0-9A-F]+ thread [0-9]+ jit-create-depth 3\n)")))
        << end.err;
    EXPECT_TRUE(std::regex_search(end.err, std::regex(R"(\[CRASH\] frame  0 \S+\+[0-9A-F]+\n)"))) << end.err;
    EXPECT_TRUE(has(end.err, "[CRASH] frame 39 ")) << end.err;  // 40 frames of a deep stack
    EXPECT_FALSE(has(end.err, "[CRASH] frame 40 ")) << end.err;
    const size_t hook = end.err.find("[HOOK] stack-overflow hook ran\n");
    ASSERT_NE(hook, std::string::npos) << end.err;
    EXPECT_GT(hook, end.err.find("[CRASH] frame 39 "));
    EXPECT_FALSE(has(end.err, "Writing crash dump"));
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(CrashHandler, StackOverflowOnTheInstallingThreadIsReported) {
    SKIP_WHEN_SANITIZED();
    TempDir dir;
    const ChildEnd end = runForked([&] {
        // A small stack limit for this thread would need a new thread; the main thread's
        // limit is the process's, which recursion reaches quickly enough.
        CrashHandler::install(dir.path());
        CrashHandler::setJitCreateDepthSource(&g_unsignedDepth);
        recurse(0);
    });
    ASSERT_TRUE(end.exited) << end.err;
    EXPECT_EQ(end.exitCode, 253);
    EXPECT_TRUE(has(end.err, "[CRASH] STACK OVERFLOW at rva ")) << end.err;
    EXPECT_TRUE(has(end.err, " jit-create-depth 7\n")) << end.err;
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

[[noreturn]] void throwThrough() noexcept(false) { throw std::runtime_error("boom from the test"); }

TEST(CrashHandler, TerminateWritesTheFilesOnceAndAborts) {
    TempDir dir;
    const ChildEnd end = runForked([&] {
        CrashHandler::install(dir.path());
        std::thread t([] { throwThrough(); });
        t.join();
    });
    ASSERT_TRUE(end.signalled) << end.err;
    EXPECT_EQ(end.signal, SIGABRT);
    EXPECT_TRUE(has(end.err, "[CRASH] std::terminate - Writing crash dump to " + dir.path() + "\n")) << end.err;
    EXPECT_TRUE(has(end.err, "[CRASH] uncaught exception: boom from the test\n")) << end.err;
    EXPECT_TRUE(has(end.err, "[CRASH] Crash dump written\n")) << end.err;
    // The abort that follows prints its own signal line but writes nothing more.
    EXPECT_TRUE(has(end.err, "[CRASH] signal 6 (SIGABRT)")) << end.err;
    EXPECT_EQ(vq4k_test::countOf(end.err, "Writing crash dump"), 1u) << end.err;
    const std::vector<std::string> names = filesIn(dir.path());
    ASSERT_EQ(names.size(), 2u);
    const std::string report = vq4k_test::readText(dir.file(names[1]));
    EXPECT_TRUE(has(report, "end: std::terminate, uncaught exception: boom from the test")) << report;
}

bool ourHandlerOn(int sig) {
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    return (now.sa_flags & SA_SIGINFO) && now.sa_sigaction == &CrashHandler::onFatalSignal;
}

TEST(CrashHandler, InstallTwiceKeepsOneLayerAndTheLastFolder) {
    SKIP_WHEN_SANITIZED();
    const ChildEnd end = runForked([] {
        CrashHandler::install("first");
        CrashHandler::install("second");
        if (CrashHandler::folder() != "second") ::_exit(10);
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
            if (!ourHandlerOn(sig)) ::_exit(11);
        if (std::get_terminate() != &CrashHandler::onTerminate) ::_exit(12);
        CrashHandler::uninstall();
        // One uninstall gives back the actions from before the first install.
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
            struct sigaction now {};
            sigaction(sig, nullptr, &now);
            if (now.sa_handler != SIG_DFL) ::_exit(13);
        }
        if (std::get_terminate() == &CrashHandler::onTerminate) ::_exit(14);
        if (CrashHandler::isInstalled()) ::_exit(15);
        ::_exit(0);
    });
    ASSERT_TRUE(end.exited) << end.err;
    EXPECT_EQ(end.exitCode, 0) << end.err;
    EXPECT_EQ(vq4k_test::countOf(end.err, "[CRASH] Installing crash handlers, dump dir: "), 2u);
}

void otherHandler(int) {}
void otherTerminate() { std::abort(); }

TEST(CrashHandler, UninstallLeavesAHandlerInstalledAfterOurs) {
    SKIP_WHEN_SANITIZED();
    const ChildEnd end = runForked([] {
        CrashHandler::install(nullptr);
        if (CrashHandler::folder() != "dumps") ::_exit(10);
        struct sigaction mine {};
        mine.sa_handler = &otherHandler;
        sigaction(SIGSEGV, &mine, nullptr);
        std::set_terminate(&otherTerminate);
        CrashHandler::uninstall();
        struct sigaction now {};
        sigaction(SIGSEGV, nullptr, &now);
        if (now.sa_handler != &otherHandler) ::_exit(11);
        if (std::get_terminate() != &otherTerminate) ::_exit(12);
        sigaction(SIGBUS, nullptr, &now);  // ours was still in place there: given back
        if (now.sa_handler != SIG_DFL) ::_exit(13);
        ::_exit(0);
    });
    ASSERT_TRUE(end.exited) << end.err;
    EXPECT_EQ(end.exitCode, 0) << end.err;
}

// Inside a host process (the plug-in) the handler keeps its hands off the process.
TEST(CrashHandler, ProcessHandlersCanBeLeftToTheHost) {
    const ChildEnd end = runForked([] {
        stack_t before{};
        sigaltstack(nullptr, &before);
        CrashHandler::setProcessHandlersAllowed(false);
        CrashHandler::install("plugin-dumps");
        if (CrashHandler::isInstalled()) ::_exit(10);
        if (CrashHandler::folder() != "plugin-dumps") ::_exit(11);
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
            if (ourHandlerOn(sig)) ::_exit(12);
        if (std::get_terminate() == &CrashHandler::onTerminate) ::_exit(13);
        stack_t after{};
        sigaltstack(nullptr, &after);
        if (after.ss_sp != before.ss_sp || after.ss_flags != before.ss_flags) ::_exit(14);
        ::_exit(0);
    });
    ASSERT_TRUE(end.exited) << end.err;
    EXPECT_EQ(end.exitCode, 0) << end.err;
    EXPECT_TRUE(has(end.err, "[CRASH] Crash handlers left to the host process, dump dir: plugin-dumps\n")) << end.err;
}

// A crash on a second thread while the first one's files are being written waits for them.
// The record's status source holds the writing until the second crash has printed its line
// (the child's error stream is a file the source can read). The writer's time-out is set far
// beyond the time a loaded machine may take to run the second thread into its crash.
TEST(CrashHandler, SecondCrashWritesNoFilesOfItsOwn) {
    SKIP_WHEN_SANITIZED();
    TempDir dir;
    const ChildEnd end = runForked([&] {
        CrashHandler::install(dir.path());
        CrashHandler::setWriterTimeoutMs(60000);
        CrashRecordSources sources = CrashRecordSources::processWide();
        sources.status = [] {
            vq4k_test::waitForCondition([] {
                return vq4k_test::countOf(vq4k_test::readText("/proc/self/fd/2"), "[CRASH] signal 11 (SIGSEGV)") >= 2;
            });
            return MachineStatusSnapshot{};
        };
        CrashHandler::setRecordSources(sources);
        std::thread second([] { storeThroughNull(2); });
        storeThroughNull(1);
        second.join();
    });
    ASSERT_TRUE(end.signalled) << end.err;
    EXPECT_EQ(vq4k_test::countOf(end.err, "[CRASH] signal 11 (SIGSEGV)"), 2u) << end.err;
    EXPECT_EQ(vq4k_test::countOf(end.err, "Writing crash dump"), 1u) << end.err;
    EXPECT_TRUE(has(end.err, "[CRASH] Crash dump written\n")) << end.err;
    EXPECT_EQ(filesIn(dir.path()).size(), 2u);
}

TEST(CrashHandler, WriteMiniDumpWritesTheReportIntoTheFolder) {
    TempDir dir;
    const ChildEnd end = runForked([&] {
        CrashHandler::install(dir.path());
        ::_exit(CrashHandler::writeMiniDump(nullptr) ? 0 : 1);
    });
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.exitCode, 0);
    const std::vector<std::string> names = filesIn(dir.path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex("crash_[0-9]{8}_[0-9]{6}\\.txt"))) << names[0];
}

}  // namespace
