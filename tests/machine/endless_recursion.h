// A recursion that runs until the stack overflows, for the crash handler's stack-overflow
// tests.
#pragma once

namespace vq4k_test {

// Read on every call, so that the compiler cannot see the recursion never ends.
inline volatile bool g_forever = true;

[[gnu::noinline]] inline int recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    frame[511] = frame[0];
    if (!g_forever) return 0;
    return recurse(depth + 1) + frame[511];
}

}  // namespace vq4k_test
