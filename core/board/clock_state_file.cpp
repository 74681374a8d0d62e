/*
 * Moves the panel clock between an MpStub and a file of fixed size. Loading goes through a chain
 * of checks, from reading to length to field ranges, and touches the stub only after the last one
 * passes, so a bad file changes nothing there. Saving builds the whole image in memory and hands
 * it to ReplacingWrite, whose rename onto the path comes last.
 */
#include "core/board/clock_state_file.h"

#include "core/board/bounded_read.h"
#include "core/board/file_replace.h"
#include "core/board/mp_stub.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace mcu {

namespace {

// The ranges the clock registers accept (the year keeps 7 bits).
const char* invalidClockField(const std::uint8_t* c) {
    // The fields are plain binary, not BCD: 0x59 is 89 and is refused as a second. The day is not
    // checked against the month, so 31 February passes, and the eighth byte, control, is not
    // checked.
    if (c[0] >= 60) return "second";
    if (c[1] >= 60) return "minute";
    if (c[2] >= 24) return "hour";
    if (c[3] >= 7) return "weekday";
    if (c[4] < 1 || c[4] > 31) return "day";
    if (c[5] < 1 || c[5] > 12) return "month";
    if (c[6] > 0x7F) return "year";
    return nullptr;
}

ClockStateResult refuse(std::string message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return {ClockStateStatus::Refused, std::move(message)};
}

}  // namespace

ClockStateResult loadClockStateFile(const std::filesystem::path& path, MpStub& stub) {
    std::vector<std::uint8_t> buffer;
    const ReadResult r = readRegularFile(path.string(), kClockStateFileSize, buffer);
    if (r.status == ReadStatus::Missing) {
        std::string line =
            "[RTC] Clock state file '" + path.string() + "' not found: the clock keeps its current values";
        std::printf("%s\n", line.c_str());
        return {ClockStateStatus::Missing, std::move(line)};
    }
    if (r.status == ReadStatus::NotRegular || r.status == ReadStatus::Failed)
        return refuse("[RTC] Clock state file '" + path.string() + "' cannot be read (" + r.problem +
                      "): the clock keeps its current values");
    const bool longer = r.status == ReadStatus::TooLarge;
    // A file that is too long arrives cut to exactly 8,192 bytes, so its buffer size alone would
    // pass; the status tells it apart. A shorter one arrives as Ok with its real size.
    if (longer || buffer.size() != kClockStateFileSize)
        return refuse(
            "[RTC] Clock state file '" + path.string() + "' has " +
            (longer ? std::string("more than ") + std::to_string(kClockStateFileSize) : std::to_string(buffer.size())) +
            " bytes, not " + std::to_string(kClockStateFileSize) + ": refused, the clock keeps its current values");
    if (const char* field = invalidClockField(buffer.data() + MpStub::kClockFileOffset))
        return refuse("[RTC] Clock state file '" + path.string() + "' holds an invalid clock " + field +
                      ": refused, the clock keeps its current values");
    stub.loadClock(buffer);
    return {ClockStateStatus::Loaded, {}};
}

bool saveClockStateFile(const std::filesystem::path& path, const MpStub& stub, std::string* error, bool keepOld) {
    std::vector<std::uint8_t> buffer(kClockStateFileSize, 0);
    stub.saveClock(buffer);

    ReplacingWrite file(path.string(), Links::Replace);
    // The chain stops at the first step that fails. keepOld() has to precede commit(), whose
    // rename replaces the entry at the path.
    const bool written = file.begin() && file.write(buffer.data(), buffer.size()) && file.complete() &&
                         (!keepOld || file.keepOld()) && file.commit();
    if (!written) {
        const std::string line =
            "[RTC] Clock state file '" + path.string() + "' not written (" + file.error() + "); the old file is kept";
        std::fprintf(stderr, "%s\n", line.c_str());
        if (error) *error = line;
        return false;
    }
    // commit() has kept the link as a backup before its rename, so backups() is not empty here.
    if (file.replacesLink())
        std::printf(
            "[RTC] Clock state file '%s' was a symbolic link: the link is kept as '%s', the clock is saved in a "
            "file of its own\n",
            path.c_str(), file.backups().back().c_str());
    else if (!file.backups().empty())
        std::printf("[RTC] Clock state file '%s' was not loaded: it is kept as '%s'\n", path.c_str(),
                    file.backups().front().c_str());
    return true;
}

}  // namespace mcu
