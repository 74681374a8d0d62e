// Event stream of a CPU recording: each event is a 16-byte header {u64 MCU cycle counter,
// u8 event type, 7 reserved bytes} followed by its payload, flushed after each event. The
// interrupt controller appends type 1 (raise) and type 2 (clear) with the vector as a
// one-byte payload. Opening, the file header and replay belong to the recorder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class CpuRecording {
public:
    enum EventType : uint8_t { IrqRaise = 1, IrqClear = 2 };

    ~CpuRecording();
    // Starts appending events to an already opened stream (the recording owns it).
    void beginRecording(std::FILE* stream);
    void close();
    bool isRecording() const { return m_stream != nullptr; }
    // Appends one event; does nothing unless recording.
    void appendEvent(uint64_t cycles, uint8_t type, const void* payload, size_t length);
    uint64_t eventCount() const { return m_events; }

private:
    std::FILE* m_stream = nullptr;
    uint64_t m_events = 0;
};
