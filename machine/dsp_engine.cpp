/*
 * Turns the choice of DSP engine into what the link needs: the engine itself, a factory that
 * builds and sets up the JIT, and a function that reads the JIT's figures. The engine is the
 * configured one unless the environment names another. The factory applies the environment
 * switches, then forces one setting of its own, then prints the switches, so the numbers shown are
 * those in force. Factory and statistics source share no state; the second recognises the JIT by
 * its dynamic type.
 */
#include "machine/dsp_engine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dsp56k/core/recompiler_link.h"
#include "dsp56k/jit/jit.h"

const char* dspEngineName(DspEngine engine) { return engine == DspEngine::Recompiler ? "recompiler" : "interpreter"; }

DspEngine dspEngineFromSwitch(DspEngine configured) {
    // The comparison is exact and case-sensitive: "Recompiler" falls through to the configured
    // engine.
    const char* v = std::getenv("VQ4K_DSPENGINE");
    if (!v) return configured;
    if (std::strcmp(v, "interpreter") == 0) return DspEngine::Interpreter;
    if (std::strcmp(v, "recompiler") == 0) return DspEngine::Recompiler;
    return configured;
}

DspEngine defaultDspEngine() { return DspEngine::Recompiler; }

namespace {

const char* nonEmpty(const char* name) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as not set, so it prints no line.
    return v && *v ? v : nullptr;
}

// The lines of the link's recompiler switches, after the recompiler has applied them.
void announceSwitches(const dsp56k::JitSettings& s) {
    if (const char* v = nonEmpty("VQ4K_DSPSTEP"); v && v[0] == '1')
        std::printf("[DSP56362] VQ4K_DSPSTEP=1: JIT blocks limited to one instruction (diagnostic mode)\n");
    if (nonEmpty("VQ4K_DSPDOITER")) std::printf("[DSP56362] VQ4K_DSPDOITER: maxDoIterations=%u\n", s.maxDoIterations);
    if (const char* v = nonEmpty("VQ4K_DSPLINK")) {
        // Any value beginning with 1 is announced as "all"; a value that matches none of the four
        // prints nothing.
        if (!std::strcmp(v, "all") || v[0] == '1')
            std::printf("[DSP56362] VQ4K_DSPLINK=all: JIT links without interrupt check\n");
        else if (!std::strcmp(v, "check"))
            std::printf("[DSP56362] VQ4K_DSPLINK=check: JIT links + interrupt check (A/B)\n");
        else if (!std::strcmp(v, "off"))
            std::printf("[DSP56362] VQ4K_DSPLINK=off: no JIT links (A/B)\n");
        else if (!std::strcmp(v, "fwd"))
            std::printf("[DSP56362] VQ4K_DSPLINK=fwd: forward links only (A/B)\n");
    }
    if (nonEmpty("VQ4K_DSPBLOCK"))
        std::printf("[DSP56362] VQ4K_DSPBLOCK: maxInstructionsPerBlock=%u\n", s.maxInstructionsPerBlock);
}

}  // namespace

RecompilerFactory builtInRecompiler() {
    return [](dsp56k::DSP& dsp) -> std::unique_ptr<dsp56k::IRecompiler> {
        auto jit = std::make_unique<dsp56k::Jit>(dsp);
        // Must come before the assignment below, so that no environment switch can have the last
        // word on that setting.
        jit->applyEnvironmentSwitches();
        // Our boot ROM and DSP program reach the peripherals below X:$FFFFC0 through address
        // registers (x:(r1) and the like): run-time addresses must be tested for the peripheral
        // range, as the interpreter does, or they would read and write plain memory.
        jit->settings().dynamicPeripheralAccess = 1;
        announceSwitches(jit->settings());
        return jit;
    };
}

RecompilerStatsSource builtInRecompilerStats() {
    return [](const dsp56k::IRecompiler& recompiler) {
        RecompilerStats s;
        // The pointer form of dynamic_cast gives null for another kind of recompiler, which then
        // reports all zeros.
        if (const auto* jit = dynamic_cast<const dsp56k::Jit*>(&recompiler)) {
            s.chains = static_cast<uint32_t>(jit->chainCount());
            s.blocks = jit->blockCount();
            s.codeBytes = jit->codeBytes();
            s.recreates = jit->destroyedBlocks();
        }
        return s;
    };
}
