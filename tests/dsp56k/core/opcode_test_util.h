#pragma once

#include <cstdint>

// An opcode written as binary digits; spaces and underscores are ignored.
constexpr uint32_t bin(const char* s) {
    uint32_t v = 0;
    for (; *s; ++s) {
        if (*s == '0' || *s == '1') v = (v << 1) | static_cast<uint32_t>(*s - '0');
    }
    return v;
}
