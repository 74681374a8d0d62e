// Which engine runs the DSP: the interpreter, or a recompiler to host code. The link asks a
// factory for the recompiler object; with an empty factory (or one that throws) the DSP is
// interpreted whatever was asked for.
#pragma once

#include <functional>
#include <memory>

namespace dsp56k {
class DSP;
class IRecompiler;
}  // namespace dsp56k

enum class DspEngine { Interpreter, Recompiler };

// Makes the recompiler of one DSP; the object installs itself into the DSP and is destroyed
// before it. May throw: the link then interprets.
using RecompilerFactory = std::function<std::unique_ptr<dsp56k::IRecompiler>(dsp56k::DSP&)>;

// What the recompiler reports of itself for the link's status line.
struct RecompilerStats {
    uint32_t chains = 0;
    uint64_t blocks = 0;
    uint64_t codeBytes = 0;
    uint64_t recreates = 0;
};
using RecompilerStatsSource = std::function<RecompilerStats(const dsp56k::IRecompiler&)>;

const char* dspEngineName(DspEngine engine);

// The engine after the switch VQ4K_DSPENGINE: "interpreter" or "recompiler" replace the
// configured choice, anything else leaves it.
DspEngine dspEngineFromSwitch(DspEngine configured);

// The default engine of this build: the recompiler (VQ4K_DSPENGINE=interpreter selects the
// interpreter).
DspEngine defaultDspEngine();

// The recompiler this build makes (empty when it has none) and its statistics (empty when
// it keeps none).
RecompilerFactory builtInRecompiler();
RecompilerStatsSource builtInRecompilerStats();
