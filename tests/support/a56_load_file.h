// The P words of an a56 load file ("P 0100 0AF080" lines), by address: how the tests and
// the benchmarks read the DSP programs a56 assembled. Empty when the file cannot be read.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace vq4k_test {

inline std::map<uint32_t, uint32_t> loadFileWords(const std::string& path) {
    std::map<uint32_t, uint32_t> words;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ss(line);
        std::string area, address, word;
        if (!(ss >> area >> address >> word) || area != "P") continue;
        words[static_cast<uint32_t>(std::stoul(address, nullptr, 16))] =
            static_cast<uint32_t>(std::stoul(word, nullptr, 16));
    }
    return words;
}

}  // namespace vq4k_test
