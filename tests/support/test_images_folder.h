// A fresh temporary machine folder holding our test images: the test firmware (or the
// given bytes in its place) as flash.bin and the DSP boot ROM as boot-362.bin. A test
// target that uses it defines VQ4K_TEST_FIRMWARE and VQ4K_TEST_BOOT_ROM (the paths the
// firmware fixture gives in VQ4K_TEST_FIRMWARE_IMAGE and VQ4K_TEST_BOOT_ROM_IMAGE).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vq4k_test {

class TestImagesFolder {
public:
    explicit TestImagesFolder(const std::vector<uint8_t>* firmware = nullptr) {
        if (firmware)
            writeFile(m_dir.file("flash.bin"), *firmware);
        else
            std::filesystem::copy_file(VQ4K_TEST_FIRMWARE, m_dir.file("flash.bin"));
        std::filesystem::copy_file(VQ4K_TEST_BOOT_ROM, m_dir.file("boot-362.bin"));
    }
    const std::string& path() const { return m_dir.path(); }
    std::string file(const std::string& name) const { return m_dir.file(name); }

private:
    TempDir m_dir;
};

}  // namespace vq4k_test
