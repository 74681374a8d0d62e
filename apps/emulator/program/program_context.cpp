/*
 * Resolves the paths and the runner settings that the program's modes share. Names given on the
 * command line go through userPath, while defaults are joined to the machine folder.
 * baseRunnerConfig puts the results into a configuration that a mode may then adjust.
 */
#include "apps/emulator/program/program_context.h"

#include <cstdio>
#include <iostream>
#include <filesystem>
#include <system_error>

#include "machine/machine_folder.h"

bool cycleReport = false;

std::string userPath(const std::string& name) { return machinefolder::absolutePath(name); }

std::string romPath(const ProgramContext& context) {
    const std::string& rom = context.options.rom;
    if (rom.empty() || rom[0] == '/') return rom;
    std::error_code ec;
    // A --rom of "a.bin" that exists in the current folder wins; otherwise it becomes a.bin in the
    // machine folder. The error_code overload makes a failed lookup count as absent instead of
    // throwing.
    if (context.options.romGiven && std::filesystem::exists(rom, ec)) return userPath(rom);
    return machinefolder::joinPath(context.home.folder, rom);
}

std::string folderOption(const ProgramContext& context, const std::string& value, bool given) {
    if (given) return userPath(value);
    return machinefolder::joinPath(context.home.folder, value);
}

VQ4400::Vq4kRunner::Config baseRunnerConfig(const ProgramContext& context) {
    VQ4400::Vq4kRunner::Config c;
    c.machineFolder = context.home.folder;
    c.romPath = romPath(context);
    c.crashDumpDir = folderOption(context, context.options.crashDumpsDir, context.options.crashDumpsDirGiven);
    c.stepsPerTick = 20000;
    return c;
}

VQ4400::Vq4kRunner::Callbacks printingCallbacks() {
    VQ4400::Vq4kRunner::Callbacks cb;
    cb.logLine = [](const char* text) {
        std::fputs(text, stdout);
        std::fflush(stdout);
    };
    return cb;
}

bool reportSaveFailures(const VQ4400::Vq4kRunner& runner) {
    std::cout.flush();
    for (const std::string& line : runner.saveFailures()) std::cerr << "ERROR: " << line << "\n";
    std::cerr.flush();
    return !runner.saveFailures().empty();
}
