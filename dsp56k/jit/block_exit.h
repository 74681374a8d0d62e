#pragma once

// Where a block ends and the dispatch loop would run the next one straight away, generated
// code may go on by itself: a linked jump into the next block, or the dispatch of the next PC
// done at the block's end. Either happens only when the dispatch loop would do the same: the
// run has a cycle target (execUntilCycles) that the DSP's cycle counter is below, and the exec
// hook has nothing to do (it is the peripheral hook and the next peripheral event is not due;
// a pending interrupt replaces the hook). Otherwise the block returns and the dispatch loop
// decides, so a run ends at the same instruction, and peripherals and interrupts get their turn
// at the same block boundary, whether blocks go on by themselves or not.

#include <cstdint>

#include <asmjit/x86.h>

#include "dsp56k/jit/jit_emitter.h"

namespace dsp56k {
class DSP;

namespace blockExit {
// Jumps to toDispatcher unless the dispatch loop would run the next block right away. Changes
// scratch and the host flags.
void emitContinueCheck(JitEmitter& a, const DSP& dsp, const uint64_t* cycleTarget, const x86::Gpq& scratch,
                       const asmjit::Label& toDispatcher);

// The end of a block whose DSP registers are all stored and whose next PC is pc, a later address
// in P: while the run has a cycle target the DSP's cycle counter is below, a tail jump into the
// entry function of pc in the DSP's entry table, with the arguments the dispatch loop passes
// (rcx = DspRegs, edx = pc); otherwise ret. rsp must be where it was when the block was
// entered. (A forward step ends a chain by itself: the exec hook waits for the next return.)
void emitEnterEntry(JitEmitter& a, const DSP& dsp, const uint64_t* cycleTarget, uint32_t pc);
}  // namespace blockExit
}  // namespace dsp56k
