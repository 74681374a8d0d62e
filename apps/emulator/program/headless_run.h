// The headless run (program mode 1, the default): boots the machine, lets it run in real
// time for --duration seconds, prints the LCD and stops. Its variants: the offline render
// (--render-test) and the flash operations.
#pragma once

#include "apps/emulator/program/program_context.h"

int runHeadless(const ProgramContext& context);
