// Waits, polling every 5 ms, until a condition holds or a limit passes.
#pragma once

#include <chrono>
#include <thread>

namespace vq4k_test {

template <class Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace vq4k_test
