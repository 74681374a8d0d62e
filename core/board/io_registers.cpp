// The on-chip I/O register map: the two entries the bus calls for the register space, with
// the fast decode of the busiest registers, and the legacy switch that decodes the other
// on-chip registers and the board register page and answers unmapped addresses.
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "core/board/io_instruments.h"
#include "core/board/lcd_write_trace.h"
#include "core/board/gpio_lcd_adapter.h"
#include "core/board/led_matrix.h"
#include "core/board/mp_stub.h"
#include "core/board/panel_adc.h"
#include "core/board/switch_matrix.h"
#include "core/h8s/diag/bus_diagnostics.h"
#include "core/h8s/h8s2350_emulator.h"
#include "core/h8s/switches.h"

using namespace mcu;

namespace mcu::io_instruments {

// The object is built on the first call and shared by the whole process, so two emulator instances
// would add to the same counts and lines.
Instruments& instruments() {
    static Instruments i;
    return i;
}

bool legacyIoCensusOn() {
    // The environment is read once, on the first register access that reaches the census; changing
    // the variable later has no effect.
    static const bool on = EnvSwitch("VQ4K_LEGACYIO").nonEmpty();
    return on;
}

}  // namespace mcu::io_instruments

namespace {

using io_instruments::instruments;

// Counts the register access of the current instruction; the bus's word and long paths
// and the peripheral catch-up run inside it.
class IoAccessScope {
public:
    // The destructor undoes the increment on whichever return path the register entry takes, so
    // the depth stays balanced through its many early returns.
    explicit IoAccessScope(uint32_t& depth) : m_depth(depth) { ++m_depth; }
    ~IoAccessScope() { --m_depth; }
    // A copy would run the decrement a second time without a matching increment, and the unsigned
    // depth could wrap below zero.
    IoAccessScope(const IoAccessScope&) = delete;
    IoAccessScope& operator=(const IoAccessScope&) = delete;

private:
    uint32_t& m_depth;
};

bool isPortFastAddress(uint32_t a24, uint32_t low) {
    // P1DR, P2DR, P3DR, P3ODR also answer in the 24-bit form 0x00FFxx.
    const uint32_t page = a24 >> 16;
    // For low = 0xFF60 this accepts 0xFFFF60 and 0x00FF60 but not 0x0FFF60. Callers pass an
    // address already masked to 24 bits.
    return (page == 0xFF || page == 0x00) && (a24 & 0xFFFF) == low;
}

bool onchipPage(uint32_t a24) { return (a24 >> 16) == 0xFF; }

void ioScanCount(uint32_t a24) {
    auto& ins = instruments();
    if (!ins.ioScanActive) return;
    // Addresses below 0x80000 are not counted, which also leaves out the short 0x00FFxx form of
    // the fast ports; the range 0x400000-0x40FFFF is skipped too.
    if (a24 < 0x80000 || (a24 >= 0x400000 && a24 <= 0x40FFFF)) return;
    ++ins.ioScanCounts[a24];
}

void ioTraceLine(bool write, uint32_t pc, uint32_t address, uint8_t value) {
    auto& ins = instruments();
    // Once 1,000 lines are stored later ones are dropped, so the trace keeps the start of a run
    // rather than its end.
    if (!ins.ioTraceOn || ins.ioTraceLines.size() >= 1000) return;
    char line[96];
    std::snprintf(line, sizeof line,
                  write ? "[IOTrace] WRITE PC=0x%X  addr=0x%X  = 0x%X" : "[IOTrace] READ  PC=0x%X  addr=0x%X  -> 0x%X",
                  pc, address, value);
    ins.ioTraceLines.emplace_back(line);
}

void census(uint32_t a24, bool write, uint32_t pc) {
    if (!io_instruments::legacyIoCensusOn()) return;
    // The first access to an address creates a zeroed entry here. Reads and writes share lastPc,
    // so it names the latest access of either kind.
    auto& e = instruments().legacyCensus[a24];
    if (write)
        ++e.writes;
    else
        ++e.reads;
    e.lastPc = pc;
}

std::unordered_set<uint32_t>& unmappedReads() {
    // Holds the 24-bit addresses already reported, so a polling loop prints one notice instead of
    // flooding the output. The set lasts for the process, not for one emulator object.
    static std::unordered_set<uint32_t> s;
    return s;
}
std::unordered_set<uint32_t>& unmappedWrites() {
    static std::unordered_set<uint32_t> s;
    return s;
}

bool panelTraceAddress(uint32_t a24) {
    return (a24 >= 0x200000 && a24 <= 0x3FFFFF) || (a24 >= 0xFFFF28 && a24 <= 0xFFFF2F) || a24 == 0xFFFF4A ||
           a24 == 0xFFFF4B || a24 == 0xFFFF60 || a24 == 0xFFFEB0;
}

// Board page bytes that read back (low 16 bits), with the two shared pairs folded.
int boardByteIndex(uint32_t a16) {
    // After folding, a byte written at 0x0B28 reads back at 0x0A3A and the other way round. The
    // largest index returned is 0x0AF0, which fits the 0xC00 bytes of boardPageBytes; -1 lets the
    // callers' else-if chains go on to the next range.
    if (a16 == 0x0B28) a16 = 0x0A3A;
    if (a16 == 0x0B3A) a16 = 0x0A4C;
    switch (a16) {
        case 0x0100:
        case 0x0101:
        case 0x0102:
        case 0x0200:
        case 0x0201:
        case 0x0202:
        case 0x0300:
        case 0x0301:
        case 0x0302:
        case 0x0303:
        case 0x0304:
        case 0x0402:
        case 0x0500:
        case 0x0501:
        case 0x0502:
        case 0x0A3A:
        case 0x0A4C:
        case 0x0A6E:
        case 0x0A88:
        case 0x0A9A:
        case 0x0AA4:
        case 0x0ADE:
        case 0x0AF0: return static_cast<int>(a16);
        default: return -1;
    }
}

const char* const kIprNames = "ABCDEFGHIJK";
const char* const kBusNames[4] = {"ABWCR", "ASTCR", "WCRH", "WCRL"};

}  // namespace

