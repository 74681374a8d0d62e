// Finds a vector table that the firmware builds in the on-chip RAM window: the machine hands
// it the long writes of the bus's byte-split path; once sixteen plausible handler addresses
// in a row sit at one of the candidate bases, that table becomes VBR and the TRAPA
// configuration is fixed to native vectors. It stays inert afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class H8S2350Emulator;

namespace mcu {

class VectorTracker {
public:
    static constexpr uint32_t kWindowStart = 0xFFF80000u;
    static constexpr uint32_t kWindowEnd = 0xFFF81FFFu;
    static constexpr uint16_t kCandidateBases[5] = {0, 16, 32, 64, 128};
    static constexpr uint32_t kRunLength = 16;

    explicit VectorTracker(H8S2350Emulator& owner) : m_owner(owner) {}

    void onRamWrite(uint32_t address, uint32_t value);
    void scan();
    bool found() const { return m_found; }
    uint32_t tableAddress() const { return m_tableAddress; }
    uint16_t baseFound() const { return m_baseFound; }
    size_t pendingPages() const { return m_pendingPages.size(); }

    static bool plausible(uint32_t v) { return v >= 1 && v <= 0x17FFFF; }

private:
    void scanPage(uint32_t page);
    void switchToTable(uint32_t address);

    H8S2350Emulator& m_owner;
    uint32_t m_start = kWindowStart;
    uint32_t m_end = kWindowEnd;
    std::vector<uint32_t> m_pendingPages;
    bool m_found = false;
    uint32_t m_tableAddress = 0;
    uint16_t m_baseFound = 0;
};

}  // namespace mcu
