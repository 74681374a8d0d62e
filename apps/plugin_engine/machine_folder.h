// The machine folder: the folder that holds the instrument's firmware image flash.bin and
// the DSP boot ROM image boot-362.bin (beside it or in its "full FW" subfolder), and the
// search for it at the plug-in's first machine start. File checks only; no working-folder
// change: every path is joined to the folder and used as it is.
#pragma once

#include <string>
#include <vector>

namespace machinefolder {

// The boot ROM names in the order they are tried; the first that names a regular file in the
// folder wins.
const std::vector<std::string>& bootRomNames();

// The first of bootRomNames() that names a regular file in the folder, as listed (not joined);
// empty when there is none.
std::string findDspBootRom(const std::string& folder);

// folder + "/" + name (no separator doubled; an absolute name stands alone).
std::string joinPath(const std::string& folder, const std::string& name);

// True when folder/flash.bin is a regular file and findDspBootRom finds a boot ROM.
bool isMachineFolder(const std::string& folder);

// What the folder lacks: "flash.bin", "boot-362.bin (beside flash.bin or in its 'full FW'
// subfolder)", both joined with " + ", or empty when complete.
std::string missingMachineFiles(const std::string& folder);

// The parent folder of a path: the part before its last "/" ("/" for a top-level path, empty
// for a path without a separator). Trailing separators are dropped first.
std::string parentFolder(const std::string& path);

struct SearchInputs {
    std::string homeVariable;     // VQ4K_HOME, empty when unset
    std::string homeTxtPath;      // home.txt in the settings folder (read when it exists)
    std::string documentsFolder;  // the user's documents folder ("VQ4400R" in it is a candidate)
    std::string pluginBinary;     // VQ4K_PLUGIN_BINARY, or the engine module's own file
};

constexpr size_t kMaxCandidates = 16;

// The candidate folders in search order: VQ4K_HOME; the trimmed text of home.txt; the folder
// "VQ4400R" in the documents folder; then the plug-in binary's parent folder and each folder
// above it while it exists, up to and including "/" and while the list has fewer than 16 entries.
std::vector<std::string> machineFolderCandidates(const SearchInputs& in);

// The first candidate that is a machine folder (as it was listed), or empty.
std::string findMachineFolder(const SearchInputs& in);

}  // namespace machinefolder
