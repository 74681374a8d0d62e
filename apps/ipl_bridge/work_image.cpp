/*
 * Decides, before anything is opened or booted, whether a path may serve as the work image. The
 * checks run from identity to file kind, size and folder, and the first that fails gives the
 * message; an empty string means accepted.
 */
#include "apps/ipl_bridge/work_image.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "core/board/file_replace.h"
#include "core/board/flash_chip.h"

namespace ipl_bridge {

namespace {

bool namedFlashBin(const std::string& path) {
    // Compared in lower case, so "FLASH.BIN" is refused too.
    std::string name = std::filesystem::path(path).filename().string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name == "flash.bin";
}

}  // namespace

// Device and inode numbers also match for hard links and, as stat follows them, symbolic links. A
// path that cannot be read gives false.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string refuseWorkImage(const std::string& workPath, const std::string& flashBinPath) {
    const std::string target = mcu::writeTarget(workPath);
    if (namedFlashBin(workPath) || namedFlashBin(target) || sameFile(workPath, flashBinPath))
        return "refused: give a work file, not flash.bin itself\n";
    std::string problem;
    if (!mcu::replaceableFile(workPath, problem))
        return "refused: the work image " + workPath + " is " + problem + "\n";
    const int64_t size = mcu::fileSize(workPath);
    // A negative size passes, as a new file is allowed; only its folder is checked below.
    if (size >= 0 && size != mcu::FlashChip::kSize) {
        return "refused: the work image " + workPath + " holds " + std::to_string(size) + " bytes, not " +
               std::to_string(mcu::FlashChip::kSize) + " - give a copy of flash.bin or the name of a new file\n";
    }
    if (size < 0) {
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::path(target).parent_path();
        // A bare file name has an empty parent, meaning the current folder.
        if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
            return "refused: the folder of the work image " + workPath + " does not exist\n";
    }
    return {};
}

}  // namespace ipl_bridge
