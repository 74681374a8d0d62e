// The vector tracker's scan of the on-chip RAM window and its switch to the table it finds.
#include "core/h8s/diag/vector_tracker.h"

#include <algorithm>
#include <cstdio>

#include "core/h8s/diag/vector_tracker_armed.h"
#include "core/h8s/h8s2350_emulator.h"

using namespace mcu;

// Queues the 2 KB page of each aligned long write that lies wholly inside the window; a write to
// 0xFFF80A04 queues page 0xFFF80800. After a table is found every write is ignored.
void VectorTracker::onRamWrite(uint32_t address, uint32_t value) {
    if (m_found || address < m_start || address > m_end - 3 || (address & 3) != 0) return;
    const uint32_t page = address & ~0x7FFu;
    m_pendingPages.push_back(page);
    // The size counts queued writes, not distinct pages, because duplicates stay in until scan()
    // runs. Six writes to one page therefore trigger a scan just as six different pages do, and
    // only the first three after a clear are logged.
    if (m_pendingPages.size() < 4)
        std::printf("[VectorTracker] RAM write detected: addr=0x%x, value=0x%x, page=0x%x\n", address, value, page);
    if (m_pendingPages.size() >= 6) {
        std::printf("[VectorTracker] Triggering immediate scan after %zu RAM writes\n", m_pendingPages.size());
        scan();
    }
}

void VectorTracker::scan() {
    if (m_found) return;
    // Sorting brings equal pages together, as std::unique needs, and makes the lowest page win
    // when several hold a table.
    std::sort(m_pendingPages.begin(), m_pendingPages.end());
    m_pendingPages.erase(std::unique(m_pendingPages.begin(), m_pendingPages.end()), m_pendingPages.end());
    for (uint32_t page : m_pendingPages) {
        scanPage(page);
        if (m_found) break;
    }
    // The queue is emptied whether or not a table was found, so a table still being filled is
    // looked at again only after further writes to its page.
    m_pendingPages.clear();
}

// Tries each aligned offset as a table start, and for each start the bases in ascending order.
// Handlers at page+0x40 to page+0x7F thus match first as offset 0 with base 16 (4 * 16 = 0x40),
// not as offset 0x40 with base 0.
void VectorTracker::scanPage(uint32_t page) {
    for (uint32_t off = 0; off <= 2044; off += 4) {
        const uint32_t table = page + off;
        for (uint16_t base : kCandidateBases) {
            uint32_t count = 0;
            const uint32_t first = table + 4u * base;
            for (uint32_t i = 0; i < kRunLength; ++i) {
                const uint32_t at = first + 4 * i;
                // A run that leaves the window stops short of kRunLength and cannot match.
                if (at < m_start || at + 3 > m_end) break;
                if (plausible(m_owner.readLong(at))) ++count;
            }
            if (count >= kRunLength) {
                // Stored before the switch, because switchToTable() takes the native base index
                // from it.
                m_baseFound = base;
                switchToTable(table);
                m_found = true;
                std::printf("[VectorTracker] \xF0\x9F\x8E\xAF VECTOR TABLE FOUND!\n");
                std::printf("  VBR: 0x%06x\n", table & 0xFFFFFF);
                std::printf("  Base: 0x%x\n", base);
                std::printf("  Valid vectors: %u/%u\n", count, kRunLength);
                return;
            }
        }
    }
}

void VectorTracker::switchToTable(uint32_t address) {
    m_tableAddress = address;
    const uint32_t old = m_owner.vbr & 0xFFFFFF;
    // VBR keeps 24 bits, so 0xFFF80800 becomes 0xF80800, while m_tableAddress keeps the full
    // address.
    m_owner.vbr = address & 0xFFFFFF;
    // The old lock is dropped so that the test below sees a lock only if autodetection has just
    // set one; such a lock takes precedence over the base found by the scan.
    m_owner.trapConfig.locked = 0;
    std::printf("[VBR] LDC set VBR: 0x%06X -> 0x%06X\n", old, m_owner.vbr);
    if (m_owner.trapConfig.autodetect) m_owner.autodetectTrapBase();
    if (m_owner.trapConfig.locked) {
        std::printf("[VectorTracker] TRAPA config already locked (base=%u), skipping autodetection override\n",
                    unsigned{m_owner.trapConfig.baseIndex});
        std::printf("[VectorTracker] \xE2\x9C\x85 Switched to NATIVE vector mode!\n");
        std::printf("  TRAPA calls will use existing locked configuration\n");
        return;
    }
    TrapConfig native;
    native.autodetect = 0;
    native.baseIndex = m_baseFound;
    native.locked = 1;
    if (m_owner.trapConfig.locked) {
        if (m_owner.verbose)
            std::printf("[TRAPA] Configuration locked (base=%u), ignoring setTrapConfig call\n",
                        unsigned{m_owner.trapConfig.baseIndex});
    } else {
        m_owner.setTrapConfig(native);
    }
    std::printf("[VectorTracker] \xE2\x9C\x85 Switched to NATIVE vector mode!\n");
    std::printf("  TRAPA calls will now use real vectors instead of emulation\n");
}

// ---------------------------------------------------------------------------- machine side

void H8S2350Emulator::trackVectorWrite(uint32_t address, uint32_t value) {
    // Only writes into the tracker's window can concern it: the others skip the call.
    if (address - VectorTracker::kWindowStart > VectorTracker::kWindowEnd - VectorTracker::kWindowStart) return;
    if (vectorTracker) vectorTracker->onRamWrite(address, value);
}

// Lets a scan happen with fewer than six queued writes. The armed test also covers an absent
// tracker and one that has already found its table.
void H8S2350Emulator::vectorTrackerPeriodicCheck() {
    // A scan with no page pending finds nothing.
    if (vectorTrackerArmed()) vectorTracker->scan();
}

TrapConfig H8S2350Emulator::getTrapConfig() const { return trapConfig; }
