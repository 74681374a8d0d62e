// HostMidiOut: one host MIDI output port fed byte by byte with the machine's MIDI OUT. The
// bytes are assembled into complete messages (MidiOutAssembler) and sent at once. `send` may be
// called from any thread; open and close from the owner's thread. Closing resets the port and
// lets its output drain without holding the lock that `send` takes, so the threads that send
// (emulation, pacer) are never held up by a closing port.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "apps/emulator/host/midi_out_assembler.h"
#include "apps/emulator/host/midi_out_port.h"

class HostMidiOut {
public:
    HostMidiOut();
    ~HostMidiOut();
    HostMidiOut(const HostMidiOut&) = delete;
    HostMidiOut& operator=(const HostMidiOut&) = delete;

    // Opens output port `device` (an index of listMidiOutDevices); closes an open port first.
    // False when it cannot be opened, with the reason in lastError.
    bool open(int device);
    // Opens a new output port under `name` that other programs can receive from.
    bool openVirtual(const std::string& name);
    // Takes over an already open port (another MIDI system, or a test's port).
    void openPort(std::unique_ptr<MidiOutPort> port);
    void close();

    // One byte of the MIDI stream; dropped (and not counted) while no port is open.
    void send(uint8_t byte);

    bool isOpen() const;
    std::string lastError() const;

    std::atomic<uint64_t> bytesSent{0};

private:
    bool install(std::unique_ptr<MidiOutPort> port, const std::string& error);

    mutable std::mutex m_mutex;  // guards everything below
    std::unique_ptr<MidiOutPort> m_port;
    MidiOutAssembler m_assembler;
    std::string m_lastError;
};
