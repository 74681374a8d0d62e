// Process-wide switches and counters of the bus's watches and censuses. They only report;
// none changes the result of an access. All are read once per process, at program start,
// except VQ4K_FIFOWATCH_SP, which the byte watch looks at on every watched write.
#pragma once

#include <cstdint>

#include "core/h8s/diag/capped_report.h"

class H8S2350Emulator;

namespace mcu {

namespace bus_diag {

struct Settings {
    bool fifoWatch = false;       // VQ4K_FIFOWATCH set (even empty)
    uint32_t fifoAddress = 0;     // its hexadecimal address, 24 bits
    uint64_t fifoCap = 400;       // VQ4K_FIFOCAP, 0 = unlimited
    bool fifoWritesOnly = false;  // VQ4K_FIFOWATCH_WONLY = "1"
    bool pcmRead = false;         // VQ4K_PCMREAD starts with '1'
    uint64_t panelTrace = 0;      // VQ4K_PANELTRACE
    bool dramCensus = false;      // VQ4K_DRAMCENSUS set and not "0"
    bool ramWatch615 = false;     // VQ4K_RAMWATCH615 set and not "0"
    bool ioAll = false;           // VQ4K_IOALL set and not "0"
    bool flashWatch = false;      // VQ4K_FLASHWATCH set and not "0"
    uint64_t flashCap = 256;      // VQ4K_FLASHCAP, 0 = unlimited
};

namespace detail {
Settings loadSettings();  // reads the switches (once, through settings())
}
// Inline so that the bus's per-access tests are a load, not a call.
inline const Settings& settings() {
    static const Settings s = detail::loadSettings();
    return s;
}
// True when a byte access at this address must be shown by the byte watch.
inline bool fifoWatched(uint32_t address) {
    const Settings& s = settings();
    return s.fifoWatch && (address & 0xFFFFFF) == s.fifoAddress;
}

void fifoWatchRead(const H8S2350Emulator& m, uint32_t address);
void fifoWatchWrite(const H8S2350Emulator& m, uint32_t address, uint8_t value);
// The context line of VQ4K_FIFOWATCH_SP after a watched write: boot phase, SP, PC, EXR, CCR,
// in-service flag, DMAC-transfer flag and DMAC channel 0B's address and count registers.
void fifoWatchContext(const H8S2350Emulator& m);
void pcmRead(const H8S2350Emulator& m, uint32_t address);
bool isPanelTraceAddress(uint32_t address);
// Spends one line of the process-wide VQ4K_PANELTRACE budget; true when it may print.
bool takePanelTraceLine();
void panelTraceByte(const H8S2350Emulator& m, uint32_t address, uint8_t value);
void panelTraceWord(const H8S2350Emulator& m, uint32_t address, uint16_t value);
void dramCensusWrite(const H8S2350Emulator& m, uint32_t address, uint8_t value);
void flashWatchCycle(const H8S2350Emulator& m, uint32_t address, uint16_t value, int kind);

}  // namespace bus_diag

}  // namespace mcu
