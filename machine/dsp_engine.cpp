#include "machine/dsp_engine.h"

#include <cstdlib>
#include <cstring>

#include "dsp56k/core/recompiler_link.h"
#include "dsp56k/jit/jit.h"

const char* dspEngineName(DspEngine engine) { return engine == DspEngine::Recompiler ? "recompiler" : "interpreter"; }

DspEngine dspEngineFromSwitch(DspEngine configured) {
    const char* v = std::getenv("VQ4K_DSPENGINE");
    if (!v) return configured;
    if (std::strcmp(v, "interpreter") == 0) return DspEngine::Interpreter;
    if (std::strcmp(v, "recompiler") == 0) return DspEngine::Recompiler;
    return configured;
}

DspEngine defaultDspEngine() { return DspEngine::Interpreter; }

RecompilerFactory builtInRecompiler() {
    return [](dsp56k::DSP& dsp) -> std::unique_ptr<dsp56k::IRecompiler> { return std::make_unique<dsp56k::Jit>(dsp); };
}

RecompilerStatsSource builtInRecompilerStats() {
    return [](const dsp56k::IRecompiler& recompiler) {
        RecompilerStats s;
        if (const auto* jit = dynamic_cast<const dsp56k::Jit*>(&recompiler)) {
            s.chains = static_cast<uint32_t>(jit->chainCount());
            s.blocks = jit->blockCount();
            s.codeBytes = jit->codeBytes();
            s.recreates = jit->destroyedBlocks();
        }
        return s;
    };
}
