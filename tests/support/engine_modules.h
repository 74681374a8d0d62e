// The plug-in engine modules of this process as the kernel shows them: the mapped files that
// are the package's engine or a private in-memory copy of it (/proc/self/maps), and the open
// descriptors of such copies (/proc/self/fd).
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace vq4k_test {

// Every mapped path that is resourcesEngine (the package's engine file) or an engine copy.
inline std::vector<std::string> engineModuleMappings(const std::string& resourcesEngine) {
    std::set<std::string> paths;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        if (path == resourcesEngine || path.find("/memfd:VQ4400R_engine copy") == 0) paths.insert(path);
    }
    return {paths.begin(), paths.end()};
}

// Open descriptors of this process that are engine copies.
inline int openEngineCopies() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(d)) {
            char t[512];
            const ssize_t len = ::readlink((std::string("/proc/self/fd/") + e->d_name).c_str(), t, sizeof t - 1);
            if (len > 0 &&
                std::string(t, static_cast<size_t>(len)).find("memfd:VQ4400R_engine copy") != std::string::npos)
                ++n;
        }
        ::closedir(d);
    }
    return n;
}

}  // namespace vq4k_test
