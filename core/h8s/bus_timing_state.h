// State of the bus-timing model: the per-area timing built from the bus-controller
// registers, the previous-access state that idle cycles and DRAM fast-page hits depend on,
// the refresh accumulator, the data accesses recorded during the current instruction and
// the census totals of the "count" mode.
#pragma once

#include <cstdint>

namespace mcu {

enum class BusAccessKind : uint8_t {
    ByteRead,
    ByteWrite,
    WordRead,
    WordWrite,
};

// Timing of one 2 MB bus area (area = 24-bit address >> 21).
struct AreaTiming {
    bool isDram = false;
    uint8_t waitStates = 3;  // 0-3
    uint8_t byteStates = 6;  // states of a byte access
    uint8_t wordStates = 6;  // states of a 16-bit access
};

// The on-chip RAM and I/O, which the timing model never charges (24-bit address).
inline bool busTimingOnChip(uint32_t a) { return (a >= 0xF80000 && a <= 0xF81FFF) || (a >= 0xFFF400 && a <= 0xFFFFFF); }

// The cost model chosen by VQ4K_BUSDATA (read once per process).
enum class BusDataMode : uint8_t { Off = 0, Count = 1, Full = 2 };

struct BusTimingState {
    static constexpr uint32_t kMaxRecordedAccesses = 16;
    static constexpr uint32_t kRecordWrite = 1;  // flag bits beside the 24-bit address
    static constexpr uint32_t kRecordWord = 2;

    bool busTimingRecording = false;  // the timing model records this instruction's accesses

    // ---- bus-controller registers, area timing, recorded accesses ----
    AreaTiming areaTiming[8];
    uint32_t dramRowShift = 9;
    uint32_t refreshInterval = 0;  // 0 = refresh off
    uint32_t refreshCost = 0;
    uint32_t refreshAccumulator = 0;

    // Previous access.
    bool prevAccessExists = false;
    bool prevAccessRead = false;
    bool prevAccessDram = false;
    bool dramPageOpen = false;
    uint32_t lastArea = 0;
    uint32_t lastDramRow = 0;
    // The area whose next fetch is a plain sequential one as far as the previous access
    // decides (that access was a read outside DRAM, in this non-DRAM area), else
    // kNoSequentialArea; kept with the fields above by the costing and by rebuildBusTiming.
    static constexpr uint32_t kNoSequentialArea = 0xFF;
    uint32_t sequentialFetchArea = kNoSequentialArea;
    // The extra states of one word fetch from that area (its word states - 1), kept with it.
    uint32_t sequentialWordExtra = 0;

    // Data accesses of the current instruction: address << 2 | flags.
    uint32_t recordedAccesses[kMaxRecordedAccesses] = {};
    uint32_t recordedCount = 0;
    // The OR and the AND of every record made since the last costing (those of a record
    // cleared without costing stay in): where they agree in the area and kind bits, every
    // record held has that area and kind, and the costing charges them as one run.
    uint32_t recordedKeysOr = 0;
    uint32_t recordedKeysAnd = ~0u;
    uint64_t droppedAccesses = 0;  // accesses beyond the 16 of one instruction

    // Census totals ("count" mode).
    uint64_t censusBaseStates = 0;
    uint64_t censusLegacyExtra = 0;
    uint64_t censusFetchExtra = 0;
    uint64_t censusDataExtra = 0;
    uint64_t censusIdleExtra = 0;
    uint64_t censusRefreshExtra = 0;
    uint64_t censusNextAt = 10000000;
    // ---- end bus timing ----
};

}  // namespace mcu
