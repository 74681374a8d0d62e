// The machine folder: the folder that holds the instrument's firmware image flash.bin and
// the DSP boot ROM image (beside it or in its "full FW" subfolder). Every host boots from
// one: the stand-alone program finds it from its own location, the plug-in from its
// settings. Nothing here changes the process's working folder: paths are joined to the
// folder and used as they are.
#pragma once

#include <string>
#include <vector>

namespace machinefolder {

// The boot ROM names in the order they are tried; the first that names a regular file in the
// folder wins.
const std::vector<std::string>& bootRomNames();

// The first of bootRomNames() that names a regular file in the folder, as listed (not
// joined); empty when there is none.
std::string findDspBootRom(const std::string& folder);

// folder + "/" + name (no separator doubled; an absolute name stands alone; an empty folder
// leaves the name as it is).
std::string joinPath(const std::string& folder, const std::string& name);

// True when folder/flash.bin is a regular file and findDspBootRom finds a boot ROM.
bool isMachineFolder(const std::string& folder);

// What the folder lacks: "flash.bin", "boot-362.bin (beside flash.bin or in its 'full FW'
// subfolder)", both joined with " + ", or empty when complete.
std::string missingMachineFiles(const std::string& folder);

// The parent folder of a path: the part before its last "/" ("/" for a top-level path, empty
// for a path without a separator). Trailing separators are dropped first.
std::string parentFolder(const std::string& path);

// The path made absolute against the current folder and normalised lexically (no "." or
// ".." parts, no trailing separator); empty stays empty.
std::string absolutePath(const std::string& path);

}  // namespace machinefolder
