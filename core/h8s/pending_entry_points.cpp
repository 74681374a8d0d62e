// Entry points that the bus and reset call into models built by other parts of the tree
// (the vector tracker, the stack forensics' byte watch and the bus-timing model). Until
// each model lands these are the plain behaviour of an absent model: the observers observe
// nothing and the bus timing stays as it is. Each model's own source replaces its
// definition here; delete the definition in the same change.
#include "core/h8s/h8s2350_emulator.h"

void H8S2350Emulator::trackVectorWrite(uint32_t, uint32_t) {}

void H8S2350Emulator::stackForensicsByteWatch(uint32_t, uint8_t) {}

// ---- seams of the step loop ----
// The legacy interrupt latch (enable mask, pending byte and flag) belongs to the interrupt
// controller; until its legacy entry points exist nothing sets legacyInterruptPending and
// nothing is serviced here.
void H8S2350Emulator::serviceLegacyInterrupt() {}

// The stub peripherals' tick runs only while cyclesPerStubStep is above 1, which only the
// stubs' own high-speed setting changes.
void H8S2350Emulator::tickStubPeripherals() {}

// The vector tracker's periodic check.
void H8S2350Emulator::vectorTrackerPeriodicCheck() {}

// The per-instruction probes of the trace switches (SP trace before the decode; RAM watch,
// PC-cycle, PC trace, E-register, register watch and loop watch after the count).
void H8S2350Emulator::runTraceProbesBeforeDecode() {}

void H8S2350Emulator::runTraceProbes() {}

// The firmware probes of VQ4K_BOOTDIAG keyed by instructionStartPC.
void H8S2350Emulator::runBootDiagProbes() {}

// The stack forensics' dump around SP and their list of the last stack stores.
void H8S2350Emulator::dumpStackAroundSp() {}

void H8S2350Emulator::dumpRecentStackStores(unsigned) {}
