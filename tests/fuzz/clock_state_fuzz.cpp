// The clock-state file reader on hostile files: whatever the file holds it loads or refuses,
// never crashes; a loaded clock saves and loads back unchanged.
#include <vector>

#include "core/board/clock_state_file.h"
#include "core/board/mp_stub.h"
#include "fuzz/fuzz_files.h"

using vq4k_fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vq4k_fuzz::freshFolder();
    const std::string path = vq4k_fuzz::workFile("vq4400.nvram");
    // Short inputs stand for the clock bytes of a file of the right size, so that the checks
    // of the clock fields are reached; longer ones are the file as it is.
    std::vector<uint8_t> file(data, data + size);
    if (size <= 8) {
        file.assign(mcu::kClockStateFileSize, 0);
        std::copy(data, data + size, file.begin() + mcu::MpStub::kClockFileOffset);
    }
    vq4k_fuzz::writeBytes(path, file.data(), file.size());

    mcu::MpStub stub;
    const mcu::ClockStateResult r = mcu::loadClockStateFile(path, stub);
    require(r.status != mcu::ClockStateStatus::Missing);
    if (r.status != mcu::ClockStateStatus::Loaded) return 0;
    require(file.size() == mcu::kClockStateFileSize);

    const std::string copy = vq4k_fuzz::workFile("copy.nvram");
    require(mcu::saveClockStateFile(copy, stub));
    mcu::MpStub again;
    require(mcu::loadClockStateFile(copy, again).status == mcu::ClockStateStatus::Loaded);
    std::vector<uint8_t> a(mcu::kClockStateFileSize), b(mcu::kClockStateFileSize);
    stub.saveClock(a);
    again.saveClock(b);
    require(a == b);
    return 0;
}
