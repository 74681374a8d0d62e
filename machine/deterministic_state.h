// The runner's deterministic state: a seeded 64-bit Mersenne Twister and a clock that can
// count fixed steps instead of wall time, so that a replay can start from the same seed
// and clock as its recording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <type_traits>

class DeterministicState {
public:
    // 16 bytes, as the runner's configuration and the capture file carry them.
    struct Settings {
        uint64_t seed = 0;
        bool seedFixed = false;          // false: seed with the steady clock's nanoseconds
        bool deterministicClock = true;  // the clock counts steps of deterministicStepMs
        uint8_t zero[2] = {};
        uint32_t deterministicStepMs = 1;
    };

    // 40 bytes: what a capture file stores of the state.
    struct Snapshot {
        uint64_t seedUsed = 0;
        uint64_t drawCount = 0;
        int64_t timeMs = 0;  // the state's clock when the snapshot was taken
        Settings settings;
    };

    // Settings (0, false, true, 1), seeded with them.
    DeterministicState();

    void seed(const Settings& settings);
    // One deterministic clock step (the headless host calls it once per elapsed millisecond).
    void advance() { ++m_drawCount; }
    // deterministicStepMs x drawCount with the deterministic clock, otherwise the
    // milliseconds since seeding (or the restored origin).
    int64_t nowMs() const;
    Snapshot snapshot() const;
    // Takes the snapshot's settings, seed and draw count; the engine is reseeded and moved
    // past drawCount values; the wall clock continues from the snapshot's time.
    void restore(const Snapshot& snapshot);

    uint64_t getSeedUsed() const { return m_seedUsed; }
    uint64_t getDrawCount() const { return m_drawCount; }
    bool isSeeded() const { return m_seeded; }
    const Settings& settings() const { return m_settings; }
    std::mt19937_64& engine() { return m_engine; }

private:
    Settings m_settings;
    std::mt19937_64 m_engine;
    uint64_t m_seedUsed = 0;
    uint64_t m_drawCount = 0;
    int64_t m_timeOrigin = 0;  // steady-clock nanoseconds
    bool m_seeded = false;
};

static_assert(sizeof(DeterministicState::Settings) == 16);
static_assert(offsetof(DeterministicState::Settings, deterministicStepMs) == 12);
static_assert(sizeof(DeterministicState::Snapshot) == 40);
static_assert(offsetof(DeterministicState::Snapshot, settings) == 24);
