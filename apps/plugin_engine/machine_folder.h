// The plug-in's search for the machine folder (machine/machine_folder.h) at its first machine
// start. File checks only; no working-folder change: every path is joined to the folder and
// used as it is.
#pragma once

#include <string>
#include <vector>

#include "machine/machine_folder.h"

namespace machinefolder {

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

// A candidate the search passed over, and what it lacks: "no such folder", or what
// missingMachineFiles names.
struct PassedOver {
    std::string folder;
    std::string lacks;
};

struct SearchResult {
    std::string found;                   // the first candidate that is a machine folder, or empty
    std::vector<PassedOver> passedOver;  // the candidates before it (all of them when none is)
};

SearchResult searchMachineFolder(const SearchInputs& in);

// The first candidate that is a machine folder (as it was listed), or empty.
std::string findMachineFolder(const SearchInputs& in);

// The folders passed over in one line: "<folder>: missing <files>; <folder>: no such folder ...".
std::string searchedFoldersText(const std::vector<PassedOver>& passedOver);

}  // namespace machinefolder