// Joins the two stop bytes with MSTPCRH on top, so the reset values 0x3F and 0xFF give 0x3FFF. A
// nonzero dtvecr counts as DTC use just like a set DTCER bit. It runs after writes to DTCER,
// DTVECR and MSTPCRL but not MSTPCRH, so a high-then-low pair is judged once, with both halves
// stored.
void H8S2350Emulator::auditModuleStopNow() {
    bool anyDtcer = dtvecr != 0;
    for (uint8_t d : dtcer) anyDtcer = anyDtcer || d != 0;
    auditModuleStop(static_cast<uint16_t>((mstpcrh << 8) | mstpcrl), anyDtcer);
}

// ---------------------------------------------------------------------------- construction

// ---------------------------------------------------------------------------- reads

uint8_t H8S2350Emulator::readIoRegister(uint32_t address) {
    IoAccessScope scope(ioAccessDepth);
    // Pending peripheral cycles are flushed before decoding, because the value read may depend on
    // them. An access made while inPeripheralTick is set skips this, so it does not start a flush
    // from inside the tick.
    if (!inPeripheralTick) {
        flushPeripheralCycles();
        peripheralHorizon = 0;
        horizonDropped = true;
    }
    const uint32_t a24 = address & 0xFFFFFF;
    ioScanCount(a24);
    const uint32_t a16 = a24 & 0xFFFF;

    // The fast ports are tested before the page check because they also answer on page 0x00, which
    // onchipPage would reject.
    if (isPortFastAddress(a24, 0xFF61)) return portFile[3];
    if (isPortFastAddress(a24, 0xFF60)) return p1drLatch;
    if (isPortFastAddress(a24, 0xFF62)) return portFile[5];
    if (isPortFastAddress(a24, 0xFF76)) return p3odr;
    if (onchipPage(a24)) {
        if (a16 >= 0xFEB0 && a16 <= 0xFEBF) return ddr[a16 - 0xFEB0];
        // Bits 7 and 3 read as 0. The write path applies the same mask, so the stored value and
        // the value read agree.
        if (a16 >= 0xFEC4 && a16 <= 0xFECE) return ipr[a16 - 0xFEC4] & 0x77;
        uint8_t v = 0;
        // The model's return value says whether it owns the address; v counts only when that is
        // true, otherwise decoding goes on.
        if (adcModelEnabled() && adcReadRegister(a16, v)) return v;
        // With the port A model off, these four addresses fall through, and the legacy switch has
        // no case for them.
        if (portAModelEnabled()) {
            if (a16 == 0xFF59) return readPortA();
            if (a16 == 0xFF69) return padr;
            if (a16 == 0xFF70) return papcr;
            if (a16 == 0xFF77) return paodr;
        }
        if (tpuReadRegister(a16, v)) return v;
        if (a16 >= 0xFF78 && a16 <= 0xFF7E && sciReadRegister(a16, v)) return v;
    }

    // Reached only by accesses the fast decode did not answer, so the census leaves out the ports,
    // DDR and IPR handled above.
    census(a24, false, instructionStartPC);
    // The adapter's two windows are answered ahead of the legacy switch, so these reads are in the
    // census but not in the I/O trace.
    if (gpioLcdAdapter && ((a24 >= 0xFFF400 && a24 <= 0xFFF4FF) || (a24 >= 0xFFFC00 && a24 <= 0xFFFCFF)))
        return gpioLcdAdapter->readAddress(a24);
    return readBoardIo(address);
}

