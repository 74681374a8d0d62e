#pragma once

// Reads the a56 load files of the DSP test programs ("P 0040 56F400" lines) into a memory.

#include <fstream>
#include <sstream>
#include <string>

#include "dsp56k/core/memory.h"

namespace dsp56k::test {
// Stores every P, X and Y word of the file; programEnd (when given) is raised to one past
// the highest P word. False when the file cannot be opened.
inline bool loadLodFile(Memory& mem, const std::string& path, TWord* programEnd = nullptr) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ss(line);
        std::string area;
        std::string addr, word;
        // data lines only: symbol lines ("I 000100 start") name an address
        if (!(ss >> area >> addr >> word) || (area != "P" && area != "X" && area != "Y")) continue;
        const TWord a = static_cast<TWord>(std::stoul(addr, nullptr, 16));
        const TWord w = static_cast<TWord>(std::stoul(word, nullptr, 16));
        switch (area[0]) {
            case 'P':
                mem.set(MemArea_P, a, w);
                if (programEnd && a + 1 > *programEnd) *programEnd = a + 1;
                break;
            case 'X': mem.set(MemArea_X, a, w); break;
            case 'Y': mem.set(MemArea_Y, a, w); break;
            default: break;
        }
    }
    return true;
}

// The path of a built DSP fixture.
inline std::string dspFixturePath(const char* name) { return std::string(VQ4K_FIXTURE_DIR) + "/dsp/" + name + ".lod"; }
}  // namespace dsp56k::test
