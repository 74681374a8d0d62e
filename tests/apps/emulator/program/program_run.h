// Runs the stand-alone program as a child process: in a given folder, under given
// environment assignments, with its standard output and error and its exit code kept.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_images_folder.h"

namespace vq4k_test {

struct ProgramResult {
    int exitCode = -1;
    std::string out;  // standard output
    std::string err;  // standard error
    bool has(const std::string& part) const { return out.find(part) != std::string::npos; }
    bool hasError(const std::string& part) const { return err.find(part) != std::string::npos; }
};

inline std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// `env` holds assignments for env(1) ("NAME=value" or "-u NAME"); VQ4K_HOME is unset unless
// given.
inline ProgramResult runProgram(const std::string& folder, const std::vector<std::string>& args,
                                const std::vector<std::string>& env = {}, const std::string& exe = VQ4K_EMULATOR_EXE) {
    TempDir capture;
    std::string cmd = "cd " + shellQuote(folder) + " && env -u VQ4K_HOME";
    for (const std::string& e : env) cmd += " " + shellQuote(e);
    cmd += " " + shellQuote(exe);
    for (const std::string& a : args) cmd += " " + shellQuote(a);
    cmd += " > " + shellQuote(capture.file("out")) + " 2> " + shellQuote(capture.file("err"));
    ProgramResult r;
    const int status = std::system(cmd.c_str());
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readText(capture.file("out"));
    r.err = readText(capture.file("err"));
    return r;
}

// Runs the program as runProgram does and sends it one SIGINT, as a terminal's Ctrl-C, once
// its standard output holds `text`: for a run that is to end when the program has shown
// something, not after a time (how far a loaded machine gets in a time is not known). Two
// minutes are the last guard; the program is interrupted then all the same.
inline ProgramResult runProgramUntil(const std::string& folder, const std::vector<std::string>& args,
                                     const std::string& text, const std::vector<std::string>& env = {},
                                     const std::string& exe = VQ4K_EMULATOR_EXE) {
    TempDir capture;
    const std::string out = capture.file("out"), err = capture.file("err");
    std::vector<std::string> argv{exe};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0) ::_exit(121);
        ::unsetenv("VQ4K_HOME");
        for (size_t i = 0; i < env.size(); ++i) {
            if (env[i] == "-u" && i + 1 < env.size()) {
                ::unsetenv(env[++i].c_str());
            } else if (env[i].rfind("-u ", 0) == 0) {
                ::unsetenv(env[i].substr(3).c_str());
            } else if (const size_t eq = env[i].find('='); eq != std::string::npos) {
                ::setenv(env[i].substr(0, eq).c_str(), env[i].substr(eq + 1).c_str(), 1);
            }
        }
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(122);
        std::vector<char*> list;
        for (std::string& a : argv) list.push_back(a.data());
        list.push_back(nullptr);
        ::execv(exe.c_str(), list.data());
        ::_exit(127);
    }
    ProgramResult r;
    if (pid < 0) return r;
    int status = 0;
    bool ended = false;
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!(ended = ::waitpid(pid, &status, WNOHANG) == pid) && readText(out).find(text) == std::string::npos &&
           std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!ended) {
        ::kill(pid, SIGINT);
        ::waitpid(pid, &status, 0);
    }
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readText(out);
    r.err = readText(err);
    return r;
}

using TestMachineFolder = TestImagesFolder;

// Puts a file (the program, mostly: a hundred megabytes with its debug information) at `to`:
// a hard link where the file system allows one, otherwise a copy. The running program sees
// the link's path as its own, so it looks for its machine folder beside the link.
inline void placeFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    std::filesystem::create_hard_link(from, to, ec);
    if (ec) std::filesystem::copy_file(from, to);
}

// Standard output of a shell command (with its standard error).
inline std::string commandOutput(const std::string& cmd) {
    std::string out;
    if (std::FILE* p = ::popen((cmd + " 2>&1").c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

}  // namespace vq4k_test
