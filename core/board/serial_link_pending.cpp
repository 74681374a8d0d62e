// PENDING SEAM: the serial channels SCI0 (DSP link) and SCI1 (MIDI) with the DSP's port
// lines, the DMAC and DTE transfers, the secondary peripheral object and the stub
// peripherals' legacy timer block are separate models. Until each lands, this file gives the
// plain behaviour of an absent model: their registers are not taken (they answer as
// unmapped), their tick stages do nothing, they set no horizon limit and need no immediate
// tick. Each model's own source replaces its definitions here; delete them in the same
// change.
#include "core/h8s/h8s2350_emulator.h"

bool H8S2350Emulator::sciReadRegister(uint32_t, uint8_t&) { return false; }
bool H8S2350Emulator::sciWriteRegister(uint32_t, uint8_t) { return false; }
void H8S2350Emulator::sci1TransmitStep(uint32_t) {}
void H8S2350Emulator::sci1ReceiveStep(uint32_t) {}
void H8S2350Emulator::sci0TransferStep(uint32_t) {}
bool H8S2350Emulator::sci0ReceiveInterruptArmed() const { return false; }
bool H8S2350Emulator::sciMustTick() const { return false; }
bool H8S2350Emulator::sciHorizon(uint64_t&, int&) const { return false; }
uint8_t H8S2350Emulator::readPort4() { return 0xFF; }
void H8S2350Emulator::dspLinePortWritten(uint32_t) {}

bool H8S2350Emulator::dmacReadRegister(uint32_t, uint8_t&) { return false; }
bool H8S2350Emulator::dmacWriteRegister(uint32_t, uint8_t) { return false; }
uint8_t H8S2350Emulator::dmacBcrl() const { return 0; }
void H8S2350Emulator::dmacChannelSteps() {}

void H8S2350Emulator::legacyTimerBlockStep(uint32_t) {}
