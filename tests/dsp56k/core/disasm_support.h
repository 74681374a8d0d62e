#pragma once

// Helpers shared by the disassembler tests: a56 load files and running a56.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "tests/support/a56_load_file.h"

namespace disasm_test {
// P words of an a56 load file ("P 0040 56F400" lines), by address.
using vq4k_test::loadFileWords;

// a56 from the PATH, empty when there is none
inline std::filesystem::path findA56() {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        if (dir.empty()) continue;
        const auto p = std::filesystem::path(dir) / "a56";
        std::error_code ec;
        if (std::filesystem::is_regular_file(p, ec)) return p;
    }
    return {};
}

// Assembles _source in _dir; returns a56's exit code and leaves out.lod and out.lst there.
inline int runA56(const std::filesystem::path& _a56, const std::filesystem::path& _dir, const std::string& _source) {
    {
        std::ofstream out(_dir / "in.asm");
        out << _source;
    }
    const std::string cmd = "cd '" + _dir.string() + "' && '" + _a56.string() + "' -o out.lod in.asm > out.lst 2>&1";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

inline std::string readFile(const std::filesystem::path& _path) {
    std::ifstream in(_path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
}  // namespace disasm_test
