// A transport to a FakeUnit in simulated time: sending takes the message's time on a MIDI
// cable (31,250 baud), the unit's answers arrive after their own cable time, waits and
// pauses advance the clock instead of sleeping. A fate per answer drops it or delays it,
// so that answers can be lost or come after the wait for them has ended.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "apps/flash_tool/ipl/ipl_transport.h"
#include "tests/apps/flash_tool/fake_unit.h"

namespace flash_tool_test {

struct Fate {
    bool drop = false;
    double extraDelayMs = 0;
};

class SimulatedLink : public vq4kipl::Transport {
public:
    explicit SimulatedLink(FakeUnit& unit) : m_unit(unit) {}

    bool send(const std::vector<uint8_t>& message) override;
    bool receive(std::vector<uint8_t>& message, int timeoutMs) override;
    void pause(int ms) override { m_now += ms; }

    static double cableMs(size_t bytes) { return static_cast<double>(bytes) * 10.0 / 31.25; }

    double nowMs() const { return m_now; }
    size_t inFlight() const { return m_arrivals.size(); }
    // A message from the unit that arrives at the given time.
    void inject(Bytes message, double atMs);

    // Decides the fate of the n-th answer of the unit (counted from 0 over the whole run).
    std::function<Fate(size_t n, const Bytes& answer)> fate;
    // Makes send fail (nothing reaches the unit) when it returns true.
    std::function<bool(const Bytes& message)> failSend;
    std::vector<Bytes> sent;

private:
    struct Arrival {
        double at;
        Bytes message;
    };
    FakeUnit& m_unit;
    double m_now = 0;
    size_t m_answers = 0;
    std::vector<Arrival> m_arrivals;  // in order of arrival
};

}  // namespace flash_tool_test
