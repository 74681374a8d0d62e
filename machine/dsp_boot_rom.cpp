/*
 * Finds the boot ROM image, checks it and decodes it into 24-bit words. The name that find returns
 * is relative to the folder and needs joinPath before load can open it, while mayPatch holds the
 * rule for when load may be asked to patch. load refuses a wrong type or size first, then unpacks
 * the words, and mends them last, since the test for the defect works on decoded words.
 */
#include "machine/dsp_boot_rom.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace dsp_boot_rom {

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }
bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isRegularFile(const std::string& path) {
    std::error_code ec;
    // The error_code overload reports failure instead of throwing, so a path that cannot be
    // examined counts as no image.
    return std::filesystem::is_regular_file(path, ec);
}

constexpr uint32_t kPatchedWords[] = {0x17, 0x2D};
constexpr uint32_t kBadTarget = 0xFF0018;
constexpr uint32_t kGoodTarget = 0xFF0019;

}  // namespace

std::string joinPath(const std::string& folder, const std::string& name) {
    if (name.empty() || isSeparator(name[0]) || (name.size() >= 2 && isDriveLetter(name[0]) && name[1] == ':'))
        return name;
    // "C:" joined with "x" must stay "C:x", relative to that drive's current folder; a slash would
    // make it the drive's root.
    const bool bareDrive = folder.size() == 2 && isDriveLetter(folder[0]) && folder[1] == ':';
    if (folder.empty() || bareDrive || isSeparator(folder.back())) return folder + name;
    return folder + "/" + name;
}

const std::vector<std::string>& names() {
    // Both spellings of the subfolder are listed because file names may be case-sensitive; find
    // returns the first hit.
    static const std::vector<std::string> list = {
        "full FW/boot-362.vq4400.bin", "Full FW/boot-362.vq4400.bin", "boot-362.vq4400.bin",
        "full FW/boot-362.bin",        "Full FW/boot-362.bin",        "boot-362.bin",
    };
    return list;
}

std::string find(const std::string& folder) {
    for (const std::string& name : names())
        if (isRegularFile(joinPath(folder, name))) return name;
    return {};
}

bool mayPatch(const std::string& path, bool namedBySwitch) {
    static const std::string kSuffix = "boot-362.bin";
    // The suffix has 12 characters, so the length test keeps the subtraction below from wrapping
    // on a shorter path.
    return !namedBySwitch && path.size() >= 12 &&
           path.compare(path.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

LoadResult load(const std::string& path, bool patch, Image& out, std::string* problem) {
    // Only a regular file is read, and only once its size is right (a large file named like
    // the image is not read into memory).
    auto refuse = [problem](LoadResult result, const std::string& why) {
        if (problem) *problem = why;
        return result;
    };
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    // A status call that failed gives an unknown type, for which exists is false, so it too ends
    // as "not found".
    if (!std::filesystem::exists(status)) return refuse(LoadResult::NotFound, "not found");
    if (std::filesystem::is_directory(status)) return refuse(LoadResult::NotFound, "is a folder, not a file");
    if (!std::filesystem::is_regular_file(status)) return refuse(LoadResult::NotFound, "is not a regular file");
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return refuse(LoadResult::NotFound, "cannot be read (" + ec.message() + ")");
    if (size == 0) return refuse(LoadResult::WrongSize, "is empty");
    if (size != kBytes) return refuse(LoadResult::WrongSize, "has " + std::to_string(size) + " bytes");
    std::vector<uint8_t> bytes;
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The count is checked again because the file may fail to open or change after its size was
    // taken; the unpacking below relies on all 768 bytes.
    if (bytes.size() != kBytes)
        return refuse(LoadResult::WrongSize, "gave " + std::to_string(bytes.size()) + " bytes when read");
    for (uint32_t i = 0; i < kWords; ++i)
        out.words[i] = bytes[4 * i] | (uint32_t{bytes[4 * i + 1]} << 8) | (uint32_t{bytes[4 * i + 2]} << 16);
    // Reset explicitly, since the caller may pass an Image that an earlier load patched.
    out.patched = false;
    // Both words must hold the bad target; if only one does, neither is changed.
    if (patch && out.words[kPatchedWords[0]] == kBadTarget && out.words[kPatchedWords[1]] == kBadTarget) {
        for (uint32_t w : kPatchedWords) out.words[w] = kGoodTarget;
        out.patched = true;
    }
    return LoadResult::Loaded;
}

}  // namespace dsp_boot_rom
