// Stack and control-flow forensic records. Reset empties the shadow call stack and the
// stack-store log; the forensics add their other records here.
#pragma once

#include <cstdint>
#include <vector>

struct ForensicsState {
    static constexpr uint32_t kStoreLogSize = 4096;

    std::vector<uint32_t> shadowCallStack;  // return addresses seen by calls
    uint32_t shadowCallDepth = 0;
    std::vector<uint8_t> stackStoreLog = std::vector<uint8_t>(kStoreLogSize, 0);
    uint32_t stackStoreLogIndex = 0;

    // ---- branch forensics, boot-phase tracker, taint list, first-fault trace ----
    // (added by the forensics)
    // ---- end forensics ----
};
