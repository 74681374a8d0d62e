// Per-machine diagnostic state: the verbose and SP-trace flags, the op histogram that
// reset creates, and the rings and records of the CPU's reports.
#pragma once

#include <cstdint>
#include <memory>

namespace mcu {

struct DiagnosticsState {
    bool verbose = false;     // gates verbose messages; nothing sets it, reset clears it
    bool debugTrace = false;  // SP trace flag; nothing sets it

    // 256 counters by first instruction byte; made (zeroed) by reset.
    std::unique_ptr<uint64_t[]> opHistogram;

    // ---- PC ring, frame ring, cycle audit ----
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
    static constexpr uint32_t kRingEntries = 64;
    static constexpr uint32_t kMaxPcRingTitles = 8;

    PcRingEntry pcRing[kRingEntries];
    uint64_t pcRingCounter = 0;
    const char* pcRingTitles[kMaxPcRingTitles] = {};
    uint32_t pcRingTitleCount = 0;

    FrameRingEntry frameRing[kRingEntries];
    uint64_t frameRingCounter = 0;
    uint32_t lastFrameSp = 0xFFFFFFFF;  // -1 until the first frame operation
    bool spGapReported = false;
    // ---- end CPU diagnostics ----
};

}  // namespace mcu
