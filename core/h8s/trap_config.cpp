// TRAPA vector-base configuration: the locked report configuration, its autodetect, and
// the vector writer the built-in tests use.
#include <cstdio>

#include "core/h8s/h8s2350_emulator.h"

using namespace mcu;

// A config with locked set is still stored, but it then blocks later calls here and in
// autodetectTrapBase.
void H8S2350Emulator::setTrapConfig(const TrapConfig& config) {
    if (trapConfig.locked) return;
    trapConfig = config;
    if (verbose)
        std::printf("[TRAP] configuration set: autodetect=%u baseIndex=0x%x locked=%u\n", unsigned{config.autodetect},
                    unsigned{config.baseIndex}, unsigned{config.locked});
}

void H8S2350Emulator::autodetectTrapBase() {
    if (trapConfig.locked) return;
    static constexpr uint32_t kCandidates[] = {0x00, 0x10, 0x20, 0x40, 0x80};
    static constexpr uint32_t kProbes[] = {0, 1, 2, 3, 0x10, 0x20, 0x40};
    const uint32_t base = getVBR();
    uint32_t best = kCandidates[0];
    int bestScore = -1;
    for (uint32_t b : kCandidates) {
        int score = 0;
        for (uint32_t k : kProbes) {
            const uint32_t w = readLong(base + 4 * (b + k));
            // Entries that look like code addresses score highest: 0x00002108 earns 2 + 1 for
            // being non-zero + 1 for being even, so 4. Zero earns 3 and 0xFFFFFFFF nothing.
            if (w < 0x1000000u || (w >= 0xFFF80000u && w <= 0xFFF81FFFu))
                score += 2 + (w != 0 ? 1 : 0);
            else if (w != 0xFFFFFFFFu)
                score += 1;
            if ((w & 1) == 0) score += 1;
        }
        // Strictly greater, so on a tie the earlier, lower candidate wins.
        if (score > bestScore) {
            bestScore = score;
            best = b;
        }
    }
    trapConfig.baseIndex = static_cast<uint16_t>(best);
    // Locks even a poor result, so detection runs at most once until the lock is cleared
    // elsewhere.
    trapConfig.locked = 1;
    std::printf("[TRAP] autodetect baseIndex=0x%x (score=%d)\n", best, bestScore);
    for (uint32_t i = 0; i < 8; ++i) std::printf("[TRAP] V[%x+%u]=%x\n", best, i, readLong(base + 4 * (best + i)));
}

void H8S2350Emulator::writeTrapaVector(uint32_t base, uint8_t n, uint32_t handler) {
    // 32 is 4 * 8, the same slot executeTrapa reads: base 0 and n 1 give 0x24.
    const uint32_t at = foldAddress24(base + 4u * n + 32u);
    writeByte(at, 0x00);
    writeByte(at + 1, static_cast<uint8_t>(handler >> 16));
    writeByte(at + 2, static_cast<uint8_t>(handler >> 8));
    writeByte(at + 3, static_cast<uint8_t>(handler));
}
