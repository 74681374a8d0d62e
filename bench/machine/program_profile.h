// For the benchmarks, one of our DSP programs on a DSP of its own (heavy_dsp.h) with the
// tone sounding: A4's phase step written to X:$11 (where every one of our programs keeps the
// oscillator's step) once the start-up has run, as a note on would. Then where the DSP's cycles
// go, interpreted in single steps: in the bodies of the program's innermost loops (a DO or
// DOR whose body holds no other loop, and the instruction a REP repeats), found as the program
// runs them, idle in WAIT, or elsewhere. Also a routine's address from a56's listing.
#pragma once

#include <cstdint>
#include <fstream>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/machine/heavy_dsp.h"
#include "dsp56k/core/instruction.h"

namespace vq4k_bench {

constexpr uint32_t kFrameCycles = 2048;
constexpr uint32_t kXPhaseStep = 0x11;
constexpr uint32_t kA4Step = 0x0258BF;  // 440 Hz at 48 kHz: 440 * 2^24 / 48000

// The start-up, a few frames, the tone on and a few more frames (the delay lines fill).
inline void startWithTone(HeavyDsp& h) {
    h.runCycles(30 * kFrameCycles);
    h.memory().set(dsp56k::MemArea_X, kXPhaseStep, kA4Step);
    h.runCycles(30 * kFrameCycles);
}

// The address of a P label in a56's listing (its symbol table: "name P 00xxxx").
inline std::optional<uint32_t> listingSymbol(const std::string& listing, const std::string& name) {
    std::ifstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string symbol, area, value;
        if (!(words >> symbol >> area >> value) || symbol != name || area != "P") continue;
        return static_cast<uint32_t>(std::stoul(value, nullptr, 16));
    }
    return std::nullopt;
}

struct LoopProfile {
    double loopCycles = 0, idleCycles = 0;  // fractions of the DSP's cycles
    size_t loops = 0;                       // innermost loops seen running
};

// A quarter of a second of DSP time on the interpreter, from the tone's start on.
inline LoopProfile profileLoops(const std::map<uint32_t, uint32_t>& program) {
    using namespace dsp56k;
    HeavyDsp h(program, DspEngine::Interpreter);
    DSP& d = h.dsp();
    startWithTone(h);
    enum Kind : uint8_t { KindUnknown, KindPlain, KindLoop, KindRepeat, KindWait };
    constexpr uint32_t kAddresses = 0x10000;  // our programs lie below P:$10000
    std::vector<uint64_t> cyclesAt(kAddresses + 1, 0);  // per instruction address
    std::vector<Kind> kinds(kAddresses, KindUnknown);
    std::set<std::pair<uint32_t, uint32_t>> bodies;  // DO and DOR bodies: first and last address
    std::set<uint32_t> repeats;                      // REP addresses
    const uint64_t c0 = d.getCycles();
    while (d.getCycles() - c0 < static_cast<uint64_t>(HeavyDsp::kCoreHz / 4)) {
        const uint64_t c = d.getCycles();
        d.exec();
        const uint32_t pc = d.pcCurrent;
        uint64_t spent = d.getCycles() - c;
        if (pc >= kAddresses) continue;
        Kind& kind = kinds[pc];
        if (kind == KindUnknown) {
            const uint32_t op = h.memory().get(MemArea_P, pc);
            Instruction first = InstructionNone, second = InstructionNone;
            d.getOpcodeMatcher().getInstructionTypes(op, first, second);
            switch (first) {
                case Do_ea: case Do_aa: case Do_xxx: case Do_S:
                case Dor_ea: case Dor_aa: case Dor_xxx: case Dor_S: kind = KindLoop; break;
                case Rep_ea: case Rep_aa: case Rep_xxx: case Rep_S: kind = KindRepeat; break;
                case Wait: kind = KindWait; break;
                default: kind = KindPlain; break;
            }
        }
        if (kind == KindLoop && d.regs.la > pc) bodies.insert({pc + 2, d.regs.la});
        if (kind == KindRepeat) {
            // The step ran the REP and all its repetitions: the repeated instruction's share is
            // what the REP itself does not take.
            repeats.insert(pc);
            const uint64_t own = d.getInstructionCyclesUncached(pc);
            cyclesAt[pc + 1] += spent > own ? spent - own : 0;
            spent = std::min(spent, own);
        }
        cyclesAt[pc] += spent;
    }
    std::vector<std::pair<uint32_t, uint32_t>> innermost;
    for (const auto& body : bodies) {
        bool holdsLoop = false;
        for (const auto& other : bodies) holdsLoop |= other != body && other.first - 2 >= body.first && other.first - 2 <= body.second;
        for (uint32_t r : repeats) holdsLoop |= r >= body.first && r <= body.second;
        if (!holdsLoop) innermost.push_back(body);
    }
    LoopProfile p;
    p.loops = innermost.size() + repeats.size();
    uint64_t inLoops = 0, idle = 0;
    for (uint32_t pc = 0; pc < kAddresses; ++pc) {
        const uint64_t cycles = cyclesAt[pc];
        if (!cycles) continue;
        bool loop = pc > 0 && repeats.count(pc - 1) > 0;
        for (const auto& body : innermost) loop |= pc >= body.first && pc <= body.second;
        if (loop) inLoops += cycles;
        else if (kinds[pc] == KindWait) idle += cycles;
    }
    const double total = static_cast<double>(d.getCycles() - c0);
    p.loopCycles = static_cast<double>(inLoops) / total;
    p.idleCycles = static_cast<double>(idle) / total;
    return p;
}

}  // namespace vq4k_bench
