// The engine's block test hooks, switched by environment variables and timed by machine time
// (the audio rendered for the host, totalFrames / hostRate): the demo keys (VQ4K_DEMOAT), one
// key pressed repeatedly (VQ4K_DEMOYES) and RAM dumps (VQ4K_RAMDUMPAT). They run on the audio
// thread inside the locked part of a block, before the block renders. Each switch is read
// once per engine module.
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "apps/plugin_engine/vq4k_processor.h"
#include "core/board/file_replace.h"

namespace {

struct HookSwitches {
    double demoAt = -1.0;  // VQ4K_DEMOAT seconds, -1: off
    double demoYesAt = -1.0;
    int demoYesCount = 0;
    std::vector<double> dumpTimes;  // VQ4K_RAMDUMPAT
    std::string dumpPrefix;
};

const HookSwitches& switches() {
    static const HookSwitches s = [] {
        HookSwitches h;
        if (const char* v = std::getenv("VQ4K_DEMOAT"); v && *v) h.demoAt = std::atof(v);
        if (const char* v = std::getenv("VQ4K_DEMOYES"); v && *v) {
            h.demoYesAt = std::atof(v);
            const std::string text = v;
            const size_t colon = text.find(':');
            h.demoYesCount = colon == std::string::npos ? 0 : std::atoi(text.c_str() + colon + 1);
        }
        if (const char* v = std::getenv("VQ4K_RAMDUMPAT")) {
            const std::string text = v;
            const size_t bar = text.find('|');
            if (bar != std::string::npos) {
                h.dumpPrefix = text.substr(bar + 1);
                size_t at = 0;
                while (at < bar) {
                    size_t comma = text.find(',', at);
                    if (comma == std::string::npos || comma > bar) comma = bar;
                    const std::string item = text.substr(at, comma - at);
                    if (!item.empty()) h.dumpTimes.push_back(std::atof(item.c_str()));
                    at = comma + 1;
                }
            }
        }
        return h;
    }();
    return s;
}

// The steps of VQ4K_DEMOYES taken in this engine module.
std::atomic<int> demoYesSteps{0};

constexpr uint32_t kRamFirst = 0x400000;
constexpr size_t kRamBytes = 0x80000;

}  // namespace

void Vq4kProcessor::runBlockHooks() {
    const HookSwitches& s = switches();
    const double t = static_cast<double>(totalFrames.load()) / hostRate;

    // Demo keys: row 4 column 0, then row 3 column 6, both released 1.4 s after the start.
    if (s.demoAt >= 0.0) {
        if (demoPhase == 0 && t >= s.demoAt) {
            setKeyRaw(4, 0, true);
            demoPhase = 1;
        }
        if (demoPhase == 1 && t >= s.demoAt + 0.2) {
            setKeyRaw(3, 6, true);
            demoPhase = 2;
        }
        if (demoPhase == 2 && t >= s.demoAt + 1.4) {
            setKeyRaw(4, 0, false);
            setKeyRaw(3, 6, false);
            demoPhase = 3;
        }
    }

    // One key (row 4 column 4) pressed and released every 0.3 s, N presses in all.
    if (s.demoYesAt >= 0.0) {
        const int k = demoYesSteps.load();
        if (k < 2 * s.demoYesCount && t >= s.demoYesAt + 0.3 * k) {
            setKeyRaw(4, 4, k % 2 == 0);
            demoYesSteps.store(k + 1);
        }
    }

    // RAM dumps at machine times: the 512 KB from 0x400000, at most one a block.
    if (ramDumpIndex < s.dumpTimes.size() && t >= s.dumpTimes[ramDumpIndex]) {
        std::vector<uint8_t> ram(kRamBytes);
        machine->readRam(kRamFirst, ram.data(), ram.size());
        const std::string path = s.dumpPrefix + "_" + std::to_string(ramDumpIndex) + ".bin";
        mcu::writeFileReplacing(path, ram.data(), ram.size());  // a failed write is passed over
        ++ramDumpIndex;
    }
}
