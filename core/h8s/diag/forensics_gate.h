// The part of the stack forensics that the bus looks at on every byte store, kept in the
// machine itself: the on switch and the live return-address taints. The rest of the
// forensic records live apart from the machine (forensics_state.h).
#pragma once

#include <cstdint>
#include <vector>

namespace mcu {

// A 3-byte return address pushed by pushPC24, watched until popPC24 takes it back.
struct ReturnAddressTaint {
    uint32_t address[3] = {0, 0, 0};
    uint32_t returnAddress = 0;
    uint32_t pushingPc = 0;
    uint64_t time = 0;
    bool active = false;
};

struct ForensicsGate {
    bool stackForensicsOn = true;
    std::vector<ReturnAddressTaint> returnTaints;
};

}  // namespace mcu
