// Machine-object state of the ports, LED duty accounting and system registers.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace mcu {

// LED duty of every row and line over the last measured window, with the mute line.
struct LedDutySnapshot {
    float duty[8][12] = {};
    uint8_t mute = 0;  // P1DR bit 4
};

struct PortState {
    // ---- ports, LED duty accounting and system registers ----
    // P1DR: bits 7-5 LED row and knob multiplexer input (ADSEL), bit 4 mute, bits 3-0 LED
    // data lines 8-11. The LED data lines 0-7 are the bus's ledDataLatch.
    uint8_t p1drLatch = 0;

    // LED duty accounting, guarded by panelMutex (host threads take snapshots).
    std::mutex panelMutex;
    uint64_t ledLastChangeCycle = 0;
    uint64_t ledOnCycles[8][12] = {};
    uint64_t ledRowCycles[8] = {};
    float ledDutyCache[8][12] = {};

    // Four-bit LCD bus on P2DR: bit 7 of lcdBusState the last level of E (P2DR bit 4),
    // bit 0 the nibble phase.
    uint8_t lcdNibbleLatch = 0;
    uint8_t lcdBusState = 0;
    uint32_t lcdBusBytes = 0;  // complete bytes seen (numbers the trace lines)

    // Called with every byte the firmware writes to P5DR (fromP5 true) or P1DR, on the
    // thread that steps the machine; the runner installs it (an optional trace line). Port
    // data never reaches the LCD models.
    std::function<void(uint8_t value, bool fromP5)> portTraceHook;

    // Port 6 value for each P5DR select before pressed switches pull bits low.
    uint8_t switchColumnBase[16] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // ---- end ----
};

}  // namespace mcu
