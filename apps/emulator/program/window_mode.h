// The panel window mode (--gui): the runner set-up that main hands to the window, and the
// window's entry point.
#pragma once

#include <functional>
#include <memory>

#include "apps/emulator/program/program_context.h"
#include "machine/vq4k_runner.h"

// Makes a new runner from the window mode's configuration and callbacks and boots it; empty
// when it did not boot. Each power-on of the window is a call (a cold boot).
using RunnerFactory = std::function<std::unique_ptr<VQ4400::Vq4kRunner>()>;

// The window application. `runner` is booted and not started; the window may replace it
// with runners from `factory` (power switch). Returns the exit code.
int runThinGui(std::unique_ptr<VQ4400::Vq4kRunner>& runner, const RunnerFactory& factory);

// Program mode 0: the banner, the configuration, the first runner, then runThinGui.
int runWindowMode(const ProgramContext& context);

// The window mode's runner configuration.
VQ4400::Vq4kRunner::Config windowRunnerConfig(const ProgramContext& context);
