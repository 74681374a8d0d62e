// Whole binary files in and out: the update file read at once, the flash dump replaced at
// once (temporary file, flush, rename), so that a failed write leaves any old file as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vq4kipl {

// The file's bytes; empty when it is missing or cannot be read.
std::vector<uint8_t> readWholeFile(const std::string& path);

// Replaces the file's contents with data; false (old file untouched) when that fails.
bool replaceFile(const std::string& path, const std::vector<uint8_t>& data);

}  // namespace vq4kipl
