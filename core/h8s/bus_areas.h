// Bus-controller area table of advanced mode: eight areas of 16 MB and the translation
// of 32-bit addresses onto the 24-bit board map. Defined in bus_areas.cpp.
#pragma once

#include <cstdint>

namespace mcu {

struct BusArea {
    uint64_t reserved = 0;
    bool enabled = false;
    uint32_t base = 0;
    uint32_t size = 0;
};

struct BusAreaTable {
    static constexpr uint8_t kAreaCount = 8;
    static constexpr uint32_t kAreaSize = 0x1000000;
    static constexpr uint8_t kNoArea = 255;

    BusArea areas[kAreaCount];
    uint32_t areaReserved32 = 0;
    uint16_t areaReserved16 = 0;
    bool advancedMode = false;

    // Pure helpers of the area scheme (independent of the table's contents).
    // Area index of a 32-bit address: 0 below 16 MB, n for n * 0x10000000 up to
    // n * 0x10000000 + 0xFFFFFF (n 1-7), kNoArea otherwise.
    static uint8_t areaIndexOf(uint32_t address);
    // Base of area n, 0xFFFFFFFF above 7.
    static uint32_t areaBase(uint8_t area);
    // Size of area n: 16 MB for 0-7, 0 otherwise.
    static uint32_t areaSizeOf(uint8_t area);
};

}  // namespace mcu
