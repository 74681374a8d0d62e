// Stack-store log: the bus offers every store; only stores into the 32-bit alias of the
// on-chip RAM window (where stackPhys puts pushes to 0xF80000-0xF81FFF) are logged.
#include <cstdio>

#include "core/h8s/diag/forensics_state.h"
#include "core/h8s/h8s2350_emulator.h"

using namespace mcu;

void H8S2350Emulator::logStackStore(uint32_t address, uint8_t size, uint32_t value) {
    if (address < 0xFFF80000u || address > 0xFFF81FFFu) return;
    StackStoreEntry& e = forensics->stackStoreLog[forensics->stackStoreCount & 0xFF];
    ++forensics->stackStoreCount;
    e.address = address;
    e.size = size;
    for (int i = 0; i < 4; ++i) e.value[i] = static_cast<uint8_t>(value >> (8 * i));
    e.pc = pc;
    std::printf("[STACK-STORE] addr=0x%06X size=%d value=0x%08X PC=0x%06X\n", address, size, value, pc);
}
