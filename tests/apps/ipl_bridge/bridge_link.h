// Ports for the bridge without MIDI hardware. FakePorts has named devices, records what the
// bridge sends and lets a test play the host's input. BridgeLink joins the flash tool's
// update-mode client to a bridge in the same process and in emulated time: the client's
// messages go to the bridge's input queue as a MIDI input would deliver them, and while the
// client waits or pauses, the bridge runs one pass per millisecond. A fate per message the
// bridge sends can drop it or make it arrive later, after the wait for it has ended.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "apps/flash_tool/ipl/ipl_transport.h"
#include "apps/ipl_bridge/bridge_ports.h"
#include "apps/ipl_bridge/ipl_bridge.h"

namespace bridge_test {

using Bytes = std::vector<uint8_t>;

class FakePorts : public ipl_bridge::BridgePorts {
public:
    std::vector<std::string> inputs{"Loop In"};
    std::vector<std::string> outputs{"Loop Out"};
    std::vector<Bytes> sent;
    int opened = 0, started = 0, stopped = 0, closed = 0;
    bool isOpen = false;

    std::vector<std::string> inputNames() override { return inputs; }
    std::vector<std::string> outputNames() override { return outputs; }
    bool open(const std::string& in, const std::string& out, ipl_bridge::MidiInputQueue& queue) override {
        const bool found = std::find(inputs.begin(), inputs.end(), in) != inputs.end() &&
                           std::find(outputs.begin(), outputs.end(), out) != outputs.end();
        if (!found) return false;
        ++opened;
        isOpen = true;
        m_queue = &queue;
        return true;
    }
    void startInput() override { ++started; }
    void stopInput() override { ++stopped; }
    void send(const Bytes& message) override { onSend(message); }
    void close() override {
        if (isOpen) ++closed;
        isOpen = false;
    }

    // The host's MIDI input delivering one message.
    void play(const Bytes& message) {
        if (m_queue) m_queue->append(message.data(), message.size());
    }

protected:
    virtual void onSend(const Bytes& message) { sent.push_back(message); }
    ipl_bridge::MidiInputQueue* m_queue = nullptr;
};

struct Fate {
    bool drop = false;
    double extraDelayMs = 0;
};

class BridgeLink : public vq4kipl::Transport {
public:
    // The bridge's ports: what it sends arrives at the client after the message's fate.
    class Ports : public FakePorts {
    public:
        explicit Ports(BridgeLink& link) : m_link(link) {}
        using FakePorts::play;

    private:
        void onSend(const Bytes& message) override { m_link.arrive(message); }
        BridgeLink& m_link;
    };

    Ports ports{*this};

    void attach(ipl_bridge::IplBridge& bridge) { m_bridge = &bridge; }

    bool send(const Bytes& message) override {
        if (message.size() < 2 || message.front() != 0xF0 || message.back() != 0xF7) return false;
        ports.play(message);
        return true;
    }

    bool receive(Bytes& message, int timeoutMs) override {
        for (int waited = 0;; ++waited) {
            if (!m_arrivals.empty() && m_arrivals.front().at <= now()) {
                message = std::move(m_arrivals.front().message);
                m_arrivals.erase(m_arrivals.begin());
                return true;
            }
            if (waited >= timeoutMs) return false;
            m_bridge->pass();
        }
    }

    void pause(int ms) override {
        for (int i = 0; i < ms; ++i) m_bridge->pass();
    }

    double now() const { return static_cast<double>(m_bridge->passes()); }
    size_t answers() const { return m_answers; }
    size_t inFlight() const { return m_arrivals.size(); }

    // The fate of the n-th message of the bridge (counted from 0 over the whole run).
    std::function<Fate(size_t n, const Bytes& message)> fate;

private:
    void arrive(const Bytes& message) {
        const Fate f = fate ? fate(m_answers, message) : Fate{};
        ++m_answers;
        if (f.drop) return;
        const double at = now() + f.extraDelayMs;
        auto it = std::upper_bound(m_arrivals.begin(), m_arrivals.end(), at,
                                   [](double t, const Arrival& a) { return t < a.at; });
        m_arrivals.insert(it, Arrival{at, message});
    }

    struct Arrival {
        double at;
        Bytes message;
    };
    ipl_bridge::IplBridge* m_bridge = nullptr;
    size_t m_answers = 0;
    std::vector<Arrival> m_arrivals;
};

}  // namespace bridge_test