uint8_t H8S2350Emulator::readBoardIo(uint32_t address) {
    const uint32_t a24 = address & 0xFFFFFF;
    // Two windows decode alike: 0x0F0060 and 0xFF0060 name the same register, since only the low
    // 16 bits are used below. Anything outside them reads 0 without a trace line or an unmapped
    // notice.
    if (!((a24 >= 0x0F0000 && a24 <= 0x0FFFFF) || a24 >= 0xFF0000)) return 0;
    const uint32_t a16 = a24 & 0xFFFF;
    uint8_t v = 0xFF;
    bool mapped = true;

    if (a16 <= 0x0021) {
        v = portFile[a16];
    } else if (a16 == 0x0060) {
        // An installed hook takes precedence over the stub; with neither present the read gives
        // 0xFF.
        v = lcdReadHook ? lcdReadHook(0) : (mpStub ? mpStub->readRegister(0x60) : 0xFF);
    } else if (a16 == 0x0061) {
        v = lcdReadHook ? lcdReadHook(1) : (mpStub ? mpStub->readRegister(0x61) : 0xFF);
    } else if (a16 == 0x0062) {
        v = mpStub ? mpStub->readRegister(0x62) : 0xFF;
    } else if (a16 == 0x0063) {
        v = panelAdc ? panelAdc->adsel() : 0;
    } else if (a16 == 0x0064 || a16 == 0x0065 || (a16 >= 0x0070 && a16 <= 0x0075)) {
        // Each even/odd address pair forms one group: 0x0064-0x0065 is group 0, 0x0070-0x0071
        // group 1, up to group 3. With adsel 3, address 0x0073 gives group 2 and channel 3 + 16 =
        // 19.
        const uint32_t group = a16 < 0x0070 ? 0 : (a16 - 0x0070) / 2 + 1;
        uint16_t value = 0;
        if (panelAdc) {
            uint32_t ch = panelAdc->adsel() + 8 * group;
            // Keeps the channel below 32 should adsel exceed 7; an out-of-range result falls back
            // to channel 0.
            if (ch >= 32) ch = 0;
            value = panelAdc->readChannel(static_cast<uint8_t>(ch));
        }
        // The even address gives the low byte and the odd one bits 8-11: a reading of 0xABC comes
        // back as 0xBC and 0x0A.
        v = (a16 & 1) ? static_cast<uint8_t>((value >> 8) & 0x0F) : static_cast<uint8_t>(value);
    } else if (a16 == 0x0066) {
        v = switchMatrix ? switchMatrix->tLines() : 0;
    } else if (a16 == 0x0067) {
        v = switchMatrix ? switchMatrix->scanColumns() : 0xFF;
    } else if (a16 == 0x0068 || a16 == 0x0069) {
        // First 16-bit word of the LED matrix (its first LED's colour), low byte at 0x0068.
        const uint16_t w = ledMatrix ? ledMatrix->rawColour(0) : 0;
        v = a16 == 0x0068 ? static_cast<uint8_t>(w) : static_cast<uint8_t>(w >> 8);
    } else if (a16 == 0x0400) {
        v = lastLcdCommand;
    } else if (a16 == 0x0401) {
        v = lastLcdData;
    } else if (const int board = boardByteIndex(a16); board >= 0) {
        v = boardPageBytes[board];
    } else if (a16 >= 0xFED0 && a16 <= 0xFED9) {
        v = busControl[a16 - 0xFED0];
    } else if (a16 >= 0xFEE0 && a16 <= 0xFF07) {
        // A false return sends the read to the unmapped path below, with the same notice as an
        // address that has no case.
        mapped = dmacReadRegister(a16, v);
    } else if (a16 == 0xFF2C) {
        v = iscrh;
    } else if (a16 == 0xFF2D) {
        v = iscrl;
    } else if (a16 == 0xFF2E) {
        v = ier;
    } else if (a16 == 0xFF2F) {
        v = isr;
    } else if (a16 >= 0xFF30 && a16 <= 0xFF35) {
        v = dtcer[a16 - 0xFF30];
    } else if (a16 == 0xFF37) {
        v = dtvecr;
    } else if (a16 == 0xFF38) {
        v = sbycr;
    } else if (a16 == 0xFF39) {
        v = syscr;
    } else if (a16 == 0xFF3A) {
        v = sckcr;
    } else if (a16 == 0xFF3C) {
        v = mstpcrh;
    } else if (a16 == 0xFF3D) {
        v = mstpcrl;
    } else if (a16 == 0xFF53) {
        v = readPort4();
    } else if (a16 == 0xFF54) {
        const uint8_t dr = portFile[9], dd = portFile[8];
        // Output pins show the data latch and input pins read as 1. With dr 0x5 and dd 0x3, bit 0
        // comes from the latch as 1, bit 1 as 0, and bits 2-3 are inputs, giving 0xD.
        v = static_cast<uint8_t>(((dr & dd) | ~dd) & 0x0F);
    } else if (a16 == 0xFF55) {
        v = readPort6();
    } else if (a16 == 0xFF64) {
        // This is the latch itself, regardless of direction, unlike the pin view at 0xFF54.
        v = portFile[9] & 0x0F;
    } else if (a16 == 0xFF65) {
        v = portFile[11];
    } else if (a16 == 0xFF6E) {
        v = portFile[29];
    } else if (a16 >= 0xFF71 && a16 <= 0xFF74) {
        v = pxpcr[a16 - 0xFF71];
    } else if (a16 >= 0xFF80 && a16 <= 0xFF86) {
        mapped = sciReadRegister(a16, v);
    } else if (a16 == 0xFFFC) {
        v = mstpcrAlias;
    } else if (a16 == 0xFFFE) {
        v = sbycrAlias;
    } else {
        mapped = false;
    }

    if (!mapped) {
        // Set again because a register model that declined the address may have altered v.
        v = 0xFF;
        if (unmappedReads().insert(a24).second)
            std::printf(
                "[IO-UNMAPPED] first read of 0x%06X at PC 0x%06X -> returning 0xFF (NOT a neutral answer - "
                "every bit reads as set)\n",
                a24, instructionStartPC);
    }
    ioTraceLine(false, instructionStartPC, address, v);
    return v;
}

