// Process-wide bookkeeping of the execution paths and the step loop (one machine per
// process): instruction and step counters, one-shot notices, the pair histogram, the op
// coverage map and the cycle audit table.
#pragma once

#include <array>
#include <cstdint>
#include <map>

namespace mcu {

namespace cpu_exec {

struct CoverageSite {
    uint8_t length = 0;
    uint8_t bytes[10] = {};
};

struct CycleAuditRow {
    uint64_t instructions = 0;
    uint64_t handlerStates = 0;
    uint64_t chargedStates = 0;
};

struct Counters {
    uint64_t instructionsExecuted = 0;  // both paths
    uint32_t stepCalls = 0;             // non-halted step calls
    uint32_t canaryCountdown = 50000;
    uint32_t statusCountdown = 0;
    bool haltedNoticeShown = false;
    bool irqMaskedNoticeShown = false;
    bool checkedSpUnderflowReported = false;
    bool probeA9bcShown = false;
    bool firstFaultReported = false;  // the first-fault recorder's report was made
};

extern Counters g_counters;
inline Counters& counters() { return g_counters; }
// 65,536 counters by first byte x 256 + second byte (VQ4K_OPHIST).
uint64_t* pairHistogram();
// PC -> the instruction's bytes, first recorded instruction kept (VQ4K_OPCOV).
std::map<uint32_t, CoverageSite>& opCoverage();
// 512 rows: first byte, or 0x100 + the second byte for the 01 family (VQ4K_CYCAUDIT).
std::array<CycleAuditRow, 512>& cycleAudit();
// Appends the collected coverage sites to the file named by VQ4K_OPCOV and empties the map.
void writeOpCoverageReport();

}  // namespace cpu_exec

}  // namespace mcu
