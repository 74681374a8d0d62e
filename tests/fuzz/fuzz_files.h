// Helpers of the file-reader fuzz targets: a private folder for the files a run writes, and
// the standard output silenced (the readers report every refusal with a line).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vq4k_fuzz {

inline const std::string& workFolder() {
    static const std::string folder = [] {
        char name[] = "/tmp/vq4k-fuzz-XXXXXX";
        const char* made = ::mkdtemp(name);
        if (!made) std::abort();
        std::freopen("/dev/null", "w", stdout);
        return std::string(made);
    }();
    return folder;
}

inline std::string workFile(const char* name) { return workFolder() + "/" + name; }

// Empties the folder: every run starts without the files (backups ...) of the one before.
inline void freshFolder() {
    for (const auto& entry : std::filesystem::directory_iterator(workFolder()))
        std::filesystem::remove_all(entry.path());
}

inline void writeBytes(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// A property the reader must keep; a failure is a crash for the fuzzer.
inline void require(bool holds) {
    if (!holds) __builtin_trap();
}

}  // namespace vq4k_fuzz
