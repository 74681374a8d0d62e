// Exception frames: the frame that interrupt entry pushes, with the SP alignment rule that
// precedes every push.
#include <cstdio>

#include "core/h8s/h8s2350_emulator.h"

void H8S2350Emulator::enforceSpAlignment() {
    const uint32_t old = getSP24();
    if ((old & 1) == 0) return;
    setSP24(old & 0xFFFFFE);
    ++spCorrections;
    if (verbose)
        std::printf("[STACK] ENFORCED: SP alignment 0x%X -> 0x%X (PC=0x%X)\n", old, getSP24(), pc);
}

void H8S2350Emulator::pushExceptionFrame(uint32_t returnPc, uint8_t ccrValue, uint8_t exrValue) {
    enforceSpAlignment();
    const bool mode2 = (syscr & 0x20) != 0;
    const uint32_t size = mode2 ? 6 : 4;
    const uint32_t newSp = (getSP24() - size) & 0xFFFFFF;
    uint32_t at = newSp;
    if (mode2) {
        writeByte(stackPhys(at++), exrValue);
        writeByte(stackPhys(at++), 0x00);
    }
    writeByte(stackPhys(at++), ccrValue);
    writeByte(stackPhys(at++), static_cast<uint8_t>(returnPc >> 16));
    writeByte(stackPhys(at++), static_cast<uint8_t>(returnPc >> 8));
    writeByte(stackPhys(at), static_cast<uint8_t>(returnPc));
    setSP24(newSp);
    lastExceptionFrameSp = newSp;
    if (verbose)
        std::printf("[EXC] Exception frame pushed (8-byte): PC=0x%X CCR=0x%X EXR=0x%X SP=0x%X\n", returnPc, ccrValue,
                    exrValue, newSp);
}
