// The native-debugger break of DEBUG, TRAP and ILLEGAL: nothing happens without a tracer, and
// a tracer that hands SIGTRAP on to the process (as a system-call tracer does) does not end it.

#include <gtest/gtest.h>

#include <csignal>

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dsp56k/core/threads.h"

using namespace dsp56k;

TEST(DebugBreak, WithoutATracerNothingHappens) {
    if (isDebuggerPresent()) GTEST_SKIP() << "running under a debugger";
    debugBreakIfDebuggerPresent();  // an untraced process would end here if it raised
    SUCCEED();
}

TEST(DebugBreak, ATracerThatPassesTheSignalOnDoesNotEndTheProcess) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(2);
        raise(SIGSTOP);
        if (!isDebuggerPresent()) _exit(3);
        debugBreakIfDebuggerPresent();
        // the default action is back in place
        struct sigaction now {};
        sigaction(SIGTRAP, nullptr, &now);
        _exit(now.sa_handler == SIG_DFL ? 0 : 4);
    }
    int status = 0;
    bool sawTrap = false;
    while (waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (WIFSTOPPED(status)) {
            const int sig = WSTOPSIG(status);
            sawTrap = sawTrap || sig == SIGTRAP;
            // pass every signal on, as a tracer that does not swallow them
            ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(sig == SIGSTOP ? 0 : sig)));
        }
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "tracing is not permitted here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(sawTrap);
}
