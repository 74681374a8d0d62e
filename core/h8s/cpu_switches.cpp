/*
 * Latches each switch in a function-local static at its getter's first call, so later changes go
 * unseen.
 */
#include "core/h8s/cpu_switches.h"

#include "core/h8s/switches.h"

namespace mcu {

bool irqHackEnabled() {
    static const bool on = [] {
        const EnvSwitch s("VQ4K_IRQ_HACK");
        return s.equals("on") || s.equals("1");
    }();
    return on;
}

bool iprPriorityEnabled() {
    static const bool on = !EnvSwitch("VQ4K_IPR").isOffExact();
    return on;
}

}  // namespace mcu
