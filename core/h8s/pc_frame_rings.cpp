// The PC ring (the last 64 instruction boundaries of the slow path) and the frame ring (the
// last 64 return-address pushes and pops) with the SP-gap check between frame operations.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/h8s/h8s2350_emulator.h"
#include "core/h8s/switches.h"

namespace {

// Keeps two circular logs of emulated execution and prints them to stdout when something goes
// wrong. One log takes register snapshots at instruction boundaries, the other takes stack pointer
// movements of call frames. The frame recorder also compares each operation's starting SP with the
// end of the previous one, and on the first mismatch dumps both logs. Running counts choose the
// slots and number the entries, so a dump can walk from the oldest surviving entry to the newest.
// The address test here keeps the PC dump from fetching opcode bytes where it does not regard the
// PC as memory.
bool pcIsMemory(uint32_t pc) {
    // Must come before the 24-bit limit below, which would reject this high range.
    if (pc >= 0xFFF80000u && pc <= 0xFFF81FFFu) return true;
    if (pc > 0xFFFFFF) return false;
    if (pc >= 0x0F0000 && pc <= 0x0FFFFF) return false;
    if (pc >= 0xFF0000) return false;
    return true;
}

}  // namespace

bool H8S2350Emulator::pcRingEnabled() {
    // Evaluated once, on the first call; later changes to the environment have no effect.
    static const bool on = EnvSwitch("VQ4K_PCRING").nonEmpty() || EnvSwitch("VQ4K_LOOPWATCH").nonEmpty();
    return on;
}

void H8S2350Emulator::recordPcRing(uint32_t insnPc) {
    // The count keeps growing and only the slot wraps: with 64 entries, count 64 overwrites slot
    // 0.
    PcRingEntry& e = pcRing[pcRingCount % kPcRingEntries];
    e.pc = insnPc;
    e.er7 = er[7];
    std::memcpy(e.er, er, sizeof e.er);
    e.ccr = ccr;
    e.exr = exr;
    e.sequence = pcRingCount;
    ++pcRingCount;
}

// Prints at most once per distinct title, a null title counting as the empty one; once the title
// table is full, new titles print nothing.
void H8S2350Emulator::dumpPcRing(const char* title) {
    const char* t = title ? title : "";
    for (uint32_t i = 0; i < pcRingTitleCount; ++i)
        if (std::strcmp(pcRingTitles[i], t) == 0) return;
    if (pcRingTitleCount >= kPcRingTitles) return;
    // Stores the pointer, not the text, and later calls compare through it, so a title must stay
    // valid as a string literal does.
    pcRingTitles[pcRingTitleCount++] = t;

    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(pcRingCount, kPcRingEntries));
    std::printf("\n===== PC RING (%s) - last %u instruction boundaries, oldest first =====\n", t, n);
    std::printf("   seq        PC      opcode bytes        SP      CCR  EXR   ER0      ER1      ER2      ER3      ER4"
                "      ER5      ER6\n");
    // With 70 recorded and 64 slots, k runs from 6 to 69: slots 6 to 63, then 0 to 5.
    for (uint64_t k = pcRingCount - n; k < pcRingCount; ++k) {
        const PcRingEntry& e = pcRing[k % kPcRingEntries];
        char bytes[32];
        // Bytes are fetched at dump time, so code overwritten since the entry was recorded shows
        // its present contents.
        if (pcIsMemory(e.pc)) {
            std::snprintf(bytes, sizeof bytes, "%02X %02X %02X %02X %02X %02X", fetchByte(e.pc), fetchByte(e.pc + 1),
                          fetchByte(e.pc + 2), fetchByte(e.pc + 3), fetchByte(e.pc + 4), fetchByte(e.pc + 5));
        } else {
            std::snprintf(bytes, sizeof bytes, "   (not memory)    ");
        }
        std::printf("%6llu  0x%06X  %s  0x%06X  %02X   %04X  %08X %08X %08X %08X %08X %08X %08X\n",
                    static_cast<unsigned long long>(e.sequence), e.pc, bytes, e.er7, e.ccr, e.exr, e.er[0], e.er[1],
                    e.er[2], e.er[3], e.er[4], e.er[5], e.er[6]);
    }
    const uint32_t s = sp & 0xFFFFFF;
    std::printf("----- raw stack around SP=0x%06X (longwords) -----\n", s);
    // Steps of 2 make neighbouring longwords overlap, so a value at any even offset in the range
    // appears whole on one row.
    for (int i = -24; i <= 24; i += 2) {
        const uint32_t at = (s + static_cast<uint32_t>(i)) & 0xFFFFFF;
        // Leaves out rows from the stack base up: with SP=0xFFFBF0, those from SP+16 on.
        if (at >= 0xFFFC00) continue;
        uint8_t b[4];
        for (uint32_t j = 0; j < 4; ++j) b[j] = fetchByte((at + j) & 0xFFFFFF);
        const uint32_t l = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
                           (static_cast<uint32_t>(b[2]) << 8) | b[3];
        std::printf("  SP%+4d  @0x%06X = %02X %02X %02X %02X   (long 0x%08X)%s\n", i, at, b[0], b[1], b[2], b[3], l,
                    i == 0 ? "   <-- SP" : "");
    }
    std::printf("===== END PC RING =====\n\n");
    std::fflush(stdout);
}

