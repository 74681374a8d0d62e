// The DSP56362's boot ROM image: 768 bytes, 192 words of four bytes (bits 7-0, 15-8, 23-16,
// then a byte that is ignored), loaded into program memory from P:$FF0000. The image is
// looked up beside the machine's files, and one known defect of the plain image name
// (words $17 and $2D jumping to $FF0018 instead of $FF0019) is mended on load.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace dsp_boot_rom {

constexpr uint32_t kWords = 192;
constexpr uint32_t kBytes = kWords * 4;
constexpr uint32_t kLoadAddress = 0xFF0000;
// The path used when neither the switch nor the search names an image.
inline constexpr const char* kDefaultPath = "full FW/boot-362.bin";

// folder joined with name: a name that is empty, rooted ('/' or '\') or begins with a drive
// letter and a colon stands alone; otherwise folder, a '/' (left out when the folder is
// empty, a bare drive "X:", or already ends in '/' or '\') and the name.
std::string joinPath(const std::string& folder, const std::string& name);

// The image names in the order the search tries them (the model-specific names before the
// plain ones, the "full FW" subfolder before the folder itself).
const std::vector<std::string>& names();

// The first of the image names that is a regular file in `folder` (the model-specific
// names before the plain ones, the "full FW" subfolder before the folder itself), as
// listed, not joined; empty when none exists.
std::string find(const std::string& folder);

struct Image {
    std::array<uint32_t, kWords> words{};
    bool patched = false;  // words $17 and $2D were mended
};

enum class LoadResult { Loaded, NotFound, WrongSize };

// Reads the image at `path` (nothing there, or something that is not a regular file, is
// NotFound; a file of any size but 768 bytes, an empty one too, WrongSize). With `mayPatch`,
// words $17 and $2D that both hold $FF0018 become $FF0019. Unless loaded, *problem (when
// given) says what is wrong in words: "not found", "is empty", "has 100 bytes", "is a
// folder, not a file" ...
LoadResult load(const std::string& path, bool mayPatch, Image& out, std::string* problem = nullptr);

// Patching is allowed only for an image found by the search (not named by a switch) whose
// path has at least 12 characters and ends in "boot-362.bin".
bool mayPatch(const std::string& path, bool namedBySwitch);

}  // namespace dsp_boot_rom
