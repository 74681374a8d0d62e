/*
 * Joins and splits paths as text and checks whether a folder holds what a boot needs. The yes/no
 * test and the list of missing files apply the same two checks, but an empty folder name is
 * refused outright by the first, while the second then looks for flash.bin in the current folder.
 */
#include "machine/machine_folder.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "machine/dsp_boot_rom.h"

namespace machinefolder {

namespace {

// stat follows symbolic links, so a link to a regular file counts; a path that cannot be examined
// gives false.
bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

const std::vector<std::string>& bootRomNames() { return dsp_boot_rom::names(); }

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || (!name.empty() && name[0] == '/')) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::string findDspBootRom(const std::string& folder) { return dsp_boot_rom::find(folder); }

bool isMachineFolder(const std::string& folder) {
    return !folder.empty() && isRegularFile(joinPath(folder, "flash.bin")) && !findDspBootRom(folder).empty();
}

std::string missingMachineFiles(const std::string& folder) {
    std::string missing;
    if (!isRegularFile(joinPath(folder, "flash.bin"))) missing = "flash.bin";
    if (findDspBootRom(folder).empty()) {
        if (!missing.empty()) missing += " + ";
        missing += "boot-362.bin (beside flash.bin or in its 'full FW' subfolder)";
    }
    return missing;
}

std::string parentFolder(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // "/a/b//" has become "/a/b" here and gives "/a"; a lone "/" keeps its separator and gives
    // "/".
    const size_t sep = p.find_last_of('/');
    if (sep == std::string::npos) return {};
    if (sep == 0) return "/";
    return p.substr(0, sep);
}

std::string absolutePath(const std::string& path) {
    if (path.empty()) return {};
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    // If the current folder cannot be determined, the path is normalised as given and may stay
    // relative.
    if (ec) p = path;
    std::string text = p.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace machinefolder
