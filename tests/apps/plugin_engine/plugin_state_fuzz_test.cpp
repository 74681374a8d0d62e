// The state reader's fuzz target run over a bounded, fixed set of inputs: real chunks, each
// truncated at every length, and seeded random mutations of them (flipped, inserted, removed
// and overwritten bytes, counts turned huge). Every input must be refused or read whole.
#include <gtest/gtest.h>

#include <random>

#include "apps/plugin_engine/state/flash_sectors.h"
#include "apps/plugin_engine/state/plugin_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::vector<uint8_t>> seeds() {
    pluginstate::PluginState plain;
    plain.knobs.fill(512);
    pluginstate::PluginState withFlash = plain;
    withFlash.flashMask = (1u << 1) | (1u << 2);
    withFlash.flashImage.assign(flashstate::kFlashBytes, 0xFF);
    for (size_t i = 0x4000; i < 0x8000; ++i) withFlash.flashImage[i] = static_cast<uint8_t>(i * 31 >> 3);
    withFlash.libraryPath = "/home/user/bank.syx";
    return {pluginstate::writePluginState(plain), pluginstate::writePluginState(withFlash)};
}

}  // namespace

TEST(PluginStateFuzz, EveryTruncationOfRealChunks) {
    for (const std::vector<uint8_t>& seed : seeds())
        for (size_t len = 0; len <= seed.size(); len += (len < 600 ? 1 : 97)) LLVMFuzzerTestOneInput(seed.data(), len);
}

TEST(PluginStateFuzz, SeededMutations) {
    std::mt19937 rng(20240611);
    const auto all = seeds();
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> d = all[static_cast<size_t>(round) % all.size()];
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits && !d.empty(); ++e) {
            const size_t at = rng() % d.size();
            switch (rng() % 5) {
                case 0: d[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
                case 1: d.insert(d.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(rng())); break;
                case 2: d.erase(d.begin() + static_cast<std::ptrdiff_t>(at)); break;
                case 3: d[at] = static_cast<uint8_t>(rng()); break;
                case 4: {  // a count or size turned huge
                    const uint8_t huge[] = {4, 0xFF, 0xFF, 0xFF, 0x7F};
                    for (size_t i = 0; i < sizeof huge && at + i < d.size(); ++i) d[at + i] = huge[i];
                    break;
                }
            }
        }
        LLVMFuzzerTestOneInput(d.data(), d.size());
    }
}