// ---------------------------------------------------------------------------- writes

void H8S2350Emulator::writeIoRegister(uint32_t address, uint8_t value) {
    IoAccessScope scope(ioAccessDepth);
    const uint32_t a24 = address & 0xFFFFFF;
    // The conditions run in this order so that takePanelTraceLine is called only for a watched
    // address while the trace is on. The time printed is the cycle count over the clock rate, in
    // seconds.
    if (bus_diag::settings().panelTrace != 0 && panelTraceAddress(a24) && bus_diag::takePanelTraceLine())
        std::printf("[PANEL-TRACE] IO %06X = %02X  PC=%06X t=%.6f\n", a24, value, instructionStartPC,
                    static_cast<double>(m_cycles) / mcuClockHz);
    // The flush comes before the store, so whatever it runs still sees the old register value.
    if (!inPeripheralTick) {
        flushPeripheralCycles();
        peripheralHorizon = 0;
        horizonDropped = true;
    }
    ioScanCount(a24);
    const uint32_t a16 = a24 & 0xFFFF;

    if (isPortFastAddress(a24, 0xFF60)) return writeP1dr(value);
    if (isPortFastAddress(a24, 0xFF61)) return writeP2dr(value);
    if (isPortFastAddress(a24, 0xFF62)) {
        // Six bits are kept, so writing 0xFF stores 0x3F. The notification follows the store so
        // that the callee finds the new value.
        portFile[5] = value & 0x3F;
        dspLinePortWritten(0xFF62);
        return;
    }
    if (isPortFastAddress(a24, 0xFF76)) {
        p3odr = value & 0x3F;
        dspLinePortWritten(0xFF76);
        return;
    }
    if (onchipPage(a24)) {
        if (a16 >= 0xFEB0 && a16 <= 0xFEBF) {
            ddr[a16 - 0xFEB0] = value;
            if (a16 == 0xFEB2) dspLinePortWritten(0xFEB2);
            // Port 5 and 6 directions are mirrored into the port file, where the port 5 pin read
            // looks for them. The mirror is one-way: a write to 0x0008 in the legacy map changes
            // portFile[8] but leaves ddr[4] alone.
            if (a16 == 0xFEB4) portFile[8] = value & 0x0F;
            if (a16 == 0xFEB5) portFile[10] = value;
            return;
        }
        if (adcModelEnabled() && adcWriteRegister(a16, value)) return;
        if (portAModelEnabled()) {
            // The cast to void lets a function without a result store and return in one statement.
            if (a16 == 0xFF69) return void(padr = value);
            if (a16 == 0xFF70) return void(papcr = value);
            if (a16 == 0xFF77) return void(paodr = value);
            if (a16 == 0xFF59) {
                static bool told = false;
                if (!told) {
                    told = true;
                    std::printf("[PORTA-RO-WRITE] 0x%02X at PC=0x%06X - PORTA is READ-ONLY; IGNORED\n", value,
                                instructionStartPC);
                }
                return;
            }
        }
        if (a16 >= 0xFEC4 && a16 <= 0xFECE) {
            const int n = static_cast<int>(a16 - 0xFEC4);
            // Two 3-bit levels share a byte: 0x53 means level 5 in bits 6-4 and level 3 in bits
            // 2-0. The log line prints the value as written, before masking.
            ipr[n] = value & 0x77;
            static bool written[11] = {};
            if (!written[n]) {
                written[n] = true;
                std::printf("[IPR] IPR%c (0x%04X) = 0x%02X at PC=0x%06X  bits6-4 level %u, bits2-0 level %u\n",
                            kIprNames[n], a16, value, instructionStartPC, (value >> 4) & 7u, value & 7u);
            }
            return;
        }
        if (tpuWriteRegister(a16, value)) return;
        if (a16 >= 0xFF78 && a16 <= 0xFF7E && sciWriteRegister(a16, value)) return;
    }

    census(a24, true, instructionStartPC);
    writeBoardIo(address, value);
}