void H8S2350Emulator::recordFrameOp(uint8_t kind, uint32_t value, uint32_t spBefore, uint32_t spAfter) {
    const uint32_t before = spBefore & 0xFFFFFF;
    // 0xFFFFFFFF means no earlier frame operation; a masked 24-bit SP can never equal it.
    if (!spGapReported && lastFrameSp != 0xFFFFFFFFu && lastFrameSp != before) {
        spGapReported = true;
        std::printf("[SP-GAP] a frame %s at PC 0x%06X found SP=0x%06X, but the previous frame op left it at 0x%06X "
                    "(delta %+d). Something moved SP outside push24/pop24.\n[SP-GAP] fields at this moment: "
                    "er[7]=0x%08X  sp=0x%08X  %s\n",
                    kind ? "PUSH" : "POP", pc, before, lastFrameSp, static_cast<int>(before - lastFrameSp), er[7], sp,
                    sp == (er[7] & 0xFFFFFF) ? "(they AGREE)" : "<<< THE TWO FIELDS DISAGREE");
        // Dumped before the current operation is stored, so the last row is the one that preceded
        // the gap.
        dumpFrameRing();
        dumpPcRing("SP-GAP");
    }
    lastFrameSp = spAfter & 0xFFFFFF;
    FrameRingEntry& e = frameRing[frameRingCount % kFrameRingEntries];
    e.pc = pc;
    e.spBefore = before;
    e.spAfter = spAfter & 0xFFFFFF;
    e.value = value;
    e.sequence = frameRingCount;
    e.kind = kind;
    ++frameRingCount;
}

void H8S2350Emulator::dumpFrameRing() {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(frameRingCount, kFrameRingEntries));
    std::printf("\n===== FRAME RING - last %u call-frame pushes/pops, oldest first =====\n", n);
    std::printf("  The stack base this firmware sets for itself is 0xFFFC00 (0x000810:\n  MOV.L #0x00FFFC00,ER7). A "
                "balanced call leaves SP where it found it.\n");
    std::printf("   seq  kind  PC        SP before -> after   value      depth\n");
    for (uint64_t k = frameRingCount - n; k < frameRingCount; ++k) {
        const FrameRingEntry& e = frameRing[k % kFrameRingEntries];
        // Depth is bytes below the stack base: SP 0xFFFBF8 gives +8, and an SP above the base
        // gives a negative number.
        std::printf("%6llu  %-4s  0x%06X  0x%06X -> 0x%06X  0x%06X  %+d\n", static_cast<unsigned long long>(e.sequence),
                    e.kind ? "PUSH" : "POP ", e.pc & 0xFFFFFF, e.spBefore, e.spAfter, e.value & 0xFFFFFF,
                    static_cast<int>(0xFFFC00 - e.spAfter));
    }
    std::printf("===== END FRAME RING =====\n\n");
    std::fflush(stdout);
}
