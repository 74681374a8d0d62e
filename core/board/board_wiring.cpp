/*
 * Hands the adapter a callback that captures the raw stub pointer; with either pointer null it
 * registers nothing and returns false.
 */
#include "core/board/board_wiring.h"

#include "core/board/gpio_lcd_adapter.h"
#include "core/board/mp_stub.h"

#include <cstdio>

namespace mcu {

bool connectLcdAdapterToMpStub(GpioLcdAdapter* adapter, MpStub* stub) {
    if (!adapter || !stub) return false;
    adapter->setActivityCallback([stub] { stub->onGpioActivity(); });
    std::printf("[AUTO-DETECT] GPIO LCD adapter connected to MP stub for auto-detection\n");
    return true;
}

}  // namespace mcu
