/*
 * Keeps tags, locks and recency order of the cache sectors in arrays that share the sector number
 * as index. lookup finds or allocates a sector and touch moves it to the front of the order; lock
 * builds on lookup. Words and valid flags are wiped whenever a sector is given a new tag.
 */
#include "dsp56k/core/icache.h"

namespace dsp56k {
void InstructionCache::reset() {
    for (uint32_t s = 0; s < SectorCount; ++s) {
        m_tags[s] = EmptyTag;
        m_locked[s] = 0;
        m_lru[s] = SectorCount - 1 - s;
        resetWords(s);
    }
}

void InstructionCache::resetWords(uint32_t sector) {
    m_words[sector].fill(ResetWord);
    m_valid[sector].fill(0);
}

void InstructionCache::touch(uint32_t sector) {
    uint32_t pos = 0;
    while (pos < SectorCount && m_lru[pos] != sector) ++pos;
    if (pos == SectorCount) return;
    // The entries ahead of the sector move back by one: touching 6 in the order 7, 6, 5 gives 6,
    // 7, 5.
    for (; pos > 0; --pos) m_lru[pos] = m_lru[pos - 1];
    m_lru[0] = sector;
}

uint32_t InstructionCache::findLeastRecentlyUsedUnlocked() const {
    for (uint32_t i = SectorCount; i-- > 0;) {
        if (!m_locked[m_lru[i]]) return m_lru[i];
    }
    return NoSector;
}

uint32_t InstructionCache::lookup(uint32_t address) {
    const uint32_t t = address & TagMask;
    for (uint32_t s = 0; s < SectorCount; ++s) {
        if (m_tags[s] == t) {
            touch(s);
            return s;
        }
    }
    // The victim is chosen before anything changes, so a miss with all sectors locked leaves tags
    // and order as they were.
    const uint32_t s = findLeastRecentlyUsedUnlocked();
    if (s == NoSector) return NoSector;
    touch(s);
    m_tags[s] = t;
    resetWords(s);
    return s;
}

bool InstructionCache::lock(uint32_t address) {
    const uint32_t s = lookup(address);
    if (s == NoSector) return false;
    m_locked[s] = 1;
    return true;
}

void InstructionCache::clearSector(uint32_t sector) {
    if (sector >= SectorCount) return;
    m_locked[sector] = 0;
    m_tags[sector] = EmptyTag;
    resetWords(sector);
}

bool InstructionCache::assignSector(uint32_t sector, uint32_t address) {
    if (sector >= SectorCount) return false;
    m_tags[sector] = address & TagMask;
    resetWords(sector);
    return true;
}

void InstructionCache::unlockAll() { m_locked.fill(0); }
}  // namespace dsp56k
