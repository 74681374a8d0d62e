// The interrupt priorities of the DSP56362's sources and the table the DSP asks.
#include "machine/dsp_priorities.h"

#include <cstdio>

// Picks each source's two-bit field out of IPR-C or IPR-P and takes one off it, so a field of 0
// gives level -1 and 3 gives level 2. Vectors below 0x10 have no field and get level 3, above what
// a field can give. rebuild() runs this over the whole table, from which lookup() then answers.
DspPriorityTable::Priority DspPriorityTable::sourcePriority(uint32_t v, uint32_t iprc, uint32_t iprp) {
    auto level = [](uint32_t reg, unsigned bit) { return static_cast<int32_t>((reg >> bit) & 3) - 1; };
    auto of = [&](uint32_t reg, unsigned bit, int32_t order) { return Priority{level(reg, bit), order}; };
    constexpr Priority kReserved{-1, 255};
    if (v < 0x10) return {3, static_cast<int32_t>(v / 2)};
    if (v >= 0x100) return kReserved;
    switch (v) {
        case 0x10: return of(iprc, 0, 0);
        case 0x12: return of(iprc, 3, 1);
        case 0x14: return of(iprc, 6, 2);
        case 0x16: return of(iprc, 9, 3);
        case 0x18:
        case 0x1A:
        case 0x1C:
        case 0x1E:
        case 0x20:
        case 0x22: {
            // For 0x1C, ch is 2, which selects bits 16-17 and order 6.
            const uint32_t ch = (v - 0x18) / 2;
            return of(iprc, 12 + 2 * ch, static_cast<int32_t>(4 + ch));
        }
        case 0x28: return of(iprp, 6, 27);
        case 0x2A: return of(iprp, 6, 28);
        case 0x2E: return of(iprp, 6, 29);
        case 0x30: return of(iprp, 0, 12);
        case 0x32: return of(iprp, 0, 11);
        case 0x34: return of(iprp, 0, 10);
        case 0x36: return of(iprp, 0, 13);
        case 0x38: return of(iprp, 0, 17);
        case 0x3A: return of(iprp, 0, 16);
        case 0x3C: return of(iprp, 0, 14);
        case 0x3E: return of(iprp, 0, 15);
        case 0x40: return of(iprp, 2, 22);
        case 0x42: return of(iprp, 2, 20);
        case 0x44: return of(iprp, 2, 23);
        case 0x48: return of(iprp, 2, 21);
        case 0x4A: return of(iprp, 2, 19);
        case 0x4C: return of(iprp, 2, 18);
        case 0x54: return of(iprp, 8, 31);
        case 0x56: return of(iprp, 8, 30);
        case 0x58: return of(iprp, 8, 33);
        case 0x5A: return of(iprp, 8, 32);
        case 0x5C: return of(iprp, 8, 35);
        case 0x5E: return of(iprp, 8, 34);
        case 0x60: return of(iprp, 4, 25);
        case 0x62: return of(iprp, 4, 26);
        default: break;
    }
    // These share their field with 0x60 and 0x62 but win a tie, as 24 is below 25 and 26.
    if (v >= 0x64) return of(iprp, 4, 24);  // host commands
    return kReserved;
}

void DspPriorityTable::rebuild() {
    const uint32_t iprc = *m_iprc, iprp = *m_iprp;
    for (uint32_t v = 0; v < m_entries.size(); ++v) {
        const Priority p = sourcePriority(v, iprc, iprp);
        // A disabled source also has level -1, so only order 255 marks a vector as reserved.
        m_entries[v] = {p.level, p.tieBreak, p.level < 0 && p.tieBreak == 255};
    }
    m_builtIprc = iprc;
    m_builtIprp = iprp;
    m_valid = true;
}

// Keeps one reported bit per vector: 0x46 is bit 6 of word 1. The vector must be below 256, which
// lookup() has checked.
DspPriorityTable::Priority DspPriorityTable::reservedRequest(uint32_t vector) {
    uint64_t& word = m_reservedReported[vector / 64];
    const uint64_t bit = uint64_t{1} << (vector % 64);
    if (!(word & bit)) {
        word |= bit;
        std::printf("[DSP56362] request on reserved vector $%02X - no source in Table D-2, dropped\n", vector);
    }
    return {m_entries[vector].level, 0};
}
