// Module-stop audit: the I/O write path calls it after writes to MSTPCRL and to the DTCER
// registers. It reports once per process when the firmware stops a modelled module or
// wakes one that is not modelled.
#include <cstdio>

#include "core/h8s/h8s2350_emulator.h"

using namespace mcu;

void H8S2350Emulator::auditModuleStop(uint16_t mstpcr, bool anyDtcerSet) {
    static bool reported = false;
    if (reported) return;
    if (mstpcr == 0x3FFF && !anyDtcerSet) return;
    const bool modelledStopped = (mstpcr & 0xA260) != 0;       // DMAC, TPU, A/D, SCI1, SCI0
    const bool unmodelledAwake = (mstpcr & 0x4C00) != 0x4C00;  // DTC, PPG, D/A
    const bool dtcActivation = anyDtcerSet && (mstpcr & 0x4000) == 0;
    if (!modelledStopped && !unmodelledAwake && !dtcActivation) return;
    reported = true;
    std::printf("[AUDIT-2] MSTPCR = 0x%04X, DTCER %s at PC=0x%06X - %s%s%s\n", mstpcr, anyDtcerSet ? "set" : "clear",
                instructionStartPC, modelledStopped ? "a modelled module is in module stop (still running here); " : "",
                unmodelledAwake ? "DTC/PPG/D-A taken out of module stop (NOT modelled); " : "",
                dtcActivation ? "DTC activation enabled with the DTC running (NOT modelled)" : "");
}
