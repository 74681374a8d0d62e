// Advanced-mode bus-controller area table and address translation.
#include "core/h8s/bus_areas.h"

#include <cstdio>

#include "core/h8s/h8s2350_emulator.h"

using namespace mcu;

// Keeps the table of 16 MB areas and maps 32-bit addresses through it. initBusController clears
// the table, turns advanced mode on and enables areas 0, 1 and 7; resetBusController clears it and
// turns the mode off. Lookups walk the areas in rising order, so the lowest enabled match wins,
// and translateAddress changes nothing outside advanced mode.
uint8_t BusAreaTable::areaIndexOf(uint32_t address) {
    if (address < kAreaSize) return 0;
    const uint32_t n = address >> 28;
    if (n >= 1 && n <= 7 && (address & 0x0FFFFFFFu) < kAreaSize) return static_cast<uint8_t>(n);
    return kNoArea;
}

uint32_t BusAreaTable::areaBase(uint8_t area) { return area < kAreaCount ? uint32_t{area} << 28 : 0xFFFFFFFFu; }

uint32_t BusAreaTable::areaSizeOf(uint8_t area) { return area < kAreaCount ? kAreaSize : 0; }

void H8S2350Emulator::initBusController() {
    for (BusArea& a : areas) a = BusArea{};
    areaReserved32 = 0;
    areaReserved16 = 0;
    advancedMode = true;
    configureBusArea(0, 0x00000000);
    configureBusArea(1, 0x10000000);
    for (uint8_t n = 2; n <= 6; ++n) areas[n].enabled = false;
    configureBusArea(7, 0x70000000);
    if (verbose) std::printf("Advanced Mode Bus Controller initialized\n");
}

void H8S2350Emulator::resetBusController() {
    for (BusArea& a : areas) a = BusArea{};
    areaReserved32 = 0;
    areaReserved16 = 0;
    advancedMode = false;
    if (verbose) std::printf("Advanced Mode Bus Controller reset\n");
}

void H8S2350Emulator::configureBusArea(uint8_t area, uint32_t base) {
    if (area >= kAreaCount) return;
    BusArea& a = areas[area];
    a.enabled = true;
    a.base = base;
    a.size = kAreaSize;
    a.reserved = 0;
    if (verbose) std::printf("Area %u configured: 0x%x - 0x%x\n", unsigned{area}, base, base + 0xFFFFFFu);
}

uint8_t H8S2350Emulator::findBusArea(uint32_t address) const {
    if (!advancedMode) return 0;
    for (uint8_t n = 0; n < kAreaCount; ++n)
        if (busAreaContains(address, n)) return n;
    return kNoArea;
}

bool H8S2350Emulator::busAreaContains(uint32_t address, uint8_t area) const {
    if (area >= kAreaCount) return false;
    const BusArea& a = areas[area];
    // Subtracting the base avoids computing base + size, which would wrap to 0 for a base of
    // 0xFF000000.
    return a.enabled && address >= a.base && address - a.base < a.size;
}

uint32_t H8S2350Emulator::translateAddress(uint32_t address) const {
    if (!advancedMode) return address;
    for (uint8_t n = 0; n < kAreaCount; ++n) {
        if (!busAreaContains(address, n)) continue;
        if (n == 0 || n == 1) return address - areas[n].base;
        // The extra 16 MB makes the result wrap to the top of the 32-bit space: 0x70F80000 becomes
        // 0xFFF80000, the on-chip RAM alias that the bus decodes.
        if (n == 7) return address - areas[n].base - 0x1000000u;
        return address;
    }
    return address;
}
