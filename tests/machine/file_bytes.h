// Reading back files the machine writes: little-endian fields and texts at documented
// offsets, and the names of the files in a folder.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vq4k_test {

// The little-endian value of `size` bytes at `offset`.
inline uint64_t leAt(const std::vector<uint8_t>& b, size_t offset, size_t size) {
    uint64_t v = 0;
    for (size_t i = size; i-- > 0;) v = (v << 8) | b[offset + i];
    return v;
}

// The NUL-terminated text of at most `max` bytes at `offset`.
inline std::string textAt(const std::vector<uint8_t>& b, size_t offset, size_t max) {
    std::string s;
    for (size_t i = 0; i < max && b[offset + i] != 0; ++i) s.push_back(static_cast<char>(b[offset + i]));
    return s;
}

// The names of the entries of a folder, sorted; empty when it cannot be read.
inline std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vq4k_test
