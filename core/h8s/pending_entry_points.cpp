// Entry points that the bus and reset call into models built by other parts of the tree
// (the I/O register map, the TPU, the port LED duty accounting, the vector tracker, the
// stack forensics' byte watch and the bus-timing model). Until each model lands these are
// the plain behaviour of an absent model: the I/O pages read 0xFF and drop writes, and the
// observers observe nothing. Each model's own source replaces its definition here; delete
// the definition in the same change.
#include "core/h8s/h8s2350_emulator.h"

uint8_t H8S2350Emulator::readIoRegister(uint32_t) { return 0xFF; }

void H8S2350Emulator::writeIoRegister(uint32_t, uint8_t) {}

void H8S2350Emulator::resetTpuChannels() {}

void H8S2350Emulator::accumulateLedDuty() {}

void H8S2350Emulator::trackVectorWrite(uint32_t, uint32_t) {}

void H8S2350Emulator::stackForensicsByteWatch(uint32_t, uint8_t) {}

void H8S2350Emulator::recordBusAccess(BusAccessKind, uint32_t) {}
