// Waits, polling every 5 ms, until a condition holds or a limit passes. The limit is a last
// guard only, a minute by default: on a loaded machine a step takes many times its usual time.
#pragma once

#include <chrono>
#include <thread>

namespace vq4k_test {

template <class Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace vq4k_test
