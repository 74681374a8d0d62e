// The clock-state file: 8,192 bytes, zero except bytes 4096-4103, which hold the panel
// controller's clock registers second, minute, hour, weekday, day, month, year and control.
// It is read once at boot and written once at stop.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace mcu {

class MpStub;

inline constexpr const char* kClockStateFileName = "vq4400.nvram";
inline constexpr std::size_t kClockStateFileSize = 8192;

enum class ClockStateStatus {
    Loaded,   // the file's clock is in the stub
    Missing,  // no file: the stub keeps the clock it has
    Refused,  // wrong size, invalid clock or unreadable: the stub keeps the clock it has
};

struct ClockStateResult {
    ClockStateStatus status;
    std::string message;  // one line without its line end; empty after a plain load
};

// Loads the clock from the file into the stub. Every outcome other than a load prints its
// line ("[RTC] ...": a missing file on standard output, a refusal on standard error).
ClockStateResult loadClockStateFile(const std::filesystem::path& path, MpStub& stub);

// Writes the stub's clock as a complete file under a temporary name next to it and moves it
// into place, so a failed write leaves the old file as it was. The file is never written
// through a link: a link at the path is kept under a backup name (path + ".bak", ".bak2" ...)
// and the new file takes its place; anything else that is not a regular file (a folder, a
// device) refuses the save. With keepOld (the file there was refused at load) the old file is
// kept under a backup name first. On failure prints the line on standard error, puts it into
// *error when given and returns false.
bool saveClockStateFile(const std::filesystem::path& path, const MpStub& stub, std::string* error = nullptr,
                        bool keepOld = false);

}  // namespace mcu
