// Steady-clock readings as plain integers, as the machine's records keep them.
#pragma once

#include <chrono>
#include <cstdint>

inline int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Steady-clock milliseconds (nanoseconds / 1,000,000).
inline int64_t nowMs() { return steadyNowNs() / 1000000; }
