// Test files built byte by byte from a documented layout, independent of the writers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

template <typename Self>
struct LeBytes {
    std::vector<uint8_t> bytes;
    // v in n little-endian bytes (bytes past the eighth are zero).
    Self& le(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes.push_back(i < 8 ? static_cast<uint8_t>(v >> (8 * i)) : 0);
        return static_cast<Self&>(*this);
    }
    Self& raw(std::initializer_list<uint8_t> b) {
        bytes.insert(bytes.end(), b);
        return static_cast<Self&>(*this);
    }
};
