// Reading and writing .syx program files. Reading accepts only regular files no larger than
// the largest valid program file, so a device, a pipe or a huge file never reaches the
// parsers; writing replaces the file atomically, so a failed save leaves the old file intact.
#pragma once

#include <string>
#include <vector>

#include "apps/emulator/library/syx_format.h"

namespace syx {

// Reads the whole file into bytes. On failure returns false with error set to a line for the
// user: "Cannot open <path>", "<path> is not a regular file", "<path> is too large for a
// program file (<n> bytes, at most 38016)", "Cannot read <path>".
bool readFile(const std::string& path, Bytes& bytes, std::string& error);

// Writes bytes as the whole new content of path (temporary file, flush, rename). On failure
// returns false with error "Could not write <path>"; an existing file is left as it was.
bool writeFile(const std::string& path, const Bytes& bytes, std::string& error);

// Reads the programs of a .syx file (readPrograms). Fails with the readFile texts, or with
// "No VQ4400 programs in <file name>" when the file holds no program dump.
bool readProgramFile(const std::string& path, std::vector<Program>& programs, std::string& error);

}  // namespace syx
