// Seams between the instruction set and the parts of the CPU core built elsewhere: the
// frame ring and PC ring of the CPU diagnostics, and the boot phase of the forensics. The
// stack primitives call these at the points where those records are kept; until the
// diagnostics and the forensics provide them, nothing is recorded and the boot phase
// reads 0.
#include "core/h8s/h8s2350_emulator.h"

void H8S2350Emulator::recordFrameOp(uint8_t kind, uint32_t value, uint32_t spBefore, uint32_t spAfter) {
    (void)kind;
    (void)value;
    (void)spBefore;
    (void)spAfter;
}

void H8S2350Emulator::dumpPcRing(const char* title) { (void)title; }

void H8S2350Emulator::dumpFrameRing() {}

int H8S2350Emulator::bootPhaseForReports() const { return 0; }
