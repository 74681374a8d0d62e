// The current-instruction fetch window and the invalidation notices the bus sends to the
// decode cache.
#include "core/h8s/h8s2350_emulator.h"

using namespace mcu;

void H8S2350Emulator::invalidateDecodeCache() {
    ++codeGeneration;
    fetchWindowValid = false;
}

void H8S2350Emulator::invalidateCodePage(uint32_t address) {
    if (!inCodeRegion(address) || !pageHasCode) return;
    const uint32_t page = codePageOf(address);
    if (!pageHasCode[page]) return;
    ++pageStamps[page];
    if (page > 0) ++pageStamps[page - 1];
    fetchWindowValid = false;
}
