// Panel capture files (".mpcap"): a list of timed capture records and, optionally, the
// runner's deterministic state, stored next to a CPU recording so that a replay can start
// from the same seed and clock. `MpCapture` records and reads them, `MpPlayer` holds a
// loaded list for playback.
//
// File (little-endian, packed):
//   0   5   magic "MPCAP" (no NUL)
//   5   4   version: 2 when written; 1 and 2 are read
//   9   1   hasState (version 2 only)
//   10  40  the deterministic state's snapshot, only when hasState is not 0
//   ..  4   capture count n
//   ..  8   base time (steady-clock nanoseconds when recording started)
//   ..  14n captures: time - base time (u64), tag (u8), sub (u8), value (u32)
// A version 1 file has no hasState byte: the count follows the version.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/deterministic_state.h"

struct Capture {
    uint64_t time = 0;  // steady-clock nanoseconds
    uint8_t tag = 0;
    uint8_t sub = 0;
    uint32_t value = 0;
    friend bool operator==(const Capture&, const Capture&) = default;
};

class MpCapture {
public:
    static constexpr uint32_t kVersion = 2;
    static constexpr size_t kCaptureSize = 14;
    static constexpr size_t kStateSize = 40;
    // Larger files are refused before anything is read.
    static constexpr uint64_t kMaxFileBytes = uint64_t{64} << 20;
    // A stored state whose draw count lies beyond this is refused: restoring it would
    // step the engine for hours.
    static constexpr uint64_t kMaxDrawCount = uint64_t{1} << 32;

    void start();
    void stop() { m_active = false; }
    bool isActive() const { return m_active; }
    size_t count() const { return m_captures.size(); }
    const std::vector<Capture>& getCaptures() const { return m_captures; }
    bool getHasState() const { return m_hasState; }
    const DeterministicState::Snapshot& getState() const { return m_state; }
    uint64_t getBaseTime() const { return m_baseTime; }

    // Appends a capture stamped with the steady clock while recording.
    void add(uint8_t tag, uint8_t sub, uint32_t value);
    // The state to store with the captures.
    void setState(const DeterministicState::Snapshot& state);

    // Writes the file (version 2) under a temporary name and renames it over path; the old
    // file stays as it was on failure. True when every write succeeded.
    bool write(const std::string& path);
    // Reads a file. False with lastError() saying why when it cannot be opened, is not a
    // capture file, is too large, ends early (the captures read so far are kept) or has
    // bytes after its last capture. A file refused before its count (missing, wrong magic
    // or version, bad state block) leaves the previous contents as they were.
    bool read(const std::string& path);
    // The same from an open stream (not closed here).
    bool readStream(std::FILE* stream);
    // The bytes write() stores.
    std::vector<uint8_t> encode() const;

    const std::string& lastError() const { return m_error; }

private:
    bool fail(const std::string& why);

    bool m_active = false;
    std::vector<Capture> m_captures;
    uint64_t m_baseTime = 0;
    bool m_hasState = false;
    DeterministicState::Snapshot m_state;
    std::string m_source;
    std::string m_error;
};

class MpPlayer {
public:
    // Copies the captures and rewinds; not active.
    void load(const std::vector<Capture>& captures);
    // Starts playback when there are captures.
    void start();
    void stop() { m_active = false; }
    bool isActive() const { return m_active; }

    const std::vector<Capture>& captures() const { return m_captures; }
    uint64_t index() const { return m_index; }
    int64_t startTime() const { return m_startTime; }
    uint64_t firstTime() const { return m_firstTime; }

private:
    std::vector<Capture> m_captures;
    uint64_t m_index = 0;
    bool m_active = false;
    int64_t m_startTime = 0;
    uint64_t m_firstTime = 0;
};
