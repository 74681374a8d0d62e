#pragma once

// The recompiler's blocks of code: the executable memory of the compiled blocks, and the three
// trampolines through which C++ enters generated code under its fixed host register convention
// (rbx = DspRegs for the whole run, the non-volatile registers saved by the trampoline, the
// Windows x64 calling convention for every call). The trampolines also run the dispatch loop:
// before each block they give the peripherals their turn when due, then they call the entry
// table's function for the DSP's PC.
//
// JitTrampolines counts how deeply generated code is running, so that the code of blocks
// destroyed meanwhile (a block that rewrote its own P words) is released only once no generated
// code runs.

#include <cstdint>
#include <vector>

#include <asmjit/x86.h>

#include "dsp56k/core/host_call.h"
#include "dsp56k/jit/asmjit_hooks.h"
#include "dsp56k/jit/jit_emitter.h"
#include "dsp56k/jit/jit_types.h"

namespace dsp56k {
class DSP;
struct DspRegs;

class JitTrampolines {
public:
    using ExecLoopFunc = void(DSP56K_HOSTCALL*)(DSP* dsp, uint32_t passes);
    using ExecOneFunc = void(DSP56K_HOSTCALL*)(DspRegs* regs, uint32_t pc, JitEntryFunc entry);
    using ExecUntilCyclesFunc = void(DSP56K_HOSTCALL*)(DSP* dsp, uint64_t targetCycles);

    JitTrampolines(DSP& dsp, asmjit::JitRuntime& blockRuntime);
    ~JitTrampolines();
    JitTrampolines(const JitTrampolines&) = delete;
    JitTrampolines& operator=(const JitTrampolines&) = delete;

    void generateExecLoop();
    void generateExecOne();
    void generateExecUntilCycles();
    // Generates all three again and prints their addresses.
    void dump();
    void setValidate(bool validate) { m_validate = validate; }

    // Runs one entry function inside the execution depth (inside a run in progress, with its
    // cycle target and link limit).
    void execOne(DspRegs* regs, uint32_t pc, JitEntryFunc entry);
    // Runs blocks until the DSP's cycle counter reaches the target; false without trampoline.
    bool execUntilCycles(DSP* dsp, uint64_t targetCycles);
    // Runs 8 dispatches per pass.
    bool execLoop(DSP* dsp, uint32_t passes);

    // The cycle target of the run of execUntilCycles in progress, 0 in every other run (one
    // entry function, or the passes of execLoop). A block that dispatches the next block itself
    // does so only while the DSP's cycle counter is below it, as the dispatch loop would.
    const uint64_t* cycleTargetAddress() const { return &m_cycleTarget; }
    uint64_t cycleTarget() const { return m_cycleTarget; }
    // The cycle count below which a linked jump back may be taken: the cycle target in a run
    // of execUntilCycles; in the other runs g_stepLinkCycles after their start (a ring of
    // linked blocks run by one step ends there).
    const uint64_t* linkCycleLimitAddress() const { return &m_linkCycleLimit; }
    uint64_t linkCycleLimit() const { return m_linkCycleLimit; }
    static constexpr uint64_t g_stepLinkCycles = 1u << 20;

    // Gives a destroyed block's code back now, or once no generated code runs.
    void releaseCode(void* code);
    void enter() { ++m_depth; }
    void leave();
    uint32_t depth() const { return m_depth; }

    ExecLoopFunc execLoopFunc() const { return m_execLoop; }
    ExecOneFunc execOneFunc() const { return m_execOne; }
    ExecUntilCyclesFunc execUntilCyclesFunc() const { return m_execUntilCycles; }
    // the sizes of their code in bytes
    uint64_t execLoopSize() const { return m_execLoopSize; }
    uint64_t execOneSize() const { return m_execOneSize; }
    uint64_t execUntilCyclesSize() const { return m_execUntilCyclesSize; }

private:
    void initCodeHolder(asmjit::CodeHolder& code);
    void emitPrologue(JitEmitter& a, uint32_t frame);
    void emitEpilogue(JitEmitter& a, uint32_t frame);
    void saveXmm(JitEmitter& a, uint32_t frame);
    void emitDispatch(JitEmitter& a, bool windowCheck, const asmjit::Label& exit);
    template <typename F>
    F add(asmjit::CodeHolder& code);
    void printAddresses();

    DSP& m_dsp;
    asmjit::JitRuntime& m_blockRuntime;
    asmjit::JitRuntime m_runtime;
    AsmJitLogger m_logger;
    AsmJitErrorHandler m_errorHandler;
    ExecLoopFunc m_execLoop = nullptr;
    ExecOneFunc m_execOne = nullptr;
    ExecUntilCyclesFunc m_execUntilCycles = nullptr;
    uint64_t m_execLoopSize = 0;
    uint64_t m_execOneSize = 0;
    uint64_t m_execUntilCyclesSize = 0;
    uint32_t m_depth = 0;
    uint64_t m_cycleTarget = 0;
    uint64_t m_linkCycleLimit = 0;
    std::vector<void*> m_deferredReleases;
    bool m_validate = false;
};
}  // namespace dsp56k
