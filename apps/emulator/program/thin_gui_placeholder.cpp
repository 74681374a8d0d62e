// The window application is a part of its own; until it is built in, the window mode says
// so and ends with the start-up error code.
#include <iostream>

#include "apps/emulator/program/window_mode.h"

int runThinGui(std::unique_ptr<VQ4400::Vq4kRunner>&, const RunnerFactory&) {
    std::cerr << "ERROR: this build has no panel window yet - use --headless, --selftest or --render-test\n";
    return kExitIoError;
}
