#pragma once

#include <cstdint>

#include "dsp56k/core/decoder.h"

// An opcode written as binary digits; spaces and underscores are ignored.
constexpr uint32_t bin(const char* s) {
    uint32_t v = 0;
    for (; *s; ++s) {
        if (*s == '0' || *s == '1') v = (v << 1) | static_cast<uint32_t>(*s - '0');
    }
    return v;
}

// The decoder's opcode matcher, made once for the tests of a program.
inline const dsp56k::OpcodeMatcher g_matcher;
