// The I/O register block: its construction values, its reset, and the port-change log. The
// block is made of the port file, the board-page copies of SYSCR and of the bytes at
// FF0402/FF0502, the live bus-controller registers (ABWCR..RTCOR, which the bus-timing model
// reads), and two copies that no register address reaches: eleven bytes placed like
// IPRA-IPRK and a serial register set.
#include "core/h8s/h8s2350_emulator.h"

#include <cstdio>
#include <cstring>

using namespace mcu;

namespace {
constexpr uint32_t kBoardSyscr = 0x100, kBoardFf0402 = 0x402, kBoardFf0502 = 0x502;
}

void H8S2350Emulator::initIoRegisters() {
    std::memset(portFile, 0, sizeof portFile);
    boardPageBytes[kBoardSyscr] = 0x01;
    boardPageBytes[kBoardFf0402] = 0x01;
    boardPageBytes[kBoardFf0502] = 0x01;
    std::memset(ioBlockIprCopy, 0x77, sizeof ioBlockIprCopy);
    // ABWCR ASTCR WCRH WCRL BCRH BCRL MCR DRAMCR RTCNT RTCOR
    static constexpr uint8_t kBusController[10] = {0xFF, 0xFF, 0xFF, 0xFF, 0xD0, 0x3C, 0x00, 0x00, 0x00, 0xFF};
    std::memcpy(busControl, kBusController, sizeof busControl);
    if (operatingMode == 4) busControl[0] = 0x00;  // 16-bit areas in the advanced mode
    rebuildBusTiming();
    ioBlockSciCopy = SciRegisters{};
    if (verbose) std::printf("I/O Register System initialized with H8S/2350 hardware specification reset values\n");
}

void H8S2350Emulator::resetIoRegisters() {
    std::memset(portFile, 0, sizeof portFile);
    boardPageBytes[kBoardSyscr] = 0;
    boardPageBytes[kBoardFf0402] = 0;
    boardPageBytes[kBoardFf0502] = 0;
    std::memset(ioBlockIprCopy, 0, sizeof ioBlockIprCopy);
    std::memset(busControl, 0, sizeof busControl);
    ioBlockSciCopy = SciRegisters{0, 0, 0, 0, 0, 0, 0};
    if (verbose) std::printf("I/O Register System reset\n");
}

void H8S2350Emulator::logPortChange(uint8_t port, uint8_t oldValue, uint8_t newValue) {
    if (verbose && oldValue != newValue) std::printf("Port %u changed: 0x%x -> 0x%x\n", port, oldValue, newValue);
}
