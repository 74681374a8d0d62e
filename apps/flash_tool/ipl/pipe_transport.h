// A transport joined to its peer inside the process: what the client sends goes to a sink
// (for example the MIDI input of an emulated machine), and the peer delivers its complete
// System Exclusive messages with deliver() from any thread. Lets the flash tool's exchanges
// run against an in-process bridge or a model of the unit without MIDI ports.
#pragma once

#include <functional>

#include "apps/flash_tool/ipl/ipl_transport.h"
#include "apps/flash_tool/ipl/sysex_queue.h"

namespace vq4kipl {

class PipeTransport : public Transport {
public:
    using Sink = std::function<bool(const std::vector<uint8_t>&)>;

    explicit PipeTransport(Sink sink) : m_sink(std::move(sink)) {}

    bool send(const std::vector<uint8_t>& message) override;
    bool receive(std::vector<uint8_t>& message, int timeoutMs) override;
    void pause(int ms) override;

    // A message from the peer; malformed ones (not F0 ... F7) are ignored. False when it
    // was not queued.
    bool deliver(std::vector<uint8_t> message);
    void clearInput() { m_queue.clear(); }

private:
    Sink m_sink;
    SysexQueue m_queue;
};

}  // namespace vq4kipl
