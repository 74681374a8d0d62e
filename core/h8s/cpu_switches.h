// Getters of the CPU core's switches that are read at first use. Each caches its value
// for the rest of the process (see switches.h for the value convention).
#pragma once

namespace mcu {

// VQ4K_IRQ_HACK exactly "on" or "1": EXR 0x80 after reset and masking by EXR bit 7.
bool irqHackEnabled();
// VQ4K_IPR: IPR priority selection in interrupt control mode 2, on unless "off" or "0".
bool iprPriorityEnabled();

}  // namespace mcu
