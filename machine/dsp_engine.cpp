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
    return [](dsp56k::DSP& dsp) -> std::unique_ptr<dsp56k::IRecompiler> {
        auto jit = std::make_unique<dsp56k::Jit>(dsp);
        jit->applyEnvironmentSwitches();
        // Our boot ROM and DSP program reach the peripherals below X:$FFFFC0 through address
        // registers (x:(r1) and the like): run-time addresses must be tested for the peripheral
        // range, as the interpreter does, or they would read and write plain memory.
        jit->settings().dynamicPeripheralAccess = 1;
        return jit;
    };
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
