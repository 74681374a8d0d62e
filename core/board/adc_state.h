// Machine-object state of the A/D converter.
#pragma once

#include <cstdint>

#include "core/board/read_then_clear_flags.h"

namespace mcu {

struct AdcState {
    // ---- A/D converter ----
    uint16_t addr[4] = {0, 0, 0, 0};  // ADDRA-ADDRD: 10-bit result in bits 15-6
    uint8_t adcsr = 0x00;             // ADF 7, ADIE 6, ADST 5, SCAN 4, CKS 3, CH 2-0
    uint8_t adcr = 0x3F;
    ReadThenClearFlags adfFlag;  // ADF follows the read-then-clear rule
    bool adcBusy = false;
    uint8_t adcChannel = 0;
    uint64_t adcCyclesLeft = 0;
    // AN0-AN7; AN0/AN1 ground, AN2/AN3 full scale, AN4-AN7 loaded from the knob inputs.
    uint16_t analogInputs[8] = {0, 0, 0x3FF, 0x3FF, 0, 0, 0, 0};
    // ---- end ----
};

}  // namespace mcu
