// The 10-bit A/D converter: result registers, single and scan conversions timed in MCU
// cycles, ADF and the ADI interrupt (vector 28). AN4-AN7 read the four knob groups at the
// multiplexer input that P1DR bits 7-5 select.
#include <cstdio>

#include "core/h8s/h8s2350_emulator.h"
#include "core/h8s/switches.h"

using namespace mcu;

namespace {

constexpr uint8_t ADF = 0x80, ADIE = 0x40, ADST = 0x20, SCAN = 0x10, CKS = 0x08;
constexpr uint32_t kAdi = 28;

// The defaults keep tracing off: with no lines left, adcTraceDue returns before it looks at the
// time.
struct AdcTrace {
    double start = 1e30;
    long left = 0;
};

// The switch is parsed once, on the first call, as start second and line count: "2.5:100" allows
// 100 lines from 2.5 s on. Unless both numbers parse, the defaults stay.
AdcTrace& adcTrace() {
    static AdcTrace t = [] {
        AdcTrace out;
        const EnvSwitch s("VQ4K_ADCTRACE");
        double at = 0;
        long count = 0;
        if (s.nonEmpty() && std::sscanf(s.value().c_str(), "%lf:%ld", &at, &count) == 2) {
            out.start = at;
            out.left = count;
        }
        return out;
    }();
    return t;
}

// Whether the next [ADC-TRACE] line is due at MCU cycle `cycles`, which then counts against
// the budget; `now` is the time in seconds. The time is only worked out while lines are left.
bool adcTraceDue(uint64_t cycles, uint32_t clockHz, double& now) {
    AdcTrace& t = adcTrace();
    if (t.left <= 0) return false;
    now = static_cast<double>(cycles) / clockHz;
    if (now < t.start) return false;
    --t.left;
    return true;
}

}  // namespace

bool H8S2350Emulator::readAdcModelSwitch() { return !EnvSwitch("VQ4K_ADC").isOffExact(); }

// Returns true when the address belongs to the converter. A result is read a byte at a time: 0x2A5
// is held as 0xA940, so the even address gives 0xA9 and the odd one 0x40, its low six bits zero.
bool H8S2350Emulator::adcReadRegister(uint32_t a16, uint8_t& value) {
    if (a16 >= 0xFF90 && a16 <= 0xFF97) {
        const uint16_t r = addr[(a16 - 0xFF90) / 2];
        value = (a16 & 1) ? static_cast<uint8_t>(r & 0xC0) : static_cast<uint8_t>(r >> 8);
        double now = 0;
        if (adcTraceDue(m_cycles, mcuClockHz, now))
            std::printf("[ADC-TRACE] t=%.6f rd %04X = %04X ADSEL=%u PC=%06X\n", now, a16 & ~1u, r, p1drLatch >> 5,
                        instructionStartPC);
        return true;
    }
    if (a16 == 0xFF98) {
        // This read is the first half of clearing ADF; the takeClears call in adcWriteRegister is
        // the second.
        adfFlag.noteRead(adcsr, ADF);
        return value = adcsr, true;
    }
    if (a16 == 0xFF99) return value = adcr | 0x3F, true;
    return false;
}

