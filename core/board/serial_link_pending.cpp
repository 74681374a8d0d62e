// PENDING SEAM: the secondary peripheral object and the stub peripherals' legacy timer
// block are separate models. Until each lands, this file gives the plain behaviour of an
// absent model: nothing is attached and their tick stages do nothing. Each model's own
// source replaces its definitions here; delete them in the same change.
#include "core/h8s/h8s2350_emulator.h"

void H8S2350Emulator::legacyTimerBlockStep(uint32_t) {}
