/*
 * Receives MIDI from one RtMidi port, numbered or virtual. RtMidi calls onRtMidiMessage on its own
 * thread with the HostMidiIn as user pointer; deliver then trims or splits the message, counts its
 * bytes and hands them to the callback. Both ways of opening go through openWith, which closes the
 * old port before it replaces the callback, so no input thread is using the callback while it
 * changes.
 */
#include "apps/emulator/host/host_midi_in.h"

#include <algorithm>

#include <RtMidi.h>

#include "apps/emulator/host/midi_message_length.h"
#include "apps/emulator/host/midi_system.h"

namespace {

void onRtMidiMessage(double /*deltaSeconds*/, std::vector<unsigned char>* message, void* user) {
    if (message && !message->empty()) static_cast<HostMidiIn*>(user)->deliver(message->data(), message->size());
}

}  // namespace

HostMidiIn::HostMidiIn() = default;

HostMidiIn::~HostMidiIn() { close(); }

void HostMidiIn::deliver(const uint8_t* bytes, size_t size) {
    if (size == 0) return;
    // A System Exclusive message, or a continuation of one, arrives whole or in parts; it goes
    // on in pieces. A short message goes on with the length its status gives.
    const bool sysex = bytes[0] == 0xF0 || bytes[0] < 0x80 || size > 3;
    if (!sysex) {
        // Bytes beyond what the status needs are cut: three bytes starting with 0xC0 go on as two.
        // A message shorter than its status asks for keeps its own size.
        const size_t length = std::min(size, midiShortMessageLength(bytes[0]));
        bytesReceived += length;
        if (m_callback) m_callback(bytes, length);
        return;
    }
    // A message of 2,500 bytes goes on as pieces of 1,024, 1,024 and 452.
    for (size_t at = 0; at < size; at += kSysexPiece) {
        const size_t n = std::min(kSysexPiece, size - at);
        bytesReceived += n;
        if (m_callback) m_callback(bytes + at, n);
    }
}

bool HostMidiIn::open(int device, ByteCallback callback) { return openWith(device, {}, std::move(callback)); }

bool HostMidiIn::openVirtual(const std::string& name, ByteCallback callback) {
    return openWith(-1, name, std::move(callback));
}

bool HostMidiIn::openWith(int device, const std::string& virtualName, ByteCallback callback) {
    close();
    m_callback = std::move(callback);
    std::string error;
    std::unique_ptr<RtMidiIn> port = midi_system::makeInput(error);
    if (port) {
        try {
            port->ignoreTypes(false, false, false);  // SysEx, timing and active sensing all pass
            // Set before the port opens, so the first message to arrive already reaches deliver.
            port->setCallback(&onRtMidiMessage, this);
            if (!virtualName.empty()) {
                port->openVirtualPort(virtualName);
            } else if (device < 0 || static_cast<unsigned>(device) >= port->getPortCount()) {
                error = "MIDI input " + std::to_string(device) + " does not exist";
                // Dropping the port is how each failure is signalled to the common end below,
                // which then stores error and returns false; a port that did open clears the text
                // of an earlier failure.
                port.reset();
            } else {
                port->openPort(static_cast<unsigned>(device), std::string(midi_system::kClientName) + " in");
            }
        } catch (const RtMidiError& e) {
            error = e.getMessage();
            port.reset();
        }
    }
    std::lock_guard<std::mutex> lock(m_errorMutex);
    m_lastError = port ? std::string() : error;
    m_port = std::move(port);
    return m_port != nullptr;
}

void HostMidiIn::close() {
    if (!m_port) return;
    // The destructor calls close too, so RtMidi's exceptions must not escape; the port is
    // destroyed next in either case.
    try {
        m_port->cancelCallback();
        m_port->closePort();
    } catch (const RtMidiError&) {}
    m_port.reset();  // joins the MIDI system's input thread: no callback runs after this
}

bool HostMidiIn::isOpen() const { return m_port != nullptr; }

std::string HostMidiIn::lastError() const {
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_lastError;
}
