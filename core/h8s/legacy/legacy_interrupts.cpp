// The interrupt controller's legacy entry points and the timer-and-interrupt stub: a latch of
// eight low vectors beside the live pending set, its dispatch from the step loop, and a
// compare timer. None of them changes which interrupt the CPU takes: triggerInterrupt latches
// only vectors 0-7 and the enable mask that the dispatch needs stays 0 unless
// enableInterrupt is called.
#include "core/h8s/h8s2350_emulator.h"

#include <atomic>
#include <cstdio>

using namespace mcu;

namespace {
std::atomic<uint32_t> deadPathNotices{0};
constexpr uint32_t kDeadPathNoticeCap = 8;
}  // namespace

void H8S2350Emulator::triggerInterrupt(uint32_t vector) {
    if (deadPathNotices.fetch_add(1, std::memory_order_relaxed) < kDeadPathNoticeCap)
        std::printf(
            "[DEAD-IRQ-PATH] triggerInterrupt(%u = 0x%02X) does NOTHING - it is the parallel dead path, not "
            "irqRaise()/irqTryService(). Whoever called it wanted a real vector; see the comment above this "
            "function.\n",
            vector, vector);
    if (vector <= 7) {
        legacyPendingByte = static_cast<uint8_t>(legacyPendingByte | (1u << vector));
        legacyInterruptPending = true;
    }
}

void H8S2350Emulator::enableInterrupt(uint8_t vector) {
    if (verbose) std::printf("Enable interrupt: %u\n", vector);
    if (vector < 8) legacyEnableMask = static_cast<uint8_t>(legacyEnableMask | (1u << vector));
}

void H8S2350Emulator::disableInterrupt(uint8_t vector) {
    if (verbose) std::printf("Disable interrupt: %u\n", vector);
    if (vector < 8) legacyEnableMask = static_cast<uint8_t>(legacyEnableMask & ~(1u << vector));
}

void H8S2350Emulator::setInterruptPriority(uint8_t vector, uint8_t priority) {
    if (verbose) std::printf("Set interrupt priority: %u %u\n", vector, priority);
    if (vector < 8) legacyPriority[vector] = priority;
}

void H8S2350Emulator::handleTimerInterrupt() {
    if (verbose) std::printf("Timer interrupt handled at PC: 0x%x\n", pc);
    legacyTimerStatus = static_cast<uint8_t>(legacyTimerStatus | 1);
}

// The step loop calls this while the latch flag is set and interrupts are unmasked. The
// handler address comes from RAM or straight from the flash array (never through the bus, so
// no read side effects), and the jump pushes no frame.
void H8S2350Emulator::serviceLegacyInterrupt() {
    const uint8_t ready = static_cast<uint8_t>(legacyPendingByte & legacyEnableMask);
    if (ready != 0) {
        uint32_t i = 0;
        while (!((ready >> i) & 1)) ++i;
        legacyPendingByte = static_cast<uint8_t>(legacyPendingByte & ~(1u << i));
        const uint32_t entry = (vbr & 0xFFFFFF) + 4 * i;
        uint32_t handler = 0;
        if (entry >= 0x100000 && entry + 3 <= 0x17FFFF) {
            handler = readLong(entry);
        } else if (entry + 3 < FlashChip::kSize) {
            for (uint32_t k = 0; k < 4; ++k) {
                const uint16_t w = flashChip.readWord((entry + k) >> 1);
                handler = (handler << 8) | (((entry + k) & 1) ? (w & 0xFFu) : (w >> 8));
            }
        }
        if (handler != 0xFFFFFFFF && handler < FlashChip::kSize) pc = handler;
    }
    legacyInterruptPending = false;
}

void H8S2350Emulator::initTimerAndInterrupts() {
    legacyEnableMask = 0;
    legacyPendingByte = 0;
    for (uint8_t& p : legacyPriority) p = 0;
    legacyInterruptPending = false;
    legacyTimerControl = 0;
    legacyTimerStatus = 0;
    legacyTimerCount = 0;
    legacyTimerCompare = 0;
    legacyTimerAcc = 0;
    std::printf("\xE2\x9C\x85 Timer and Interrupt System initialized\n");
}

void H8S2350Emulator::resetTimerAndInterrupts() {
    legacyPendingByte = 0;
    legacyInterruptPending = false;
    legacyTimerStatus = 0;
    legacyTimerCount = 0;
    legacyTimerAcc = 0;
    if (verbose) std::printf("Timer and Interrupt System reset\n");
}

// Every 1,000 accumulated cycles the counter advances; at or above the compare value with
// the compare enabled, vector 32 goes to the legacy trigger.
void H8S2350Emulator::tickLegacyTimer(uint32_t cycles) {
    legacyTimerAcc += cycles;
    while (legacyTimerAcc >= 1000) {
        legacyTimerAcc -= 1000;
        ++legacyTimerCount;
        if (legacyTimerCount >= legacyTimerCompare && (legacyTimerControl & 1)) triggerInterrupt(32);
    }
}
