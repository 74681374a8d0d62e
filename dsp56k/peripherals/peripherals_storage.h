#pragma once

// The plain register words of one peripheral space ($FFFF80-$FFFFFF): what a set keeps
// and reads back for the addresses that none of its units claims. A concrete set derives
// from it; the virtual interface stays IPeripherals.

#include <array>
#include <cstdint>

#include "dsp56k/core/peripheral_interface.h"

namespace dsp56k {
class PeripheralsStorage : public IPeripherals {
public:
    // Core registers every set places at the same addresses.
    static constexpr uint32_t M_IDR = 0xfffff5;
    static constexpr uint32_t M_PCTL = 0xfffffd;

    // The plain register word of an address (index address - $FFFF80).
    uint32_t getStorage(uint32_t address) const { return registers[address & 0x7f]; }
    // Where that word lives (valid for the life of the set).
    const uint32_t* storagePointer(uint32_t address) const { return &registers[address & 0x7f]; }

protected:
    explicit PeripheralsStorage(uint32_t kind) : IPeripherals(kind) {}

    // A write that no unit claims: the register keeps the low 24 bits.
    void store(uint32_t address, uint32_t value) { registers[address & 0x7f] = value & 0xffffff; }

private:
    std::array<uint32_t, 128> registers{};
};
}  // namespace dsp56k
