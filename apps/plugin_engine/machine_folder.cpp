#include "apps/plugin_engine/machine_folder.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace machinefolder {

namespace {

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string trim(const std::string& s) {
    const char* ws = " \t\r\n\v\f";
    const size_t a = s.find_first_not_of(ws);
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

// home.txt holds one path: anything longer than a path can be is not read.
constexpr std::streamsize kMaxHomeTxtBytes = 4096;

std::string readHomeTxt(const std::string& path) {
    if (path.empty() || !isRegularFile(path)) return {};
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<size_t>(kMaxHomeTxtBytes), '\0');
    in.read(text.data(), kMaxHomeTxtBytes);
    text.resize(static_cast<size_t>(in.gcount()));
    return trim(text);
}

}  // namespace

const std::vector<std::string>& bootRomNames() {
    static const std::vector<std::string> names = {"full FW/boot-362.vq4400.bin", "Full FW/boot-362.vq4400.bin",
                                                   "boot-362.vq4400.bin",         "full FW/boot-362.bin",
                                                   "Full FW/boot-362.bin",        "boot-362.bin"};
    return names;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || (!name.empty() && name[0] == '/')) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::string findDspBootRom(const std::string& folder) {
    for (const std::string& name : bootRomNames())
        if (isRegularFile(joinPath(folder, name))) return name;
    return {};
}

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
    const size_t sep = p.find_last_of('/');
    if (sep == std::string::npos) return {};
    if (sep == 0) return "/";
    return p.substr(0, sep);
}

std::vector<std::string> machineFolderCandidates(const SearchInputs& in) {
    std::vector<std::string> list;
    if (!in.homeVariable.empty()) list.push_back(in.homeVariable);
    if (std::string home = readHomeTxt(in.homeTxtPath); !home.empty()) list.push_back(home);
    if (!in.documentsFolder.empty()) list.push_back(joinPath(in.documentsFolder, "VQ4400R"));
    if (!in.pluginBinary.empty()) {
        for (std::string folder = parentFolder(in.pluginBinary);
             !folder.empty() && list.size() < kMaxCandidates && isDirectory(folder); folder = parentFolder(folder)) {
            list.push_back(folder);
            if (folder == "/") break;
        }
    }
    return list;
}

std::string findMachineFolder(const SearchInputs& in) {
    for (const std::string& folder : machineFolderCandidates(in))
        if (isMachineFolder(folder)) return folder;
    return {};
}

}  // namespace machinefolder
