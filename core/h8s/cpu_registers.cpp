// Register views and their syncs, SP/PC/VBR access and the CCR composition.
#include <cstdio>

#include "core/h8s/h8s2350_emulator.h"

using namespace mcu;

namespace {

bool validIndex(int n) { return n >= 0 && n < 8; }

}  // namespace

void H8S2350Emulator::setERd(int n, uint32_t value) {
    // An index outside 0-7 is dropped without a report, leaving er[] untouched.
    if (!validIndex(n)) return;
    er[n] = value;
    syncRegAfterLongWrite(n);
}

void H8S2350Emulator::reportWordSyncIndex(int n) const {
    // One flag for the whole process, so the first bad index silences every later one.
    static bool reported = false;
    if (!reported) {
        reported = true;
        std::printf(
            "[SYNC-INDEX] syncRegAfterWordWrite(%d) - index outside 0..7, the word write did NOT "
            "reach er[] (PC=0x%06X)\n",
            n, pc);
    }
}

void H8S2350Emulator::reportByteSyncIndex(int n, bool high) const {
    // One report per distinct value of the index's low six bits (negative counts as 0).
    static uint64_t reportedKeys = 0;
    // Index 72 shares key 8, so it stays silent once 8 was reported.
    const unsigned key = n < 0 ? 0u : static_cast<unsigned>(n) & 0x3Fu;
    if (!(reportedKeys & (uint64_t{1} << key))) {
        reportedKeys |= uint64_t{1} << key;
        std::printf(
            "[SYNC-INDEX] syncRegAfterByteWrite(%d, %s) - index outside 0..7, the byte write did NOT "
            "reach r[]/er[] (PC=0x%06X)\n",
            n, high ? "high" : "low", pc);
    }
}

void H8S2350Emulator::setVBR(uint32_t value) {
    vbr = value & 0xFFFFFF;
    // With the default locked = 1, a VBR write only stores the low 24 bits.
    if (trapConfig.autodetect != 0 && trapConfig.locked == 0) autodetectTrapBase();
}

// Drops bits 31-24, then sets them again for the on-chip RAM alone: 0x00F80010 becomes 0xFFF80010,
// but 0xFFFFF400 becomes 0x00FFF400.
uint32_t H8S2350Emulator::foldAddress24(uint32_t address) {
    const uint32_t a24 = address & 0xFFFFFF;
    if (a24 >= 0xF80000 && a24 <= 0xF81FFF) return 0xFF000000u | a24;
    return a24;
}

// I, UI and U come from ccr, the rest from flags, with H moving up to bit 5: ccr 0x80 and flags
// 0x15 give 0xA5.
uint8_t H8S2350Emulator::composeCcr() const {
    return static_cast<uint8_t>((ccr & 0xD0) | ((flags & 0x10) << 1) | (flags & 0x0F));
}

void H8S2350Emulator::restoreCcr(uint8_t value) {
    ccr = value;
    uint8_t f = static_cast<uint8_t>(flags & 0x80);
    f |= value & 0x0F;
    f |= (value & 0x20) ? h8s_flags::H : 0;
    f |= (value & 0x40) ? h8s_flags::UI : 0;
    f |= (value & 0x80) ? h8s_flags::I : 0;
    flags = f;
    if (verbose)
        std::printf("[CCR] Restored from stack: 0x%02X (C=%d V=%d Z=%d N=%d I=%d UI=%d)\n", value, value & 1,
                    (value >> 1) & 1, (value >> 2) & 1, (value >> 3) & 1, (value >> 7) & 1, (value >> 6) & 1);
}
