/*
 * Builds an ordered list of candidate folders, tests them one by one and stops at the first that
 * qualifies, noting why each earlier one was refused. Those notes can then be turned into one line
 * of text. Nothing is cached, so every call looks at the disk again.
 */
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
    // Spaces inside the path survive: " /a b\n" has its first kept character at 1 and its last at
    // 4, so 4 characters remain.
    return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

// home.txt holds one path: anything longer than a path can be is not read.
constexpr std::streamsize kMaxHomeTxtBytes = 4096;

std::string readHomeTxt(const std::string& path) {
    if (path.empty() || !isRegularFile(path)) return {};
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<size_t>(kMaxHomeTxtBytes), '\0');
    in.read(text.data(), kMaxHomeTxtBytes);
    // A short file makes read() set the fail state, so gcount() tells what arrived; it is 0 if the
    // open failed, which gives an empty result.
    text.resize(static_cast<size_t>(in.gcount()));
    return trim(text);
}

}  // namespace

std::vector<std::string> machineFolderCandidates(const SearchInputs& in) {
    std::vector<std::string> list;
    // The first three sources are listed without an existence check, so a wrong setting shows up
    // later as "no such folder".
    if (!in.homeVariable.empty()) list.push_back(in.homeVariable);
    if (std::string home = readHomeTxt(in.homeTxtPath); !home.empty()) list.push_back(home);
    if (!in.documentsFolder.empty()) list.push_back(joinPath(in.documentsFolder, "VQ4400R"));
    if (!in.pluginBinary.empty()) {
        // For /a/b/x.so this lists /a/b, /a and /. The size limit counts the entries already added
        // above.
        for (std::string folder = parentFolder(in.pluginBinary);
             !folder.empty() && list.size() < kMaxCandidates && isDirectory(folder); folder = parentFolder(folder)) {
            list.push_back(folder);
            if (folder == "/") break;
        }
    }
    return list;
}

SearchResult searchMachineFolder(const SearchInputs& in) {
    SearchResult result;
    for (const std::string& folder : machineFolderCandidates(in)) {
        if (isMachineFolder(folder)) {
            result.found = folder;
            break;
        }
        result.passedOver.push_back(
            {folder, isDirectory(folder) ? "missing " + missingMachineFiles(folder) : std::string("no such folder")});
    }
    return result;
}

std::string findMachineFolder(const SearchInputs& in) { return searchMachineFolder(in).found; }

std::string searchedFoldersText(const std::vector<PassedOver>& passedOver) {
    std::string text;
    for (const PassedOver& p : passedOver) text += (text.empty() ? "" : "; ") + p.folder + ": " + p.lacks;
    // The list is also empty when the first candidate matched, so this text fits only a search
    // that found nothing.
    return text.empty() ? "no folder to search" : text;
}

}  // namespace machinefolder
