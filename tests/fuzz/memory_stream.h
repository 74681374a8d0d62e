// A read-only stdio stream over a fuzz input (an empty input gives a stream at its end).
#pragma once

#include <cstdint>
#include <cstdio>

inline std::FILE* openInput(const uint8_t* data, size_t size) {
    static uint8_t empty = 0;
    std::FILE* f = fmemopen(size ? const_cast<uint8_t*>(data) : &empty, size ? size : 1, "rb");
    if (f && size == 0) std::fgetc(f);
    return f;
}
