// Seam between the instruction set and the forensics: the boot phase that the stack
// primitives' reports show. Until the forensics provide it, it reads 0.
#include "core/h8s/h8s2350_emulator.h"

int H8S2350Emulator::bootPhaseForReports() const { return 0; }
