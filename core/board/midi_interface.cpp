/*
 * Carries MIDI bytes between the MCU and the host callbacks through two first-in, first-out
 * queues.
 */
#include "core/board/midi_interface.h"

#include <cstdio>

namespace mcu {

void MidiInterface::sendByte(std::uint8_t byte) {
    m_tx.push_back(byte);
    if (m_verbose) std::printf("[MIDI] TX: 0x%X\n", byte);
}

std::uint8_t MidiInterface::readByte() {
    // An empty queue reads as 0, just like a real zero byte; bit 6 of status() tells the two apart
    // beforehand.
    if (m_rx.empty()) return 0;
    const std::uint8_t byte = m_rx.front();
    m_rx.pop_front();
    if (m_verbose) std::printf("[MIDI] RX: 0x%X\n", byte);
    return byte;
}

void MidiInterface::receiveBytes(const std::uint8_t* data, std::size_t count) {
    if (count > 0 && data) m_rx.insert(m_rx.end(), data, data + count);
    if (m_verbose && count > 0) std::printf("[MIDI] Received %zu bytes\n", count);
    // Runs after queuing, so the callback can already see the new bytes.
    if (m_onReceive) m_onReceive(data, count);
}

void MidiInterface::pump(int tick) {
    if (m_tx.empty() || tick == m_lastPumpTick) return;
    const std::uint8_t byte = m_tx.front();
    m_tx.pop_front();
    if (m_onTransmit) m_onTransmit(&byte, 1);
    m_lastPumpTick = tick;
}

}  // namespace mcu
