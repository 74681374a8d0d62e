#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp56k/core/host_call.h"

namespace dsp56k {
struct DspRegs;
class DspDebugger;

// Entry function of the recompiler's per-address tables: generated code, the trampolines
// and the recompiler's wrappers, all called with the register block and the P address.
using JitEntryFunc = void(DSP56K_HOSTCALL*)(DspRegs* regs, uint32_t pc);

// What the DSP object needs of its recompiler. The DSP builds and runs without one (it then
// interprets); the recompiler installs itself with DSP::setRecompiler and from then on is
// told of every P word that changes outside generated code.
class IRecompiler {
public:
    virtual ~IRecompiler() = default;

    // A P word changed: compiled blocks covering it are no longer valid.
    virtual void notifyPMemWrite(uint32_t address) = 0;
    // Recomputes the mode key from M0-M7 and SR, switches chains and publishes the current
    // chain's entry table into DSP::entryTable.
    virtual void setDspMode() = 0;
    // The stub installed at interior addresses of compiled blocks (for diagnostics).
    virtual JitEntryFunc recreateStub() const = 0;
    // Entry of the current chain's own table for pc, null without a chain or beyond it.
    virtual JitEntryFunc currentChainEntry(uint32_t pc) const = 0;
    // Runs one entry function through the execOne trampoline (execution depth raised
    // around it).
    virtual void execOne(uint32_t pc, JitEntryFunc f) = 0;
    // Runs steps until the DSP's cycle counter reaches target through the execUntilCycles
    // trampoline; false when there is no such trampoline (the DSP then loops itself).
    virtual bool execUntilCycles(uint64_t target) = 0;
    // Tells the debugger of every compiled block of every chain once.
    virtual void announceBlocks(DspDebugger& debugger) = 0;
};
}  // namespace dsp56k
