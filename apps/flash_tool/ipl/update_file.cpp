/*
 * Checks update images and builds the flash-dump version by patching a copy of the maker's file.
 * An image's system area is recognised by its SHA-1, compared with a pair of expected digests that
 * all functions here share under one mutex. The flash-dump digest may be empty until
 * buildFlashDumpVersion() has run once; until then validateUpdateFile() and
 * isFlashDumpSystemArea() cannot recognise that version.
 */
#include "apps/flash_tool/ipl/update_file.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "apps/flash_tool/ipl/read_routine.h"
#include "apps/flash_tool/ipl/sha1.h"

#ifndef VQ4K_SYSFILE_SHA1_DEFAULT
#define VQ4K_SYSFILE_SHA1_DEFAULT ""
#endif
#ifndef VQ4K_DUMPSYS_SHA1_DEFAULT
#define VQ4K_DUMPSYS_SHA1_DEFAULT ""
#endif

namespace vq4kipl {

const uint32_t kMakerCommandTable[8] = {0x00407376, 0x0040730E, 0x0040737A, 0x0040730E,
                                        0x0040738C, 0x0040730E, 0x0040730E, 0x0040730E};

namespace {

std::mutex g_digestMutex;

// Digests are compared as strings with the lower-case output of sha1Hex(), so configured values
// are folded first; null gives an empty string.
std::string lowerHex(const char* text) {
    std::string s = text ? text : "";
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The first call fills the pair from the compiled-in defaults, each replaced by its environment
// variable when that is set and not empty. The reference leads to shared state, so callers must
// hold g_digestMutex.
ExpectedDigests& digests() {
    static ExpectedDigests d = [] {
        ExpectedDigests init{lowerHex(VQ4K_SYSFILE_SHA1_DEFAULT), lowerHex(VQ4K_DUMPSYS_SHA1_DEFAULT)};
        if (const char* v = std::getenv("VQ4K_SYSFILE_SHA1"); v && *v) init.makerSystemFile = lowerHex(v);
        if (const char* v = std::getenv("VQ4K_DUMPSYS_SHA1"); v && *v) init.flashDumpVersion = lowerHex(v);
        return init;
    }();
    return d;
}

// Neither this nor be32() checks bounds; callers check the image size or limit the index first.
uint16_t be16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>((b[at] << 8) | b[at + 1]); }

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

std::string digestOf(const std::vector<uint8_t>& b, size_t size) { return sha1Hex(b.data(), size); }

bool hasTaviHeader(const std::vector<uint8_t>& image, size_t at) {
    return std::memcmp(image.data() + at, "TAVI", 4) == 0 && image[at + 6] == 0x58;
}

}  // namespace

ExpectedDigests expectedDigests() {
    // The caller gets a copy, so the slow hashing that follows runs without the mutex.
    std::lock_guard<std::mutex> lock(g_digestMutex);
    return digests();
}

void setExpectedDigests(const ExpectedDigests& d) {
    std::lock_guard<std::mutex> lock(g_digestMutex);
    digests() = {lowerHex(d.makerSystemFile.c_str()), lowerHex(d.flashDumpVersion.c_str())};
}

uint16_t wordSum(const std::vector<uint8_t>& image) {
    uint32_t sum = 0;
    // The 32-bit sum may wrap without harm, since 65,536 divides 2^32. An odd last byte is left
    // out.
    for (size_t i = 0; i + 1 < image.size(); i += 2) sum += be16(image, i);
    return static_cast<uint16_t>(sum);
}

bool buildFlashDumpVersion(const std::vector<uint8_t>& file, std::vector<uint8_t>& flashDump, std::string& error) {
    if (file.size() != kSystemAreaSize) {
        error = "not a 256 KB system file";
        return false;
    }
    const ExpectedDigests expected = expectedDigests();
    if (expected.makerSystemFile.empty()) {
        error =
            "this build knows no SHA-1 of TAVI's VQ4400 v1.07 system file p662v107.sys - set VQ4K_SYSFILE_SHA1 to "
            "the digest of the genuine file";
        return false;
    }
    if (digestOf(file, file.size()) != expected.makerSystemFile) {
        error =
            "this is not TAVI's VQ4400 v1.07 system file p662v107.sys (SHA-1 differs) - only that file is "
            "supported";
        return false;
    }
    if (be16(file, kIplCopyCountOffset) != kMakerCopyCount) {
        error = "unexpected IPL size";
        return false;
    }
    for (int i = 0; i < 8; ++i) {
        if (be32(file, kIplCommandTableOffset + 4 * i) != kMakerCommandTable[i]) {
            error = "unexpected IPL command table";
            return false;
        }
    }
    // The patch below fills 7640 to 8005 with the routine (366 bytes) and rewrites the word at
    // 8190. Both lie in this range, so they replace nothing but 0xFF.
    if (!std::all_of(file.begin() + kIplFreeSpaceOffset, file.begin() + 8192, [](uint8_t b) { return b == 0xFF; })) {
        error = "the space after the IPL is not free";
        return false;
    }
    if (wordSum(file) != 0) {
        error = "the file's word sum is not 0";
        return false;
    }

    std::vector<uint8_t> image = file;
    // The new count is larger by 367 (0x11F2 - 0x1083): the one free byte at 7639 plus the 366
    // bytes of the routine.
    image[kIplCopyCountOffset] = kFlashDumpCopyCount >> 8;
    image[kIplCopyCountOffset + 1] = kFlashDumpCopyCount & 0xFF;
    std::copy(kReadRoutine.begin(), kReadRoutine.end(), image.begin() + kReadRoutineOffset);
    // Entries are 4 bytes long, so entry 1 is at 7392. The loop stores the routine's entry address
    // high byte first: 00 40 80 84.
    const size_t entry1 = kIplCommandTableOffset + 4;
    for (int i = 0; i < 4; ++i) image[entry1 + i] = static_cast<uint8_t>(kReadRoutineEntry >> (24 - 8 * i));
    // The word must be 0 while the rest is summed. If the rest sums to 0x1234, fix is 0xEDCC and
    // the total is 0x10000, which is 0 in 16 bits; a rest of 0 gives 0x10000, which the cast turns
    // into 0.
    image[kChecksumWordOffset] = 0;
    image[kChecksumWordOffset + 1] = 0;
    const uint16_t fix = static_cast<uint16_t>(0x10000 - wordSum(image));
    image[kChecksumWordOffset] = fix >> 8;
    image[kChecksumWordOffset + 1] = fix & 0xFF;

    {
        std::lock_guard<std::mutex> lock(g_digestMutex);
        // A digest that was configured or taken earlier stays as it is.
        if (digests().flashDumpVersion.empty()) digests().flashDumpVersion = digestOf(image, image.size());
    }
    flashDump = std::move(image);
    return true;
}

std::string validateUpdateFile(uint8_t updateType, const std::vector<uint8_t>& image) {
    size_t required = 0;
    switch (updateType) {
        case 0: required = kSystemAreaSize; break;
        case 1:
        case 2: required = kUpdateType12Size; break;
        case 3: required = kFlashSize; break;
        default: break;
    }
    // An unknown type leaves required at 0 and is refused here, even with an empty image.
    if (required == 0 || image.size() != required) return "wrong file size for this update type";
    if (updateType == 0 || updateType == 3) {
        const ExpectedDigests expected = expectedDigests();
        // Types 0 and 3 both start with the system area, so just the first 256 KB are hashed; for
        // type 3 the remaining bytes are not covered by the digest.
        const std::string d = digestOf(image, kSystemAreaSize);
        const bool known = (!expected.makerSystemFile.empty() && d == expected.makerSystemFile) ||
                           (!expected.flashDumpVersion.empty() && d == expected.flashDumpVersion);
        if (!known)
            return "the system part is neither TAVI's v1.07 nor its flash-dump version - refused (block 0 runs its "
                   "code)";
        if (updateType == 0) return {};
    }
    // Type 3 is a whole-flash image with its header at 2048; types 1 and 2 begin with the header,
    // whose byte 7 must equal the update type.
    const size_t at = updateType == 3 ? 2048 : 0;
    if (!hasTaviHeader(image, at)) return "no TAVI VQ4400 header";
    if (updateType == 3) return {};
    if (image[at + 7] != updateType) return "the file is for another update type";
    return {};
}

bool isFlashDumpSystemArea(const std::vector<uint8_t>& image) {
    if (image.size() != kSystemAreaSize) return false;
    const ExpectedDigests expected = expectedDigests();
    return !expected.flashDumpVersion.empty() && digestOf(image, image.size()) == expected.flashDumpVersion;
}

}  // namespace vq4kipl
