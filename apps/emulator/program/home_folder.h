// The program's machine folder: where flash.bin and the DSP boot ROM image are looked for,
// and where the machine keeps vq4400.nvram and its flash state. The first of these that
// holds both images wins: the folder VQ4K_HOME names, the current folder, the program's own
// folder and each folder above it. A folder the user named with VQ4K_HOME is the only one
// looked at: when it does not hold both images the search ends there with an error, so that
// no other machine's clock and flash state are used and rewritten in its place. The folder is handed to every runner; the process's
// working folder is not changed, so file names on the command line keep meaning what the
// user typed.
#pragma once

#include <string>

struct HomeFolder {
    enum class Source { Variable, Current, Program, None, BadVariable };
    std::string folder;  // absolute; the current folder when none was found
    Source source = Source::None;
    std::string message;  // the "[HOME]" line to print (empty when found in the current folder)
    std::string error;    // BadVariable: what is wrong with the folder VQ4K_HOME names
};

// The search with its inputs given: VQ4K_HOME's value (empty: unset), the current folder
// and the running program's path (empty: unknown).
HomeFolder findHomeFolder(const std::string& homeVariable, const std::string& currentFolder,
                          const std::string& programPath);
// The search for this process.
HomeFolder findHomeFolder();
// The running program's path (empty when it cannot be read).
std::string programPath();
