// Ports with their board meaning: the model strap on port A, the P1DR latch (LED row, knob
// multiplexer input, mute, LED lines 8-11) with the LED duty accounting, the four-bit LCD
// bus on P2DR and the switch columns read through ports 5 and 6.
#include <cstdio>
#include <string>

#include "core/board/gpio_lcd_adapter.h"
#include "core/board/lcd_write_trace.h"
#include "core/h8s/h8s2350_emulator.h"
#include "core/h8s/switches.h"

using namespace mcu;

namespace {

// Both arrays are indexed by the four-bit P5DR select. The flag is separate from the value so that
// a column forced to 0x00 differs from one left alone.
struct ForcedColumns {
    bool forced[16] = {};
    uint8_t value[16] = {};
};

// VQ4K_PANELBIT: "column:value" pairs separated by ','; parsed on the first PORT6 read.
const ForcedColumns& forcedColumns() {
    static const ForcedColumns f = [] {
        ForcedColumns out;
        const EnvSwitch s("VQ4K_PANELBIT");
        if (!s.nonEmpty()) return out;
        const std::string& text = s.value();
        size_t start = 0;
        // The bound includes text.size() because a trailing comma leaves start exactly there;
        // substr then gives an empty item, which fails the scan below and is skipped.
        while (start <= text.size()) {
            const size_t end = text.find(',', start);
            const std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            unsigned column = 0, value = 0;
            // The column is decimal and the value hexadecimal: "3:7F" makes select 3 start from
            // 0x7F. An item that does not scan or names column 16 or above is skipped, and a
            // repeated column keeps its last value.
            if (std::sscanf(item.c_str(), "%u:%x", &column, &value) == 2 && column < 16) {
                out.forced[column] = true;
                out.value[column] = static_cast<uint8_t>(value);
                std::printf(
                    "[PANELBIT] DIAGNOSTIC: column %u forced to 0x%02X (R2 - this is an experiment, not a "
                    "model)\n",
                    column, out.value[column]);
            }
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return out;
    }();
    return f;
}

}  // namespace

bool H8S2350Emulator::portAModelEnabled() {
    static const bool on = !EnvSwitch("VQ4K_PORTA").isOffExact();
    return on;
}

bool H8S2350Emulator::rackEdition() {
    // The first letter decides, in either case, and the result is kept for the life of the
    // process, so the strap cannot change between two reads of port A.
    static const bool rack = EnvSwitch("VQ4K_MODEL").startsWith('R') || EnvSwitch("VQ4K_MODEL").startsWith('r');
    return rack;
}

uint8_t H8S2350Emulator::readPortA() {
    const uint8_t paddr = ddr[9];  // PADDR at 0xFEB9
    const uint8_t strap = rackEdition() ? 0xDF : 0xFF;
    // A pin whose PADDR bit is 0 is an input and reads the strap; a pin whose bit is 1 reads back
    // its PADR latch. With PADDR 0x00 the rack reads 0xDF, so PA5 is 0, and the keyboard reads
    // 0xFF.
    const uint8_t value = static_cast<uint8_t>((~paddr & strap) | (padr & paddr));
    static bool told = false;
    if (!told) {
        told = true;
        std::printf("[PORTA] first read = 0x%02X (PADDR=0x%02X PAPCR=0x%02X PA5=%d) edition %s\n", value, paddr, papcr,
                    (value >> 5) & 1, rackEdition() ? "VQ4400R (rack)" : "VQ4400 (keyboard)");
    }
    return value;
}

uint8_t H8S2350Emulator::readPort6() {
    const ForcedColumns& forced = forcedColumns();
    const uint8_t select = portFile[9] & 0x0F;
    // A forced value replaces the column's resting level, not the final result: pressed switches
    // and the port's output pins are still applied to it below.
    uint8_t base = forced.forced[select] ? forced.value[select] : switchColumnBase[select];
    // Selects 0-7 have a switch row, and a pressed switch pulls its bit low: base 0xFF with row
    // bits 0x04 gives 0xFB. Selects 8-15 keep their base value.
    if ((select & 0x08) == 0) base = static_cast<uint8_t>(base & ~panelInputs.switchRow(select & 7));
    const uint8_t p6ddr = portFile[10], p6dr = portFile[11];
    // Output pins (P6DDR bit 1) read back P6DR, so the switches show through on the input pins
    // alone.
    const uint8_t value = static_cast<uint8_t>((base & ~p6ddr) | (p6dr & p6ddr));
    static const uint64_t limit = EnvSwitch("VQ4K_PORT6LOG").number(24);
    static uint64_t shown = 0;
    if (shown < limit) {
        ++shown;
        std::printf("[PORT6] select=0x%X -> 0x%02X at PC=0x%06X\n", select, value, instructionStartPC);
    }
    return value;
}

// For callers that do not hold panelMutex. Code that already holds it must call the Locked form,
// since std::mutex cannot be taken twice by one thread.
void H8S2350Emulator::accumulateLedDuty() {
    std::lock_guard<std::mutex> lock(panelMutex);
    accumulateLedDutyLocked();
}

// The caller holds panelMutex. The time since the last call is charged to the row and lines as
// they are latched now, so this must run before p1drLatch or ledDataLatch changes; otherwise the
// old pattern's time goes to the new one.
void H8S2350Emulator::accumulateLedDutyLocked() {
    const uint64_t now = m_cycles;
    const uint64_t elapsed = now - ledLastChangeCycle;
    ledLastChangeCycle = now;
    // The top three bits give a row from 0 to 7, so the index needs no range check: 0x60 selects
    // row 3.
    const unsigned row = p1drLatch >> 5;
    ledRowCycles[row] += elapsed;
    for (unsigned k = 0; k < 8; ++k)
        if (ledDataLatch & (1u << k)) ledOnCycles[row][k] += elapsed;
    for (unsigned j = 0; j < 4; ++j)
        if (p1drLatch & (1u << j)) ledOnCycles[row][8 + j] += elapsed;
}

// Reports the duty from the time accumulated so far. A row with less than one window of selected
// time returns its cached duty and keeps collecting, so frequent snapshots do not produce ratios
// from a few cycles.
LedDutySnapshot H8S2350Emulator::snapshotLedDuty() {
    LedDutySnapshot snap;
    std::lock_guard<std::mutex> lock(panelMutex);
    // One millisecond of selected time per row: 10,000 cycles at 10 MHz. A line lit for 2,500 of
    // them gets duty 0.25.
    const uint64_t window = mcuClockHz / 1000;
    for (unsigned row = 0; row < 8; ++row) {
        if (ledRowCycles[row] >= window) {
            for (unsigned line = 0; line < 12; ++line) {
                ledDutyCache[row][line] = static_cast<float>(static_cast<double>(ledOnCycles[row][line]) /
                                                             static_cast<double>(ledRowCycles[row]));
                ledOnCycles[row][line] = 0;
            }
            // The row total is cleared together with its line counts, after all twelve divisions
            // have used it, so each new ratio covers one common stretch of time.
            ledRowCycles[row] = 0;
        }
        for (unsigned line = 0; line < 12; ++line) snap.duty[row][line] = ledDutyCache[row][line];
    }
    snap.mute = (p1drLatch >> 4) & 1;
    return snap;
}

void H8S2350Emulator::writeP1dr(uint8_t value) {
    {
        // The latch changes under the panel mutex: snapshots read its mute bit on host threads.
        std::lock_guard<std::mutex> lock(panelMutex);
        // Charges the time up to now to the old row and lines, so it must come before the latch is
        // replaced.
        accumulateLedDutyLocked();
        p1drLatch = value;
    }
    // Called after the mutex is released, so a hook that takes an LED snapshot does not deadlock.
    if (portTraceHook) portTraceHook(value, false);
}

void H8S2350Emulator::writeP2dr(uint8_t value) {
    portFile[3] = value;
    const bool e = (value & 0x10) != 0;
    // A nibble is taken on the rising edge of E. Further writes with E still high change nothing,
    // and E must go low before the next nibble counts.
    if (e && !(lcdBusState & 0x80)) {
        const bool secondNibble = (lcdBusState & 0x01) != 0;
        lcdBusState ^= 0x01;
        // The high nibble comes first: 0x4 and then 0x1 give 0x41. The eight-bit latch pushes out
        // what the previous byte left, so it needs no clearing.
        lcdNibbleLatch = static_cast<uint8_t>((lcdNibbleLatch << 4) | (value & 0x0F));
        if (secondNibble) {
            // Bit 6 is sampled with the second nibble and decides for the whole byte whether it is
            // data or a command.
            const bool data = (value & 0x40) != 0;
            ++lcdBusBytes;
            if (lcdBusBytes <= 16 || isLcdTraceEnabled())
                std::printf("[LCD-P2DR#%u] %s=0x%02X PC=0x%06X\n", lcdBusBytes, data ? "DATA" : "CMD", lcdNibbleLatch,
                            instructionStartPC);
            if (gpioLcdAdapter) {
                if (data)
                    gpioLcdAdapter->deliverData(lcdNibbleLatch);
                else
                    gpioLcdAdapter->deliverCommand(lcdNibbleLatch);
            }
        }
    }
    // The level of E is stored on every write, falling ones included, because the next edge test
    // compares against it; the nibble phase in bit 0 is kept.
    lcdBusState = static_cast<uint8_t>((lcdBusState & 0x7F) | (e ? 0x80 : 0));
}
