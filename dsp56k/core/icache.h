#pragma once

// Model of the 1024-word program cache: eight sectors of 128 words with tags, lock flags and an
// LRU order, so that the cache-control instructions behave. Program fetches do not go through it.

#include <array>
#include <cstdint>

namespace dsp56k {
class InstructionCache {
public:
    static constexpr uint32_t SectorCount = 8;
    static constexpr uint32_t SectorSize = 128;
    static constexpr uint32_t TagMask = 0xFFFF80;
    static constexpr uint32_t EmptyTag = 0xFFFF80;
    static constexpr uint32_t ResetWord = 0xFFABCABC;
    static constexpr uint32_t NoSector = SectorCount;

    InstructionCache() { reset(); }

    // all sectors empty and unlocked, LRU order 7..0 (sector 0 least recently used)
    void reset();

    // sector of a P address (allocating the least recently used unlocked sector on a miss),
    // or NoSector when the address misses and every sector is locked
    uint32_t lookup(uint32_t address);

    // lookup, then lock the sector; false when no sector could be had
    bool lock(uint32_t address);

    void clearSector(uint32_t sector);
    bool assignSector(uint32_t sector, uint32_t address);
    void unlockAll();
    uint32_t findLeastRecentlyUsedUnlocked() const;
    void touch(uint32_t sector);

    uint32_t tag(uint32_t sector) const { return m_tags[sector]; }
    bool isLocked(uint32_t sector) const { return m_locked[sector] != 0; }
    void setLocked(uint32_t sector, bool locked) { m_locked[sector] = locked ? 1 : 0; }
    const std::array<uint32_t, SectorCount>& lru() const { return m_lru; }
    uint32_t word(uint32_t sector, uint32_t index) const { return m_words[sector][index]; }
    bool valid(uint32_t sector, uint32_t index) const { return m_valid[sector][index] != 0; }

private:
    void resetWords(uint32_t sector);

    std::array<std::array<uint32_t, SectorSize>, SectorCount> m_words{};
    std::array<std::array<uint8_t, SectorSize>, SectorCount> m_valid{};
    std::array<uint32_t, SectorCount> m_tags{};
    std::array<uint8_t, SectorCount> m_locked{};
    std::array<uint32_t, SectorCount> m_lru{};  // element 0 most recently used
};
}  // namespace dsp56k
