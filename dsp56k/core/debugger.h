#pragma once

#include <cstdint>

namespace dsp56k {
class DSP;
struct JitBlockRuntimeData;

// Optional debugger hook of a DSP (DSP::setDebugger). Nothing in the emulator installs one;
// the DSP and the recompiler only call these points.
class DspDebugger {
public:
    virtual ~DspDebugger() = default;

    virtual void onAttach(DSP& dsp) = 0;
    virtual void onDetach(DSP& dsp) = 0;
    // One compiled block of the chain with the given mode key.
    virtual void onJitBlockCompiled(uint32_t mode, const JitBlockRuntimeData& block) = 0;
    virtual void onJitBlockDestroyed(uint32_t mode, uint32_t pc) = 0;
    virtual void onMemoryWrite(uint32_t area, uint32_t address, uint32_t value) = 0;
    // A DEBUG (or a true DEBUGcc) instruction was reached.
    virtual void onDebug() = 0;
};
}  // namespace dsp56k