void H8S2350Emulator::writeBoardIo(uint32_t address, uint8_t value) {
    const uint32_t a24 = address & 0xFFFFFF;
    if (!((a24 >= 0x0F0000 && a24 <= 0x0FFFFF) || a24 >= 0xFF0000)) return;
    const uint32_t a16 = a24 & 0xFFFF;
    // Traced before decoding, so writes that turn out to be unmapped appear in the trace as well.
    ioTraceLine(true, instructionStartPC, address, value);
    bool mapped = true;

    if (a16 <= 0x0021) {
        const uint8_t old = portFile[a16];
        portFile[a16] = value;
        // The port number comes from the pair index plus one: 0x0009 is in pair 4, hence port 5.
        // The old value has to be taken before the store.
        logPortChange(static_cast<uint8_t>((a16 >> 1) + 1), old, value);
        // Port 5's data byte, written through the port file, also reaches the LCD hook with the
        // same flag 1 that 0x0061 uses for data.
        if (a16 == 0x0009 && lcdBusHook) lcdBusHook(value, 1);
    } else if (a16 == 0x0060) {
        // Kept for reading back at 0x0400; a read of 0x0060 goes to the hook or stub instead.
        lastLcdCommand = value;
        if (lcdBusHook) lcdBusHook(value, 0);
        traceLcdWrite(false, value, LcdWriteSource::DIRECT);
    } else if (a16 == 0x0061) {
        lastLcdData = value;
        if (lcdBusHook) lcdBusHook(value, 1);
        traceLcdWrite(true, value, LcdWriteSource::DIRECT);
    } else if (a16 == 0x0062) {
        if (mpStub) mpStub->writeRegister(0x62, value);
    } else if (a16 == 0x0063) {
        // Three bits, so the highest channel the read side can form from this is 7 + 24 = 31.
        if (panelAdc) panelAdc->setAdsel(value & 7);
    } else if (a16 == 0x0066) {
        if (switchMatrix) switchMatrix->setTLines(value);
    } else if (a16 == 0x0068) {
        if (ledMatrix) ledMatrix->setRow(value & 3);
    } else if (a16 == 0x0069) {
        if (ledMatrix) {
            // The columns are set before the latch so that the latch takes the value of this
            // write.
            ledMatrix->setColumns(value & 0x3F);
            ledMatrix->latchColumns();
        }
    } else if (a16 == 0x0400) {
        // Stores the byte without calling the LCD hook or trace, unlike a write to 0x0060.
        lastLcdCommand = value;
    } else if (a16 == 0x0401) {
        lastLcdData = value;
    } else if (const int board = boardByteIndex(a16); board >= 0) {
        boardPageBytes[board] = value;
    } else if (a16 >= 0xFED0 && a16 <= 0xFED9) {
        const uint32_t n = a16 - 0xFED0;
        const uint8_t old = busControl[n];
        // Bit 4 of DRAMCR can be cleared but not set by a write: with old 0x00, writing 0xFF
        // stores 0xEF. The other bits are taken as written.
        busControl[n] = n == 7 ? static_cast<uint8_t>(value & (old | 0xEF)) : value;
        if (n < 4 && busControl[n] != old) {
            static int shown = 0;
            if (shown < 8) {
                ++shown;
                std::printf("[BUS] %s = 0x%02X at PC=0x%06X\n", kBusNames[n], busControl[n], instructionStartPC);
            }
        }
        if (n != 5 && n != 8) rebuildBusTiming();  // BCRL and RTCNT do not change the timing
    } else if (a16 >= 0xFEE0 && a16 <= 0xFF07) {
        mapped = dmacWriteRegister(a16, value);
    } else if (a16 == 0xFF2C) {
        iscrh = value;
    } else if (a16 == 0xFF2D) {
        iscrl = value;
    } else if (a16 == 0xFF2E) {
        ier = value;
        static bool told = false;
        if (value != 0 && !told) {
            told = true;
            std::printf("[AUDIT-2] IER = 0x%02X at PC=0x%06X - external IRQ pins are NOT modelled\n", value,
                        instructionStartPC);
        }
    } else if (a16 == 0xFF2F) {
        // A write can clear flags but not raise them: isr 0x05 with value 0xFE leaves 0x04.
        isr &= value;
    } else if ((a16 >= 0xFF30 && a16 <= 0xFF35) || a16 == 0xFF37) {
        (a16 == 0xFF37 ? dtvecr : dtcer[a16 - 0xFF30]) = value;
        auditModuleStopNow();
    } else if (a16 == 0xFF38) {
        sbycr = value;
    } else if (a16 == 0xFF39) {
        // Bits 6 and 2 are dropped, so 0xFF is stored as 0xBB. The copy below makes the board byte
        // at 0x0100 read the same value until that byte is itself written.
        syscr = value & 0xBB;
        boardPageBytes[0x100] = syscr;
        static int shown = 0;
        if (shown < 4) {
            ++shown;
            std::printf("[SYSCR] = 0x%02X at PC=0x%06X: interrupt control mode %d\n", syscr, instructionStartPC,
                        (syscr & 0x20) ? 2 : 0);
        }
    } else if (a16 == 0xFF3A) {
        sckcr = value;
        static bool told = false;
        if ((value & 7) != 0 && !told) {
            told = true;
            std::printf("[AUDIT-2] SCKCR = 0x%02X - medium-speed mode is NOT modelled\n", value);
        }
    } else if (a16 == 0xFF3C) {
        mstpcrh = value;
    } else if (a16 == 0xFF3D) {
        mstpcrl = value;
        auditModuleStopNow();
    } else if (a16 == 0xFF64) {
        portFile[9] = value & 0x0F;
        static int shown = 0;
        if (shown < 24) {
            ++shown;
            std::printf("[P5DR] = 0x%X (G=%d C=%d B=%d A=%d) at PC=0x%06X\n", value & 0x0F, (value >> 3) & 1,
                        (value >> 2) & 1, (value >> 1) & 1, value & 1, instructionStartPC);
        }
        // The hook receives the unmasked byte, although only the low four bits were stored.
        if (portTraceHook) portTraceHook(value, true);
    } else if (a16 == 0xFF65) {
        portFile[11] = value;
    } else if (a16 == 0xFF6E) {
        const uint8_t old = portFile[29];
        portFile[29] = value;
        // Only a change of bit 1 is passed on: 0x00 to 0x02 notifies, 0x02 to 0x03 does not.
        if ((old ^ value) & 0x02) dspLinePortWritten(0xFF6E);
    } else if (a16 >= 0xFF71 && a16 <= 0xFF74) {
        pxpcr[a16 - 0xFF71] = value;
    } else if ((a16 >= 0xFF80 && a16 <= 0xFF86) || (a16 >= 0xFF88 && a16 <= 0xFF8D)) {
        mapped = sciWriteRegister(a16, value);
    } else if (a16 == 0xFFFC) {
        // The alias has its own byte; mstpcrh, mstpcrl and the module-stop audit are not touched.
        mstpcrAlias = value;
        std::printf("[WARN] Using legacy alias 0xFFFC for MSTPCR; please fix FW address to 0xFFFF3C\n");
        std::printf("[H8S] MSTPCR=0x%02X (modules %s)\n", value, value != 0 ? "STOP" : "ENABLED");
    } else if (a16 == 0xFFFE) {
        sbycrAlias = value;
        std::printf("[WARN] Using legacy alias 0xFFFE for SBYCR; please fix FW address to 0xFFFF38\n");
        std::printf("[H8S] SBYCR=0x%02X\n", value);
    } else {
        mapped = false;
    }

    // The short circuit keeps mapped addresses out of the set, and each unmapped address is
    // reported once with its first value.
    if (!mapped && unmappedWrites().insert(a24).second)
        std::printf(
            "[IO-UNMAPPED-WRITE] first write of 0x%06X = 0x%02X at PC 0x%06X - DISCARDED (the firmware "
            "believes it configured this)\n",
            a24, value, instructionStartPC);
}
