// An update file of our own making, laid out as the maker's v1.07 system area is: block 0
// with the IPL copy count 0x1083, the IPL command table and free space (0xFF) from offset
// 7639 to the end of the block; other bytes a pattern; the word sum 0. The expected digests
// of the tool are pointed at it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "apps/flash_tool/ipl/sha1.h"
#include "apps/flash_tool/ipl/update_file.h"

namespace flash_tool_test {

inline void putBe16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

// Makes the word sum 0 by the last word of the image.
inline void balanceWordSum(std::vector<uint8_t>& b) {
    putBe16(b, b.size() - 2, 0);
    putBe16(b, b.size() - 2, static_cast<uint16_t>(0x10000 - vq4kipl::wordSum(b)));
}

inline std::vector<uint8_t> makeSystemFile(uint32_t seed = 7) {
    std::vector<uint8_t> f(vq4kipl::kSystemAreaSize);
    uint32_t x = seed;
    for (auto& b : f) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    putBe16(f, vq4kipl::kIplCopyCountOffset, vq4kipl::kMakerCopyCount);
    for (int i = 0; i < 8; ++i) {
        const uint32_t e = vq4kipl::kMakerCommandTable[i];
        putBe16(f, vq4kipl::kIplCommandTableOffset + 4 * i, static_cast<uint16_t>(e >> 16));
        putBe16(f, vq4kipl::kIplCommandTableOffset + 4 * i + 2, static_cast<uint16_t>(e));
    }
    std::fill(f.begin() + vq4kipl::kIplFreeSpaceOffset, f.begin() + 8192, 0xFF);
    balanceWordSum(f);
    return f;
}

inline std::string digestOf(const std::vector<uint8_t>& b) { return vq4kipl::sha1Hex(b.data(), b.size()); }

// Accepts file as the maker's file; the flash-dump digest is learned when it is built.
inline void trustSystemFile(const std::vector<uint8_t>& file) { vq4kipl::setExpectedDigests({digestOf(file), ""}); }

// The flash-dump version of file (trusting it first).
inline std::vector<uint8_t> flashDumpOf(const std::vector<uint8_t>& file) {
    trustSystemFile(file);
    std::vector<uint8_t> dump;
    std::string error;
    vq4kipl::buildFlashDumpVersion(file, dump, error);
    return dump;
}

// A whole flash: the given system area, then a pattern.
inline std::vector<uint8_t> makeFlash(const std::vector<uint8_t>& systemArea, uint32_t seed = 99) {
    std::vector<uint8_t> flash(vq4kipl::kFlashSize);
    uint32_t x = seed;
    for (auto& b : flash) {
        x = x * 22695477u + 1u;
        b = static_cast<uint8_t>(x >> 15);
    }
    std::copy(systemArea.begin(), systemArea.end(), flash.begin());
    return flash;
}

}  // namespace flash_tool_test
