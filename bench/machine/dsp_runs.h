// What the benchmarks' DSPs of their own share: their runs, in slices of 1024 cycles as the
// machine's runs end at the ESAI's slots, and the host code of the blocks the recompiler made.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "dsp56k/core/dsp.h"
#include "dsp56k/jit/jit.h"

namespace vq4k_bench {

// Runs at least n more DSP instructions.
inline void runInstructions(dsp56k::DSP& dsp, uint64_t n) {
    const uint64_t target = dsp.instructions + n;
    while (dsp.instructions < target) dsp.execUntil(dsp.getCycles() + 1024);
}

// The host code of every block the recompiler keeps a listing of (setCaptureListings), each
// after a line with its address and size; empty for another engine.
inline std::string blockListings(const dsp56k::IRecompiler* recompiler) {
    std::string text;
    if (const auto* jit = dynamic_cast<const dsp56k::Jit*>(recompiler)) {
        jit->forEachBlock([&](dsp56k::JitDspMode, const dsp56k::JitBlockRuntimeData& b) {
            if (b.hostListing.empty()) return;
            char head[112];
            std::snprintf(head, sizeof head, "---- block $%06x, %u words, %u instructions, %llu bytes\n", b.info.pc,
                          b.info.words, b.info.instructions, static_cast<unsigned long long>(b.codeSize));
            text += head + b.hostListing;
        });
    }
    return text;
}

}  // namespace vq4k_bench
