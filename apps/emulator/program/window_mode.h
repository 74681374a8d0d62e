// The panel window mode (--gui): the runner set-up that main hands to the window
// (runThinGui, apps/emulator/gui/thin_gui.h).
#pragma once

#include <functional>
#include <memory>

#include "apps/emulator/gui/thin_gui.h"
#include "apps/emulator/program/program_context.h"
#include "machine/vq4k_runner.h"

// Program mode 0: the banner, the configuration, the first runner, then runThinGui.
int runWindowMode(const ProgramContext& context);

// The window mode's runner configuration.
VQ4400::Vq4kRunner::Config windowRunnerConfig(const ProgramContext& context);
