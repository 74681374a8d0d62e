#pragma once

// Numbers the random and fuzz runs take from the environment, so that a run by hand may be
// longer than CI's.

#include <cstdint>
#include <cstdlib>

namespace dsp56k::test {

// The environment variable `name` as a number, or `fallback` where it is unset or empty.
inline uint64_t envNumber(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 0) : fallback;
}

// The seeds a random run takes: VQ4K_JITSEEDS, or the test's own count.
inline uint64_t seedCount(uint64_t fallback) { return envNumber("VQ4K_JITSEEDS", fallback); }

}  // namespace dsp56k::test
