// The maker's system update file (p662v107.sys, the 256 KB system area of system version
// 1.07), its checks, the flash-dump version built from it (the same system area with a
// memory-read routine added to the IPL), and the checks of an image before an install.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vq4kipl {

constexpr size_t kSystemAreaSize = 0x40000;
constexpr size_t kFlashSize = 0x100000;
constexpr size_t kUpdateType12Size = 393216;

// Layout of block 0 of the system area (big-endian fields).
constexpr size_t kIplCopyCountOffset = 7374;
constexpr size_t kIplCommandTableOffset = 7388;
constexpr size_t kIplFreeSpaceOffset = 7639;
constexpr size_t kReadRoutineOffset = 7640;
constexpr size_t kChecksumWordOffset = 8190;
constexpr uint16_t kMakerCopyCount = 0x1083;
constexpr uint16_t kFlashDumpCopyCount = 0x11F2;
extern const uint32_t kMakerCommandTable[8];

// The SHA-1 digests (40 lower-case hexadecimal digits) that identify the maker's v1.07 file
// and the flash-dump version built from it. This build's values come from the build
// configuration and can be replaced by the switches VQ4K_SYSFILE_SHA1 and VQ4K_DUMPSYS_SHA1.
// An empty flash-dump digest is taken from the first flash-dump version built in the process.
struct ExpectedDigests {
    std::string makerSystemFile;
    std::string flashDumpVersion;
};
ExpectedDigests expectedDigests();
void setExpectedDigests(const ExpectedDigests& digests);

// Word sum of an image: all big-endian 16-bit words added modulo 65,536.
uint16_t wordSum(const std::vector<uint8_t>& image);

// Checks the maker's file and builds the flash-dump version from it. On failure sets error
// and leaves flashDump untouched.
bool buildFlashDumpVersion(const std::vector<uint8_t>& systemFile, std::vector<uint8_t>& flashDump, std::string& error);

// Empty when image may be installed with updateType, otherwise the reason.
std::string validateUpdateFile(uint8_t updateType, const std::vector<uint8_t>& image);

// True when image is exactly the flash-dump version.
bool isFlashDumpSystemArea(const std::vector<uint8_t>& image);

}  // namespace vq4kipl
