#pragma once

// Where a block ends and the dispatch loop would run the next one straight away, generated
// code may go on by itself: a linked jump back into a ring of linked blocks, or the dispatch of
// the next PC done at the block's end. A jump back is taken only when the dispatch loop would go
// on as well: the cycle counter is below the run's cycle target (execUntilCycles; a step of its
// own gives a ring a limit far ahead instead), and the exec hook has nothing to do (it is the
// peripheral hook and the next peripheral event is not due; a pending interrupt replaces the
// hook). Otherwise the block returns and the dispatch loop decides, so a run of linked blocks
// ends at its cycle target and peripherals and interrupts get their turn at the ring's jump back.

#include <cstdint>

#include <asmjit/x86.h>

#include "dsp56k/jit/jit_emitter.h"

namespace dsp56k {
class DSP;

namespace blockExit {
// Jumps to toDispatcher unless the dispatch loop would run the next block right away, the cycle
// counter being below *cycleLimit. Changes scratch and the host flags.
void emitContinueCheck(JitEmitter& a, const DSP& dsp, const uint64_t* cycleLimit, const x86::Gpq& scratch,
                       const asmjit::Label& toDispatcher);

// The end of a block whose DSP registers are all stored and whose next PC is pc, a later address
// in P: where the dispatch loop would run the next block right away (emitContinueCheck with the
// run's cycle target), a tail jump into the entry function of pc in the DSP's entry table, with
// the arguments the dispatch loop passes (rcx = DspRegs, edx = pc); otherwise ret. rsp must be
// where it was when the block was entered.
void emitEnterEntry(JitEmitter& a, const DSP& dsp, const uint64_t* cycleTarget, uint32_t pc);
}  // namespace blockExit
}  // namespace dsp56k
