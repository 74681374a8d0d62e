// Runs the stand-alone program as a child process: in a given folder, under given
// environment assignments, with its standard output and error and its exit code kept.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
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
