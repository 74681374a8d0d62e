/*
 * Sends a byte stream to one MIDI output port. Bytes given to send pass through the assembler
 * under the lock, and each complete message comes back through the constructor's lambda to m_port.
 * Every way of opening closes the old port first, then install puts the new one in place with an
 * empty assembler.
 */
#include "apps/emulator/host/host_midi_out.h"

#include "apps/emulator/host/midi_system.h"

// The lambda uses m_port without a check or lock of its own: feed is called only from send, which
// holds the mutex and has found a port.
HostMidiOut::HostMidiOut()
    : m_assembler([this](const uint8_t* bytes, size_t length) { m_port->sendMessage(bytes, length); }) {}

HostMidiOut::~HostMidiOut() { close(); }

bool HostMidiOut::open(int device) {
    close();
    std::string error;
    std::unique_ptr<MidiOutPort> port = midi_system::openOutput(device, {}, error);
    return install(std::move(port), error);
}

bool HostMidiOut::openVirtual(const std::string& name) {
    close();
    std::string error;
    std::unique_ptr<MidiOutPort> port = midi_system::openOutput(-1, name, error);
    return install(std::move(port), error);
}

void HostMidiOut::openPort(std::unique_ptr<MidiOutPort> port) {
    close();
    install(std::move(port), "no port");
}

bool HostMidiOut::install(std::unique_ptr<MidiOutPort> port, const std::string& error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_assembler.reset();
    m_lastError = port ? std::string() : error;
    m_port = std::move(port);
    return m_port != nullptr;
}

void HostMidiOut::close() {
    std::unique_ptr<MidiOutPort> port;
    {
        // Taking the lock waits for a send in progress, so the port is no longer in use when it is
        // reset below.
        std::lock_guard<std::mutex> lock(m_mutex);
        port = std::move(m_port);
        m_assembler.reset();
    }
    if (!port) return;
    // From here on sends are dropped; the reset and the drain in the port's destructor run
    // without the lock.
    port->reset();
    port.reset();
}

void HostMidiOut::send(uint8_t byte) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_port) return;
    ++bytesSent;
    m_assembler.feed(byte);
}

bool HostMidiOut::isOpen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_port != nullptr;
}

std::string HostMidiOut::lastError() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastError;
}
