// SHA-1 by the system's sha1sum, as an independent reference for our own digests.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace flash_tool_test {

inline std::string sha1sumOfFile(const std::string& path) {
    const std::string command = "sha1sum '" + path + "'";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return {};
    char buf[128] = {};
    const size_t n = std::fread(buf, 1, 40, p);
    ::pclose(p);
    return std::string(buf, n);
}

inline std::string sha1sumOf(const std::vector<uint8_t>& bytes) {
    vq4k_test::TempDir dir;
    const std::string path = dir.file("data.bin");
    vq4k_test::writeFile(path, bytes);
    return sha1sumOfFile(path);
}

}  // namespace flash_tool_test
