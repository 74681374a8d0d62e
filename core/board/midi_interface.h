// A byte-level MIDI port with a transmit and a receive queue: bytes from the MCU leave one
// per distinct tick through the transmit callback; blocks for the MCU are queued and shown
// to the receive callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

namespace mcu {

class MidiInterface {
public:
    using BytesCallback = std::function<void(const std::uint8_t*, std::size_t)>;

    MidiInterface() = default;

    void setTransmitCallback(BytesCallback cb) { m_onTransmit = std::move(cb); }
    void setReceiveCallback(BytesCallback cb) { m_onReceive = std::move(cb); }
    void setVerbose(bool on) { m_verbose = on; }
    bool verbose() const { return m_verbose; }

    void sendByte(std::uint8_t byte);
    std::uint8_t readByte();
    // Transmit-ready and transmit-end always set; bit 6 while a received byte waits.
    std::uint8_t status() const { return m_rx.empty() ? 0x84 : 0xC4; }
    void receiveBytes(const std::uint8_t* data, std::size_t count);
    void pump(int tick);

    std::size_t pendingTransmit() const { return m_tx.size(); }
    std::size_t pendingReceive() const { return m_rx.size(); }

private:
    std::deque<std::uint8_t> m_tx;
    std::deque<std::uint8_t> m_rx;
    int m_lastPumpTick = 0;
    BytesCallback m_onTransmit;
    BytesCallback m_onReceive;
    bool m_verbose = false;
};

}  // namespace mcu
