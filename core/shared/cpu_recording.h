// A CPU recording file (".cpu.mrec"): the MCU's interrupt activity stamped with the MCU
// cycle counter, written while the machine runs and loaded back as a replay.
//
// File (little-endian): a 16-byte header {u32 magic 0x56513452 ("VQ4R" with 'V' in the
// most significant byte), u32 version 1, 8 reserved zero bytes}, then events back to back up
// to the end of the file. An event is a 16-byte header {u64 MCU cycle counter, u8 type,
// 7 reserved bytes (written as zero, ignored on reading)} followed by its payload:
//   type 1  interrupt raised   1 byte: the vector
//   type 2  interrupt cleared  1 byte: the vector
//   type 3  two-byte event     2 bytes
//   type 4  value with a 10-bit argument: byte, value bits 7-0, value bits 9-8
//   others  no payload
// Each event is flushed as it is written, so a recording cut short by a crash still loads
// every whole event before the cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>

class CpuRecording {
public:
    enum Mode : int { Closed = 0, Recording = 1, Replaying = 2 };
    enum EventType : uint8_t { IrqRaise = 1, IrqClear = 2, Pair = 3, Value10 = 4 };

    static constexpr uint32_t kMagic = 0x56513452;
    static constexpr uint32_t kVersion = 1;
    static constexpr size_t kFileHeaderSize = 16;
    static constexpr size_t kEventHeaderSize = 16;
    // A replay larger than this is refused (the events are kept in memory).
    static constexpr uint64_t kMaxReplayBytes = uint64_t{256} << 20;

    struct Event {
        uint64_t cycles = 0;
        uint8_t type = 0;
        uint8_t length = 0;  // payload bytes, 0 to 3
        uint8_t payload[3] = {};
    };

    // The values the replay cursor applied last.
    struct ReplayState {
        uint8_t vector = 0;  // types 1 and 2
        uint8_t pairA = 0;   // type 3
        uint8_t pairB = 0;
        uint8_t valueByte = 0;  // type 4
        uint16_t value10 = 0;
    };

    CpuRecording() = default;
    ~CpuRecording();
    CpuRecording(const CpuRecording&) = delete;
    CpuRecording& operator=(const CpuRecording&) = delete;

    // Closes whatever is open, then opens path for recording (mode 1: truncates the file and
    // writes the header) or for replay (mode 2: loads every whole event). False, with
    // lastError() saying why, when the file cannot be opened or is not a recording.
    bool open(const std::string& path, int mode);
    void close();
    // Loads a replay from an already opened stream (taken over and closed with the
    // recording); used by open and by the reader's fuzz target.
    bool openReplayStream(std::FILE* stream);

    int mode() const { return m_mode; }
    const std::string& path() const { return m_path; }
    bool isOpen() const { return m_stream != nullptr; }
    // Open for recording: the interrupt controller appends only then.
    bool isRecording() const { return m_mode == Recording && m_stream != nullptr; }
    bool isReplaying() const { return m_mode == Replaying && m_stream != nullptr; }
    const std::string& lastError() const { return m_error; }
    // The loaded replay ended in the middle of an event (the whole events before it are loaded).
    bool replayCutShort() const { return m_cutShort; }

    // A write failed while recording: the recording is incomplete and lastError() says
    // after how many events.
    bool writeFailed() const { return m_writeFailed; }

    // Event writers: nothing unless recording. Each writes and flushes one event.
    void writeIrqRaise(uint64_t cycles, uint8_t vector);
    void writeIrqClear(uint64_t cycles, uint8_t vector);
    void writePair(uint64_t cycles, uint8_t a, uint8_t b);
    void writeValue10(uint64_t cycles, uint8_t a, uint16_t value);
    // Any event with its payload; nothing unless recording.
    void appendEvent(uint64_t cycles, uint8_t type, const void* payload, size_t length);

    // Replay cursor.
    bool hasEvents() const { return m_mode == Replaying && !m_queue.empty(); }
    std::optional<uint64_t> peekNextCycle() const;
    bool applyNext();
    const ReplayState& replayState() const { return m_replay; }
    const std::deque<Event>& events() const { return m_queue; }

    uint64_t eventsWritten() const { return m_written; }
    uint64_t eventsApplied() const { return m_applied; }
    uint64_t eventCount() const { return m_written; }

    // Starts appending events to a stream opened elsewhere, without a file header (the
    // recording owns the stream from now on).
    void beginRecording(std::FILE* stream);

    // Payload bytes of an event type.
    static size_t payloadLength(uint8_t type);

private:
    bool fail(const std::string& why);
    bool loadEvents();

    int m_mode = Closed;
    std::FILE* m_stream = nullptr;
    std::string m_path;
    std::string m_error;
    bool m_cutShort = false;
    bool m_writeFailed = false;
    std::deque<Event> m_queue;
    ReplayState m_replay;
    uint64_t m_written = 0;
    uint64_t m_applied = 0;
};
