// Waits for what a test checks instead of for a time: polls a condition every few
// milliseconds until it holds. The limit is a last guard only, so it is generous: on a loaded
// machine a step can take many times as long as it does alone.
#pragma once

#include <chrono>
#include <thread>

namespace vq4k_test {

// Whether `done` held before `limit` passed.
template <class Done>
bool waitForCondition(Done done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace vq4k_test
