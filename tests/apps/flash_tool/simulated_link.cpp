/*
 * Plays a cable and a unit on a simulated clock: send() runs the unit at once and files its
 * answers by arrival time, and receive() moves the clock on to the earliest one or to its
 * deadline.
 */
#include "tests/apps/flash_tool/simulated_link.h"

#include <algorithm>

namespace flash_tool_test {

namespace {

constexpr double kUnitResponseMs = 2.0;

}  // namespace

void SimulatedLink::inject(Bytes message, double atMs) {
    // upper_bound places a message after those with the same time, so ties keep their order.
    const auto pos = std::upper_bound(m_arrivals.begin(), m_arrivals.end(), atMs,
                                      [](double t, const Arrival& a) { return t < a.at; });
    m_arrivals.insert(pos, Arrival{atMs, std::move(message)});
}

bool SimulatedLink::send(const std::vector<uint8_t>& message) {
    if (failSend && failSend(message)) return false;
    sent.push_back(message);
    m_now += cableMs(message.size());
    double t = m_now + kUnitResponseMs;
    for (Bytes& answer : m_unit.handle(message)) {
        t += cableMs(answer.size());
        const Fate f = fate ? fate(m_answers, answer) : Fate{};
        ++m_answers;
        // The extra delay is not added to t, so a late answer can be overtaken by the next.
        if (!f.drop) inject(std::move(answer), t + f.extraDelayMs);
    }
    return true;
}

bool SimulatedLink::receive(std::vector<uint8_t>& message, int timeoutMs) {
    const double deadline = m_now + std::max(0, timeoutMs);
    if (m_arrivals.empty() || m_arrivals.front().at > deadline) {
        m_now = deadline;
        return false;
    }
    m_now = std::max(m_now, m_arrivals.front().at);
    message = std::move(m_arrivals.front().message);
    m_arrivals.erase(m_arrivals.begin());
    return true;
}

}  // namespace flash_tool_test
