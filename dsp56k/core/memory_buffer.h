#pragma once

// MMU-backed storage for Memory with external memory shared by P, X and Y.
//
// One reserved range of 192 MB holds three views of 16M words: X at +0, Y at +64 MB and P at
// +128 MB. The internal words of each area (the first E words, E = external-memory start) have
// their own parts of the store; from E to the larger of the two area sizes one shared part is
// mapped into all three views, and above that, up to 16M words, one further shared 1M-word
// part is mapped again and again, so every address of every view is backed. A self-test of
// the aliasing decides whether the buffer is valid.

#include <cstdint>

#include "dsp56k/core/mmu_helper.h"

namespace dsp56k {
class MemoryBuffer {
public:
    static constexpr uint64_t ReservedBytes = 0xC000000;
    static constexpr uint32_t WordsPerView = 0x1000000;
    static constexpr uint32_t RepeatWords = 0x100000;

    MemoryBuffer(uint32_t xySize, uint32_t pSize, uint32_t externalMemAddress);
    ~MemoryBuffer();
    MemoryBuffer(const MemoryBuffer&) = delete;
    MemoryBuffer& operator=(const MemoryBuffer&) = delete;

    bool isValid() const { return m_valid; }
    uint32_t* x() const { return m_x; }
    uint32_t* y() const { return m_y; }
    uint32_t* p() const { return m_p; }
    const MmuHelper& mmu() const { return m_mmu; }

private:
    bool map(uint64_t storeWord, uint32_t words, uint32_t* at);
    bool selfTest();

    MmuHelper m_mmu;
    uint32_t* m_x = nullptr;
    uint32_t* m_y = nullptr;
    uint32_t* m_p = nullptr;
    uint32_t m_externalMemAddress;
    bool m_valid = false;
};
}  // namespace dsp56k
