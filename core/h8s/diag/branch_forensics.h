// Process-wide log of branch decisions with a hash of the machine state, dumped whenever a
// machine is destroyed, and the exit-time reports of the CPU core (legacy I/O census).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class H8S2350Emulator;

namespace mcu {

class BranchForensics {
public:
    struct Decision {
        uint32_t pc = 0;
        bool taken = false;
        int16_t displacement = 0;
        uint32_t target = 0;
        uint64_t stateHash = 0;
    };
    static constexpr size_t kMaxDecisions = 100;

    static void record(uint32_t pc, bool taken, int16_t displacement, uint32_t target);
    static uint64_t stateHash(const H8S2350Emulator& cpu);
    static void dump();
    static const std::vector<Decision>& decisions();
};

// Registers the exit-time reports once per process (called by each machine's construction).
void registerCpuExitReports();
// The legacy I/O census report (VQ4K_LEGACYIO): addresses in ascending order with their counts.
void reportLegacyIoCensus();

}  // namespace mcu
