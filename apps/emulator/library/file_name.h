// The file-name part of a path, as the program shows it in its texts.
#pragma once

#include <string>

// The part of path after its last "\" or "/"; the whole path when it has neither.
inline std::string fileNameOf(const std::string& path) {
    const size_t sep = path.find_last_of("\\/");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}