bool H8S2350Emulator::adcWriteRegister(uint32_t a16, uint8_t v) {
    if (a16 >= 0xFF90 && a16 <= 0xFF97) {
        // Static, so the message appears once per result register for the whole process, not per
        // emulator object.
        static bool told[4] = {};
        const unsigned n = (a16 - 0xFF90) / 2;
        if (!told[n]) {
            told[n] = true;
            std::printf(
                "[ADC] write of 0x%02X to ADDR%c (0x%04X) at PC=0x%06X ignored - the result registers are "
                "read-only\n",
                v, 'A' + n, a16, instructionStartPC);
        }
        return true;
    }
    if (a16 == 0xFF99) {
        adcr = v | 0x3F;
        return true;
    }
    if (a16 != 0xFF98) return false;

    const uint8_t old = adcsr;
    // Software can't set ADF: bit 7 of the written value is masked out, and the old flag survives
    // unless takeClears grants its clearing.
    adcsr = static_cast<uint8_t>((v & ~ADF) | (old & ADF & ~adfFlag.takeClears(old, v, ADF)));
    double now = 0;
    if (adcTraceDue(m_cycles, mcuClockHz, now))
        std::printf("[ADC-TRACE] t=%.6f wr ADCSR = %02X (was %02X) ADSEL=%u ch=%u PC=%06X\n", now, adcsr, old,
                    p1drLatch >> 5, adcsr & 7u, instructionStartPC);
    // A write while ADST is already set never restarts the conversion: channel and countdown carry
    // on, and only clearing ADST stops them.
    if (old & ADST) {
        if (!(adcsr & ADST)) {
            adcBusy = false;
            adcCyclesLeft = 0;
        }
        return true;
    }
    if (adcsr & ADST) {
        const bool scan = (adcsr & SCAN) != 0;
        adcBusy = true;
        // A scan starts at the first channel of its group of four: select 6 gives 6 & 4 = 4, so it
        // runs AN4, AN5, AN6. Single mode converts just the selected channel.
        adcChannel = scan ? (adcChannelSelect() & 4) : adcChannelSelect();
        adcCyclesLeft = adcConversionStates();
        static bool announced = false;
        if (!announced) {
            announced = true;
            std::printf(
                "[ADC-START] ADCSR=0x%02X ADCR=0x%02X mode=%s channels=AN%u-AN%u states/channel=%u CKS=%d "
                "ADIE=%d PC=0x%06X\n",
                adcsr, adcr, scan ? "scan" : "single", unsigned{adcChannel}, adcChannelSelect() + 0u,
                adcConversionStates(), (adcsr & CKS) ? 1 : 0, (adcsr & ADIE) ? 1 : 0, instructionStartPC);
        }
    }
    return true;
}

// At most one conversion ends per call, and in a scan the next channel then starts with a full
// countdown.
void H8S2350Emulator::adcStep(uint32_t cycles) {
    if (!adcModelEnabled() || !adcBusy) return;
    if (cycles < adcCyclesLeft) {
        adcCyclesLeft -= cycles;
        return;
    }
    adcCyclesLeft = 0;
    const uint8_t c = adcChannel;
    const unsigned adsel = p1drLatch >> 5;
    // The knob is sampled as the conversion ends, so the P1DR selection at that moment decides
    // which one is read.
    if (c >= 4) analogInputs[c] = panelInputs.knobInput(c - 4u, adsel);
    // AN0-AN3 and AN4-AN7 share the four result registers: AN5 lands in ADDRB, as AN1 does.
    addr[c & 3] = static_cast<uint16_t>(analogInputs[c] << 6);
    double now = 0;
    if (adcTraceDue(m_cycles, mcuClockHz, now))
        std::printf("[ADC-TRACE] t=%.6f conv AN%u = %03X (ADSEL=%u) -> ADDR%c\n", now, unsigned{c}, analogInputs[c],
                    adsel, 'A' + (c & 3));

    // Single mode drops ADST itself, which lets the next write with ADST set start a new
    // conversion.
    if (!(adcsr & SCAN)) {
        adcBusy = false;
        adcsr &= static_cast<uint8_t>(~ADST);
        adfFlag.set(adcsr, ADF);
        if (adcsr & ADIE) {
            irqRaise(kAdi);
            irqRequestService();
        }
        return;
    }
    // In a scan, ADF and the interrupt come only after the last selected channel; then the pass
    // begins again at the group's first, with ADST still set.
    if (c < adcChannelSelect()) {
        adcChannel = static_cast<uint8_t>(c + 1);
    } else {
        adfFlag.set(adcsr, ADF);
        if (adcsr & ADIE) {
            irqRaise(kAdi);
            irqRequestService();
        }
        adcChannel = adcChannelSelect() & 4;
    }
    adcCyclesLeft = adcConversionStates();
}
