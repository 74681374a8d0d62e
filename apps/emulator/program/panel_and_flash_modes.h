// The two uses of the program that boot the machine only to inspect or change it: the
// panel input/output validation (--validate-panel) and the flash operations of the
// headless mode (--flash-info, --flash-dump, --flash-load, --flash-erase).
#pragma once

#include <string>

#include "apps/emulator/program/program_context.h"
#include "machine/vq4k_runner.h"

// Boots and starts a machine, lets it run half a second, runs the validation suite and
// reports each failed test; the exit code.
int runPanelValidationMode(const ProgramContext& context);

// The flash operations on a booted runner that is not started, in the order info, dump,
// load, erase; the first failure ends them. The exit code.
int runFlashOperations(VQ4400::Vq4kRunner& runner, const ProgramContext& context);

// The --flash-info text.
std::string flashInfoText();
