// State of the decode cache and of the current-instruction fetch window.
// The bus and reset only bump the generation, notify code pages and clear the window;
// the cache itself (entries, lookup, dispatch) belongs to the decode cache's own files.
#pragma once

#include <cstdint>
#include <memory>

struct DecodeCacheState {
    static constexpr uint32_t kCodeRegionBase = 0x400000;  // DRAM that can hold code
    static constexpr uint32_t kCodeRegionEnd = 0x480000;
    static constexpr uint32_t kCodePageCount = 2048;       // 256-byte pages of the region

    uint32_t codeGeneration = 1;  // an increment invalidates every cached instruction

    // Per-page code flags and stamps of 0x400000-0x47FFFF; created with the cache.
    std::unique_ptr<uint32_t[]> pageStamps;
    std::unique_ptr<uint8_t[]> pageHasCode;

    // The current instruction's own bytes, served by fetchByte.
    bool fetchWindowValid = false;
    uint32_t fetchWindowStart = 0;
    uint32_t fetchWindowLength = 0;
    const uint8_t* fetchWindowBytes = nullptr;

    // ---- decode cache entries, current-instruction members, recent instructions ----
    // (added by the decode cache)
    // ---- end decode cache ----
};
