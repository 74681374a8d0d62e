// CPU reset: registers, reset vector with its checks, stack and EXR set-up, the TRAPA
// configuration, the RAM fill and the stack canaries.
#include <algorithm>
#include <cstdio>

#include "core/h8s/diag/forensics_state.h"
#include "core/h8s/h8s2350_emulator.h"
#include "core/h8s/cpu_switches.h"

using namespace mcu;

namespace {

// Brings the emulated CPU to its start state. Registers are cleared first, then the start address
// is picked from the vector at address 0, with a fixed fallback. The stack pointer, EXR, flags and
// trap settings follow, then the RAM fill, and after it the guard words below the stack. The
// timers come last, once inReset is cleared. The ROM checks only print: a failed one never stops
// the reset.
constexpr uint32_t kFallbackPc = 0x810;  // the firmware's fixed entry point
constexpr uint32_t kStackTop = 0xF82000;
constexpr uint32_t kCanaryWord = 0xAA55AA55;

}  // namespace

// The forensics object must exist before the first call, since it is dereferenced unconditionally,
// and the ROM image must be loaded, or the start address falls back to kFallbackPc.
void H8S2350Emulator::reset() {
    ++codeGeneration;
    std::printf("Resetting H8S/2350 Emulator...\n");
    std::printf("[DEBUG] \xF0\x9F\x94\x84 H8S2350Emulator::reset() called\n");

    // Stays set across the vector reads, the stack push and the canary writes below. Any early
    // return added in between would have to clear it.
    inReset = true;
    forensics->shadowCallStack.clear();
    forensics->shadowCallDepth = 0;
    std::fill(std::begin(forensics->stackStoreLog), std::end(forensics->stackStoreLog), StackStoreEntry{});
    forensics->stackStoreCount = 0;

    std::fill(std::begin(er), std::end(er), 0u);  // and with them every register view
    pc = sp = 0;
    ccr = exr = 0;
    vbr = 0;
    flags = 0;

    // Reset vector.
    const std::vector<uint8_t>& rom = flashChip.image;
    const uint32_t romSize = static_cast<uint32_t>(rom.size());
    uint32_t bootPc = kFallbackPc;
    if (romSize < 4) {
        std::printf("\xE2\x9D\x8C [BOOT] ROM too small for reset vector\n");
    } else {
        // Only the low 24 bits form an address: 0x01000810 would start at 0x810. An all-ones word,
        // or a target at or past the ROM end, leaves bootPc at the fallback.
        const uint32_t v = readLong(0);
        std::printf("[BOOT] vec0=%x -> pc=%x, rom_size=%u\n", v, v & 0xFFFFFF, romSize);
        if (v == 0xFFFFFFFFu) {
            std::printf("\xE2\x9D\x8C [BOOT] vec0=0xFFFFFFFF -> ROM not properly mapped to 0x000000!\n");
        } else if ((v & 0xFFFFFF) < romSize) {
            std::printf("\xE2\x9C\x85 [BOOT] Reset vector valid, points to ROM\n");
            bootPc = v & 0xFFFFFF;
        } else {
            std::printf("\xE2\x9D\x8C [BOOT] Reset PC %x outside ROM -> map/alias error\n", v & 0xFFFFFF);
        }
        std::printf("[BOOT] ROM vs Bus validation around PC 0x%x:\n", bootPc);
        bool mismatch = false;
        // Stops at the ROM end, so a 0x820-byte image with bootPc 0x810 gets 16 comparisons rather
        // than 32.
        for (uint32_t i = 0; i < 32 && bootPc + i < romSize; ++i) {
            const uint8_t romByte = rom[bootPc + i];
            const uint8_t busByte = fetchByte(bootPc + i);
            if (romByte != busByte) {
                mismatch = true;
                std::printf("\xE2\x9D\x8C Mismatch at +%x: ROM=0x%x vs Bus=0x%x\n", i, romByte, busByte);
            }
        }
        if (mismatch)
            std::printf("\xE2\x9D\x8C [BOOT] ROM vs Bus mismatch - check endianness/aliasing\n");
        else
            std::printf("\xE2\x9C\x85 [BOOT] ROM and Bus data identical - memory mapping OK\n");
    }

    pc = bootPc;
    setSP24(kStackTop);
    ccr = 0;

    const bool irqHack = irqHackEnabled();
    // The low three bits hold the interrupt mask level: 0x7F gives level 7, 0x80 gives level 0.
    exr = irqHack ? 0x80 : 0x7F;
    if (irqHack)
        std::printf("[IRQ-HACK] on: EXR=0x%04X - the OLD scaffold (bit 7 is TRACE, not a mask - BUG71)\n", exr);
    else
        std::printf("[IRQ-HACK] off: EXR=0x%04X per rendered page 68 + section 4.2.3 (T=0, reserved=1, mask=7)\n", exr);

    flags = static_cast<uint8_t>((flags & 0xE4) | h8s_flags::Z);

    // Pushes a 32-bit word by hand, moving SP from 0xF82000 to 0xF81FFC. The value is the fallback
    // address even when the vector chose another start.
    setSP24(getSP24() - 4);
    writeLong(getSP24(), kFallbackPc);

    syscr = 0x01;
    vbr = 0;
    if (trapConfig.autodetect != 0 && trapConfig.locked == 0) autodetectTrapBase();
    // Assigned after the autodetection, so these values replace whatever trapConfig held by then.
    trapConfig = TrapConfig{0, 8, 1};
    std::printf("[Mode 4 Advanced] VBR=0x%x, TRAPA base=%x, PC width=24-bit, vectors=32-bit\n", getVBR(),
                unsigned{trapConfig.baseIndex});

    const uint32_t vec0 = readLong(0);
    const uint32_t vec1 = readLong(4);
    std::printf("[BOOT] i8.txt sanity: vec0=0x%x vec1=0x%x\n", vec0, vec1);
    std::printf("[BOOT] ROM[0..7]: ");
    for (uint32_t i = 0; i < 8 && i < romSize; ++i) std::printf("%02x ", rom[i]);
    std::printf("\n");
    // Compares all 32 bits and affects only the message: another in-range vector is reported as
    // unexpected, yet pc still uses it.
    if (vec0 == kFallbackPc)
        std::printf("\xE2\x9C\x85 [BOOT] Reset vector correct: PC will be 0x%x\n", vec0);
    else
        std::printf("\xE2\x9D\x8C [BOOT] Reset vector unexpected: got 0x%x, expected 0x00000810\n", vec0);
    std::printf("[BOOT] First 16 bytes at PC: ");
    for (uint32_t i = 0; i < 16 && pc + i < romSize; ++i) std::printf("%02x ", fetchByte(pc + i));
    std::printf("\n");

    instructionCount = 0;
    halted = false;
    verbose = false;

    // Frees the previous array, so a raw pointer into it must not be kept across a reset.
    opHistogram = std::make_unique<uint64_t[]>(256);  // value-initialised: all zero
    std::printf("[OPCODE-AUDIT] Coverage tracking initialized for 256 primary opcodes\n");

    std::fill(onchip_ram.begin(), onchip_ram.end(), kRamFill);
    std::fill(cpu_ram.begin(), cpu_ram.end(), kRamFill);
    std::fill(external.begin(), external.end(), kRamFill);

    std::printf("H8S/2350 Emulator reset complete - starting at 0x%x\n", pc);

    const uint32_t s = getSP24();
    // With SP at 0xF81FFC the guarded span is 0xF81DFC to 0xF81EFC, with two words at each end.
    // They are written after the RAM fill so that it cannot overwrite them.
    stackCanaryLow = s - 0x200;
    stackCanaryHigh = s - 0x100;
    writeLong(stackCanaryLow, kCanaryWord);
    writeLong(stackCanaryLow + 4, kCanaryWord);
    writeLong(stackCanaryHigh - 8, kCanaryWord);
    writeLong(stackCanaryHigh - 4, kCanaryWord);
    std::printf("[CANARY] Initialized at 0x%06X-0x%06X and 0x%06X-0x%06X (SP=0x%06X)\n", stackCanaryLow,
                stackCanaryLow + 8, stackCanaryHigh - 8, stackCanaryHigh, s);

    inReset = false;
    std::printf("[IRQ-SCHEDULE] IRQs will be re-enabled after 1000 CPU steps for controlled testing\n");

    // The timers start again from their reset state: what they were still to count is
    // counted first (as every tick before the reset would have).
    catchUpDeferredStages();
    resetTpuChannels();
}
