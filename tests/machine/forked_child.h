// Runs a piece of a test in a child made by fork, with the child's error stream captured,
// for checks of what ends a process (crashes, signal handlers, exit codes).
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace vq4k_test {

struct ChildEnd {
    bool exited = false;  // ended through exit / _exit
    int exitCode = -1;
    bool signalled = false;  // ended by a signal
    int signal = 0;
    std::string err;  // everything the child wrote on its error stream
};

// Runs body in a child; a body that returns ends the child with exit code 0. The child keeps
// no core file.
inline ChildEnd runForked(const std::function<void()>& body) {
    ChildEnd end;
    char path[] = "/tmp/vq4k_child_err_XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return end;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fd, 2);
        rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        body();
        std::fflush(nullptr);
        ::_exit(0);
    }
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    if (pid > 0 && WIFEXITED(status)) {
        end.exited = true;
        end.exitCode = WEXITSTATUS(status);
    }
    if (pid > 0 && WIFSIGNALED(status)) {
        end.signalled = true;
        end.signal = WTERMSIG(status);
    }
    if (std::FILE* f = std::fopen(path, "rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) end.err.append(buf, n);
        std::fclose(f);
    }
    ::close(fd);
    ::unlink(path);
    return end;
}

}  // namespace vq4k_test
