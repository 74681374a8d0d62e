// Machine-object state of the simplified peripheral stubs (timer-and-interrupt stub with the
// legacy interrupt latch, TPU, PPG, watchdog, third serial channel, A/D, D/A, DMA, DTC) and
// the stubs' settings. The first two serial channels of the stub are the live SCI0 and SCI1
// registers (SciState); the clock frequency is PeripheralTimingState::mcuClockHz and the
// stub pacing is StepLoopState::cyclesPerStubStep.
#pragma once

#include <cstdint>

#include "core/board/sci_state.h"

namespace mcu {

struct PeripheralStubState {
    // ---- peripheral stubs: settings, legacy interrupt latch, stub fields ----
    bool highSpeedMode = false;  // set by setHighSpeedMode; nothing reads it

    // Timer-and-interrupt stub. The latch: an enable mask, a pending byte (vectors 0-7) and
    // the pending flag, which is StepLoopState::legacyInterruptPending.
    uint8_t legacyEnableMask = 0;
    uint8_t legacyPendingByte = 0;
    uint8_t legacyPriority[8] = {};
    uint8_t legacyTimerControl = 0;  // bit 0: compare interrupt enabled
    uint8_t legacyTimerStatus = 0;   // bit 0: timer interrupt handled
    uint16_t legacyTimerCount = 0;
    uint16_t legacyTimerCompare = 0;
    uint32_t legacyTimerAcc = 0;

    // TPU. The control bytes are three per channel, used only by the legacy timer block:
    // byte 3c bit 0 / bit 1 enable the compare-A / compare-B interrupt of channel c, bytes
    // 3c + 1 and 3c + 2 hold its compare-B value (high, low).
    uint8_t stubTpuControl[18] = {};
    uint8_t stubTpuEnable = 0;  // bit c: channel c
    uint16_t stubTpuTsr = 0;    // bit c: channel c matched
    uint16_t stubTpuTcnt = 0;
    uint16_t stubTpuTgr[6] = {};
    uint32_t stubTpuAcc = 0;

    // PPG: control bit 0 runs it, status bit 0 = period elapsed (bit 1: the square-wave level
    // of the legacy timer block).
    uint16_t stubPpgControl = 0, stubPpgPeriod = 0, stubPpgCount = 0, stubPpgStatus = 0;
    uint32_t stubPpgAcc = 0;

    // Watchdog: control bit 0 runs it (the legacy timer block also reads bit 6: reset on
    // overflow, bit 5: interrupt on overflow), status bit 0 = overflow.
    uint16_t stubWdtControl = 0, stubWdtStatus = 0, stubWdtTcnt = 0;
    uint32_t stubWdtAcc = 0;
    bool stubWdtTimedOut = false;

    // Serial: channel 2's registers (0 and 1 are SciState::sci0 and sci1) and the three
    // channels' accumulators.
    SciRegisters stubSci2;
    uint32_t stubSciAcc[3] = {};

    // A/D: ADCSR bit 7 start, bit 6 end, bit 5 interrupt enable. The spare word is the
    // random source of the legacy timer block.
    uint16_t stubAdcsr = 0, stubAdcControl2 = 0;
    uint16_t stubAddr[8] = {};
    uint32_t stubAdcSpare = 0;
    uint32_t stubAdcAcc = 0;
    bool stubAdcDone = false;
    uint8_t stubAdcChannel = 0;

    // D/A.
    uint16_t stubDacControl = 0;
    uint16_t stubDadr[2] = {};
    uint16_t stubDacOutput[2] = {};
    uint32_t stubDacAcc = 0;
    bool stubDacReady = false;

    // DMA and DTC share one layout. DMA control: bits 0-3 full-address mode of channel c
    // (the legacy timer block moves a word instead of a byte then), bits 8-11 completion
    // interrupt of channel c. DTC enable: bits 0-3 may be activated, bits 8-11 completion
    // interrupt. Status bit c: channel c completed.
    struct TransferStub {
        uint16_t control = 0;
        uint16_t status = 0;
        uint32_t spare[3] = {};
        uint32_t source[4] = {};
        uint32_t destination[4] = {};
        uint16_t count[4] = {};
        uint32_t acc = 0;
        bool active[4] = {};
    };
    TransferStub stubDma;
    TransferStub stubDtc;

    // The unreachable copies of the I/O register block: eleven priority bytes placed like
    // IPRA-IPRK and a serial register set.
    uint8_t ioBlockIprCopy[11] = {};
    SciRegisters ioBlockSciCopy{0, 0, 0, 0, 0, 0, 0};
    // ---- end peripheral stubs ----
};

}  // namespace mcu
