// The legacy timer block (VQ4K_LEGACYPERIPH): an older, coarse model that works on the
// register fields of the peripheral stubs, run from the peripheral tick's "legacy" stage with
// the tick's cycles. It requests interrupts through the live controller.
//
// - Compare channels: the six TPU stub channels share the 16-bit counter, which advances by
//   the cycles once for every enabled channel (in channel order). Channel k has compare A in
//   its TGR and compare B in control bytes 3k + 1 (high) and 3k + 2 (low); the advance that
//   reaches a compare value sets TSR bit k and, when the compare's enable bit (control byte
//   3k bit 0 for A, bit 1 for B) is set, interrupts are unmasked and no interrupt is in
//   service, raises vector 32 + 2k (A) or 33 + 2k (B).
// - Square wave: while PPG control bit 0 is set and its period is not 0, PPG status bit 1
//   toggles once per period (bit 0 records that a period elapsed).
// - Watchdog: while its control bit 0 is set, TCNT advances by the cycles; passing 0x10000
//   sets the overflow status and either resets the MCU (control bit 6) or raises vector 6
//   (control bit 5).
// - A/D: every 2,000 cycles a pseudo-random 10-bit value is stored in the selected channel's
//   ADDR, ADCSR bit 6 is set and, with ADCSR bit 5, vector 8 is raised.
// - Transfer: each active DMA stub channel with a count moves one unit (a word in
//   full-address mode, else a byte) per tick; when its count ends it stops, sets its status
//   bit and, with control bit 8 + c, raises vector 28 + c.
#include "core/h8s/h8s2350_emulator.h"

#include <cstdio>

using namespace mcu;

namespace {
// True when advancing a 16-bit counter from `from` by `by` reaches `target`.
bool reaches(uint16_t from, uint64_t by, uint16_t target) {
    const uint16_t distance = static_cast<uint16_t>(target - from);
    return distance == 0 ? by >= 0x10000 : distance <= by;
}
}  // namespace

void H8S2350Emulator::legacyTimerBlockStep(uint32_t cycles) {
    // Compare channels.
    for (uint32_t k = 0; k < 6; ++k) {
        if (!((stubTpuEnable >> k) & 1)) continue;
        const uint16_t from = stubTpuTcnt;
        stubTpuTcnt = static_cast<uint16_t>(from + cycles);
        const uint8_t control = stubTpuControl[3 * k];
        const uint16_t compareB = static_cast<uint16_t>((stubTpuControl[3 * k + 1] << 8) | stubTpuControl[3 * k + 2]);
        const bool mayInterrupt = interruptsUnmasked() && !inService;
        if (reaches(from, cycles, stubTpuTgr[k])) {
            stubTpuTsr = static_cast<uint16_t>(stubTpuTsr | (1u << k));
            if ((control & 1) && mayInterrupt) irqRaise(32 + 2 * k);
        }
        if (reaches(from, cycles, compareB)) {
            stubTpuTsr = static_cast<uint16_t>(stubTpuTsr | (1u << k));
            if ((control & 2) && mayInterrupt) irqRaise(33 + 2 * k);
        }
    }

    // Square wave.
    if ((stubPpgControl & 1) && stubPpgPeriod != 0) {
        const uint64_t total = uint64_t{stubPpgCount} + cycles;
        const uint64_t periods = total / stubPpgPeriod;
        stubPpgCount = static_cast<uint16_t>(total % stubPpgPeriod);
        if (periods != 0) stubPpgStatus = static_cast<uint16_t>(stubPpgStatus | 1);
        if (periods & 1) stubPpgStatus = static_cast<uint16_t>(stubPpgStatus ^ 2);
    }

    // Watchdog.
    if (stubWdtControl & 1) {
        const uint64_t total = uint64_t{stubWdtTcnt} + cycles;
        stubWdtTcnt = static_cast<uint16_t>(total);
        if (total >= 0x10000) {
            stubWdtStatus = static_cast<uint16_t>(stubWdtStatus | 1);
            stubWdtTimedOut = true;
            if (stubWdtControl & 0x40) {
                std::printf("[WDT] Watchdog timeout - system reset\n");
                reset();
                return;
            }
            if (stubWdtControl & 0x20) irqRaise(6);
        }
    }

    // Random-value A/D source.
    stubAdcAcc += cycles;
    if (stubAdcAcc >= 2000) {
        stubAdcAcc %= 2000;
        uint32_t x = stubAdcSpare != 0 ? stubAdcSpare : 0x2545F491u;  // xorshift32
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        stubAdcSpare = x;
        stubAddr[stubAdcChannel & 7] = static_cast<uint16_t>(x & 0x3FF);
        stubAdcsr = static_cast<uint16_t>(stubAdcsr | 0x40);
        stubAdcDone = true;
        if (stubAdcsr & 0x20) irqRaise(8);
    }

    // Transfer channels.
    for (uint32_t c = 0; c < 4; ++c) {
        if (!stubDma.active[c] || stubDma.count[c] == 0) continue;
        const bool word = (stubDma.control >> c) & 1;
        if (word) {
            writeWord(stubDma.destination[c], readWord(stubDma.source[c]));
        } else {
            writeByte(stubDma.destination[c], readByte(stubDma.source[c]));
        }
        stubDma.source[c] += word ? 2 : 1;
        stubDma.destination[c] += word ? 2 : 1;
        if (--stubDma.count[c] == 0) {
            stubDma.active[c] = false;
            stubDma.status = static_cast<uint16_t>(stubDma.status | (1u << c));
            if ((stubDma.control >> (8 + c)) & 1) irqRaise(28 + c);
        }
    }
}
