// HostMidiIn: one host MIDI input port that hands every received message to a callback as
// bytes: short messages whole (1 to 3 bytes), System Exclusive messages in pieces of up to
// kSysexPiece bytes that the callback assembles. The callback runs on the MIDI system's thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class RtMidiIn;

class HostMidiIn {
public:
    using ByteCallback = std::function<void(const uint8_t* bytes, uint64_t count)>;
    static constexpr size_t kSysexPiece = 1024;

    HostMidiIn();
    ~HostMidiIn();
    HostMidiIn(const HostMidiIn&) = delete;
    HostMidiIn& operator=(const HostMidiIn&) = delete;

    // Opens input port `device` (an index of listMidiInDevices); closes an open port first.
    // False when it cannot be opened, with the reason in lastError (the callback stays stored).
    bool open(int device, ByteCallback callback);
    // Opens a new input port under `name` that other programs can send to.
    bool openVirtual(const std::string& name, ByteCallback callback);
    void close();

    bool isOpen() const;
    std::string lastError() const;

    // Hands one received message to the callback by the rules above. Called by the MIDI
    // system's thread; public so the delivery rules can be exercised without a MIDI system.
    void deliver(const uint8_t* bytes, size_t size);

    std::atomic<uint64_t> bytesReceived{0};

private:
    bool openWith(int device, const std::string& virtualName, ByteCallback callback);

    std::unique_ptr<RtMidiIn> m_port;
    ByteCallback m_callback;
    mutable std::mutex m_errorMutex;
    std::string m_lastError;
};
