// Process-wide instruments of the register space that the runner switches on and reads:
// the I/O scan (accesses counted per address while the runner's scan is active), the I/O
// trace (text lines of the legacy switch's accesses) and the legacy I/O census
// (VQ4K_LEGACYIO, reported at exit).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mcu {

namespace io_instruments {

struct CensusEntry {
    uint32_t reads = 0;
    uint32_t writes = 0;
    uint32_t lastPc = 0;
};

struct Instruments {
    bool ioScanActive = false;                     // set by the runner while its scan runs
    std::map<uint32_t, uint64_t> ioScanCounts;     // accesses by address
    bool ioTraceOn = false;                        // set by the runner's instruments
    std::vector<std::string> ioTraceLines;         // "[IOTrace]" lines, at most 1,000
    std::map<uint32_t, CensusEntry> legacyCensus;  // VQ4K_LEGACYIO
};

Instruments& instruments();
bool legacyIoCensusOn();

}  // namespace io_instruments

}  // namespace mcu
