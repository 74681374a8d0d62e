// Entry points that the bus and reset call into models built by other parts of the tree
// (the vector tracker, the stack forensics' byte watch and the bus-timing model). Until
// each model lands these are the plain behaviour of an absent model: the observers observe
// nothing and the bus timing stays as it is. Each model's own source replaces its
// definition here; delete the definition in the same change.
#include "core/h8s/h8s2350_emulator.h"

// ---- seams of the step loop ----
// The legacy interrupt latch (enable mask, pending byte and flag) belongs to the interrupt
// controller; until its legacy entry points exist nothing sets legacyInterruptPending and
// nothing is serviced here.
void H8S2350Emulator::serviceLegacyInterrupt() {}

// The stub peripherals' tick runs only while cyclesPerStubStep is above 1, which only the
// stubs' own high-speed setting changes.
void H8S2350Emulator::tickStubPeripherals() {}

