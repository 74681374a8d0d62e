// Per-machine diagnostic state: the verbose and SP-trace flags, the op histogram that
// reset creates, and the rings and records of the CPU's reports.
#pragma once

#include <cstdint>
#include <memory>

struct PcRingEntry {
    uint32_t pc = 0;
    uint32_t er7 = 0;
    uint32_t er[8] = {};
    uint16_t ccr = 0;
    uint16_t exr = 0;
    uint64_t sequence = 0;
};

struct FrameRingEntry {
    uint32_t pc = 0;
    uint32_t spBefore = 0;
    uint32_t spAfter = 0;
    uint32_t value = 0;
    uint64_t sequence = 0;
    uint8_t kind = 0;  // 1 push, 0 pop
};

struct DiagnosticsState {
    bool verbose = false;     // gates verbose messages; nothing sets it, reset clears it
    bool debugTrace = false;  // SP trace flag; nothing sets it

    // 256 counters by first instruction byte; made (zeroed) by reset.
    std::unique_ptr<uint64_t[]> opHistogram;

    // ---- PC ring, frame ring, cycle audit ----
    static constexpr uint32_t kPcRingEntries = 64;
    static constexpr uint32_t kFrameRingEntries = 64;
    static constexpr uint32_t kPcRingTitles = 8;

    PcRingEntry pcRing[kPcRingEntries];
    uint64_t pcRingCount = 0;
    const char* pcRingTitles[kPcRingTitles] = {};  // titles dumped on this machine
    uint32_t pcRingTitleCount = 0;

    FrameRingEntry frameRing[kFrameRingEntries];
    uint64_t frameRingCount = 0;
    uint32_t lastFrameSp = 0xFFFFFFFFu;  // SP left by the last frame operation
    bool spGapReported = false;
    // ---- end CPU diagnostics ----
};
