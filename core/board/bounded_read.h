// Reading a configured file safely: only a regular file is read (a folder, a device such as
// /dev/zero, a pipe or a socket is refused without reading it), and never more than the
// caller's limit, so that no path can make a reader block or read without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mcu {

enum class ReadStatus {
    Ok,          // bytes holds the whole file
    Missing,     // nothing at the path
    NotRegular,  // a folder, device, pipe or socket
    TooLarge,    // longer than the limit (bytes holds the first `limit` bytes)
    Failed,      // it exists but cannot be opened or read
};

struct ReadResult {
    ReadStatus status = ReadStatus::Failed;
    std::string problem;  // what is wrong, in words, for the caller's line (empty when Ok)
};

// Reads the file at path into bytes, at most `limit` bytes.
ReadResult readRegularFile(const std::string& path, size_t limit, std::vector<uint8_t>& bytes);

}  // namespace mcu
