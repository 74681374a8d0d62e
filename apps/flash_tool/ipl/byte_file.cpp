/*
 * Reads a binary file into a byte vector in one go, and hands writing to the shared replace
 * helper.
 */
#include "apps/flash_tool/ipl/byte_file.h"

#include <fstream>
#include <iterator>

#include "core/board/file_replace.h"

namespace vq4kipl {

std::vector<uint8_t> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return {};
    return bytes;
}

// An empty path is refused here, before the helper is called.
bool replaceFile(const std::string& path, const std::vector<uint8_t>& data) {
    return !path.empty() && mcu::writeFileReplacing(path, data.data(), data.size());
}

}  // namespace vq4kipl
