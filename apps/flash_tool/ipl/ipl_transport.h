// The update-mode client's view of the link to a unit: whole System Exclusive messages out
// and in, and a pause. The flash tool implements it over two MIDI ports; tests and an
// in-process bridge implement it without MIDI hardware.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vq4kipl {

// The outcome of every exchange: ok, or a fixed English text saying why not.
struct IplResult {
    bool ok = false;
    std::string error;

    static IplResult success() { return {true, {}}; }
    static IplResult failure(std::string text) { return {false, std::move(text)}; }
};

// The three version words of a unit in update mode (high byte major, low byte minor).
struct UnitVersions {
    uint16_t system = 0;
    uint16_t pcm = 0;
    uint16_t user = 0;
};

// Progress of an exchange: (done, total, phase). Returning false asks the exchange to stop.
using ProgressFn = std::function<bool(int done, int total, const std::string& phase)>;

struct Transport {
    virtual ~Transport() = default;
    // Hands one complete message (0xF0 ... 0xF7) to the output; false when it could not.
    virtual bool send(const std::vector<uint8_t>& message) = 0;
    // Waits up to timeoutMs for the next complete message that came in (oldest first) and
    // moves it into message; false when none came in time. 0 or less only looks.
    virtual bool receive(std::vector<uint8_t>& message, int timeoutMs) = 0;
    // Blocks the calling thread for ms milliseconds.
    virtual void pause(int ms) = 0;
};

}  // namespace vq4kipl
