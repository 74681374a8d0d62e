/*
 * Builds the DSP's X, Y and P memory as three views that share their external words but keep
 * separate internal ones. The constructor reserves an address range, sizes a backing store, and
 * maps store parts in three rounds: internal, shared external, then a repeated filler up to the
 * end of each view. A failed step ends construction with m_valid still false; otherwise selfTest
 * decides validity by writing and reading through the views. Callers must therefore ask isValid()
 * before they use the pointers.
 */
#include "dsp56k/core/memory_buffer.h"

#include <algorithm>
#include <sstream>

#include "dsp56k/core/logging.h"

// The buffer's lines carry the class name, as the constructor's own lines do.
#define MEMORY_BUFFER_LOG(LINE, S)                 \
    do {                                           \
        std::ostringstream s_;                     \
        s_ << S;                                   \
        logLine("MemoryBuffer", (LINE), s_.str()); \
    } while (0)

namespace dsp56k {
MemoryBuffer::MemoryBuffer(uint32_t xySize, uint32_t pSize, uint32_t externalMemAddress)
    : m_externalMemAddress(externalMemAddress) {
    const uint32_t maxSize = std::max(xySize, pSize);
    const uint32_t e = externalMemAddress;
    // E must leave at least one internal and one external word, since selfTest touches both E-1
    // and E.
    if (e == 0 || e >= maxSize || maxSize > WordsPerView) return;

    auto* base = static_cast<uint8_t*>(m_mmu.reserveAddressRange(ReservedBytes));
    if (!base) return;
    m_x = reinterpret_cast<uint32_t*>(base);
    m_y = reinterpret_cast<uint32_t*>(base + 0x4000000);
    m_p = reinterpret_cast<uint32_t*>(base + 0x8000000);

    // Three internal parts of E words plus maxSize - E shared words add up to maxSize + 2E. With
    // maxSize 0x80000 and E 0x20000, the internal parts start at words 0, 0x20000 and 0x40000, the
    // shared part at 0x60000 and the repeated part at 0xC0000.
    const uint64_t storeWords = uint64_t(maxSize) + 2 * uint64_t(e) + RepeatWords;
    if (!m_mmu.createBackingStore(storeWords * sizeof(uint32_t))) {
        m_mmu.release();
        return;
    }

    uint32_t* const views[3] = {m_x, m_y, m_p};
    // E and maxSize must both fall on host page boundaries, because mmap refuses other offsets and
    // addresses; map then returns false and the remaining loops stop.
    bool ok = true;

    // Internal memory: X at store word 0, Y at E, P at 2E.
    for (uint32_t i = 0; i < 3 && ok; ++i) ok = map(uint64_t(i) * e, e, views[i]);

    // External memory shared by all three views.
    const uint64_t sharedWord = 3 * uint64_t(e);
    for (uint32_t i = 0; i < 3 && ok; ++i) ok = map(sharedWord, maxSize - e, views[i] + e);

    // The rest of each view, one further shared 1M-word part mapped again and again.
    const uint64_t repeatWord = uint64_t(maxSize) + 2 * uint64_t(e);
    for (uint32_t a = maxSize; a < WordsPerView && ok; a += RepeatWords) {
        // The last part may be shorter: from 0x80000 to 0x1000000 there are 15 full parts and one
        // of 0x80000 words.
        const uint32_t words = std::min(RepeatWords, WordsPerView - a);
        for (uint32_t i = 0; i < 3 && ok; ++i) ok = map(repeatWord, words, views[i] + a);
    }

    if (!ok) {
        m_mmu.release();
        m_x = m_y = m_p = nullptr;
        return;
    }

    m_valid = selfTest();
}

MemoryBuffer::~MemoryBuffer() { m_mmu.release(); }

bool MemoryBuffer::map(uint64_t storeWord, uint32_t words, uint32_t* at) {
    return m_mmu.mapRegion(storeWord * sizeof(uint32_t), size_t(words) * sizeof(uint32_t), at) != nullptr;
}

bool MemoryBuffer::selfTest() {
    const uint32_t e = m_externalMemAddress;

    // Different values at E-1 prove that the internal words are separate: if they were aliased,
    // the last write would show in all three views.
    m_x[e - 1] = 0x111111;
    m_y[e - 1] = 0x222222;
    m_p[e - 1] = 0x333333;

    // Old contents are overwritten first, so the next three values can reach the other views only
    // through the aliasing.
    for (uint32_t i = 0; i < 3; ++i) m_x[e + i] = m_y[e + i] = m_p[e + i] = 0xABCDEF;

    m_x[e] = 0x444444;
    m_y[e + 1] = 0x555555;
    m_p[e + 2] = 0x666666;

    const bool ok = m_x[e - 1] == 0x111111 && m_y[e - 1] == 0x222222 && m_p[e - 1] == 0x333333 && m_x[e] == 0x444444 &&
                    m_y[e] == 0x444444 && m_p[e] == 0x444444 && m_x[e + 1] == 0x555555 && m_y[e + 1] == 0x555555 &&
                    m_p[e + 1] == 0x555555 && m_x[e + 2] == 0x666666 && m_y[e + 2] == 0x666666 &&
                    m_p[e + 2] == 0x666666;

    if (ok) {
        MEMORY_BUFFER_LOG(169, "MMU based DSP memory setup successful");
        return true;
    }

    MEMORY_BUFFER_LOG(174, "MMU based DSP memory setup FAILED, test has failed:");
    MEMORY_BUFFER_LOG(176, "m_x[_externalMemAddress-1] == 0x111111 ? = " << DSP56K_HEX(m_x[e - 1]));
    MEMORY_BUFFER_LOG(177, "m_y[_externalMemAddress-1] == 0x222222 ? = " << DSP56K_HEX(m_y[e - 1]));
    MEMORY_BUFFER_LOG(178, "m_p[_externalMemAddress-1] == 0x333333 ? = " << DSP56K_HEX(m_p[e - 1]));
    MEMORY_BUFFER_LOG(180, "m_x[_externalMemAddress] == 0x444444 ? = " << DSP56K_HEX(m_x[e]));
    MEMORY_BUFFER_LOG(181, "m_y[_externalMemAddress] == 0x444444 ? = " << DSP56K_HEX(m_y[e]));
    MEMORY_BUFFER_LOG(182, "m_p[_externalMemAddress] == 0x444444 ? = " << DSP56K_HEX(m_p[e]));
    MEMORY_BUFFER_LOG(183, "m_x[_externalMemAddress+1] == 0x555555 ? = " << DSP56K_HEX(m_x[e + 1]));
    MEMORY_BUFFER_LOG(184, "m_y[_externalMemAddress+1] == 0x555555 ? = " << DSP56K_HEX(m_y[e + 1]));
    MEMORY_BUFFER_LOG(185, "m_p[_externalMemAddress+1] == 0x555555 ? = " << DSP56K_HEX(m_p[e + 1]));
    MEMORY_BUFFER_LOG(186, "m_x[_externalMemAddress+2] == 0x666666 ? = " << DSP56K_HEX(m_x[e + 2]));
    MEMORY_BUFFER_LOG(187, "m_y[_externalMemAddress+2] == 0x666666 ? = " << DSP56K_HEX(m_y[e + 2]));
    MEMORY_BUFFER_LOG(188, "m_p[_externalMemAddress+2] == 0x666666 ? = " << DSP56K_HEX(m_p[e + 2]));
    const auto base = reinterpret_cast<uintptr_t>(m_mmu.base());
    for (const auto& [addr, size] : m_mmu.views())
        MEMORY_BUFFER_LOG(193, "Mapped: at " << std::hex << addr << ", size " << size << ", ptrDiff " << (addr - base));
    return false;
}
}  // namespace dsp56k
