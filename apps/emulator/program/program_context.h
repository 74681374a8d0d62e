// What every mode of the program works from: the options, the machine folder, and the
// runner configuration they give.
//
// File names. The machine's own files (flash.bin, the boot ROM, vq4400.nvram, the flash
// state, and the crash-dump and screenshot folders unless named on the command line) live
// in the machine folder. Every file named on the command line means what it means in the
// folder the program was started from: it is made absolute against that folder. A relative
// --rom is looked up there first and then in the machine folder.
#pragma once

#include <string>

#include "apps/emulator/program/command_line.h"
#include "apps/emulator/program/home_folder.h"
#include "machine/vq4k_runner.h"

struct ProgramContext {
    CommandLineOptions options;
    HomeFolder home;
};

// The program's exit codes.
enum ExitCode : int { kExitOk = 0, kExitFailed = 1, kExitIoError = 2 };

// Whether the self test prints its cycle lines (--cycles, --full-instrumentation).
extern bool cycleReport;

// An absolute path for a name the user typed (empty stays empty).
std::string userPath(const std::string& name);
// The firmware image --rom names (see above).
std::string romPath(const ProgramContext& context);
// A folder option: the user's folder when given, else the default's name inside the
// machine folder.
std::string folderOption(const ProgramContext& context, const std::string& value, bool given);

// A runner configuration from its defaults with the machine folder, the ROM and the
// crash-dump folder filled in.
VQ4400::Vq4kRunner::Config baseRunnerConfig(const ProgramContext& context);
// Callbacks with only the log-line slot: each line to standard output as it comes.
VQ4400::Vq4kRunner::Callbacks printingCallbacks();

// After a runner's stop: each save that failed as an "ERROR: " line on standard error. True
// when there was one (the run then ends with kExitIoError).
bool reportSaveFailures(const VQ4400::Vq4kRunner& runner);
