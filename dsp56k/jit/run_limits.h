#pragma once

// Where a run of the recompiled DSP ends, and where the exec hook gets its turn, exactly as in
// the interpreter's run loop: that loop calls the hook before an instruction when the hook is
// not the peripherals' (an interrupt is pending, or one has just ended) or the next peripheral
// event is due, and it stops after the instruction that brings the cycle counter to the run's
// limit. Generated code runs whole blocks (and whole passes of a host loop), so before a block
// it makes sure that the interpreter would start each of its instructions without calling the
// hook and before the limit; where that is not so, the block's instructions run as the
// interpreter's steps instead, and a run may end inside the block (the next run goes on there
// in the same way).
//
// The test is one compare: DSP::blockCycleLimit is a cycle count below which every instruction
// may start, worked out from the run's limit, the next peripheral event and the exec hook. It is
// set to 0 (worked out again before the next block that needs it) wherever one of those may
// have changed: after the exec hook ran, and after a call from generated code into the host.
// Since every instruction takes at least one cycle, the instruction counter cannot reach the
// next peripheral event before the cycle counter has advanced as far, which is what lets one
// cycle count stand for both.

#include <cstdint>

namespace dsp56k {
class DSP;

namespace runLimits {
// Works out DSP::blockCycleLimit for a run whose cycle limit is runLimit, stores and returns it.
uint64_t workOutCycleLimit(DSP& dsp, uint64_t runLimit);

// Steps the instructions of the block [start, end) from first, as the interpreter's run loop
// does (the exec hook before each where it is due, but before the first only with hookFirst:
// otherwise the dispatch loop gave it its turn there; the run's end after the instruction that
// reaches runLimit), until PC leaves the block or comes back to its start (a new pass of the
// loop the block is the body of), or the run ends. With stopAtEvent, the steps also stop before
// an instruction (not the first) at which the next peripheral event is due or an interrupt's end
// restores the hook, which is then the dispatch loop's to do. Returns the PC reached.
uint32_t stepInside(DSP& dsp, uint64_t runLimit, uint32_t start, uint32_t first, uint32_t end, bool hookFirst,
                    bool stopAtEvent = false);
}  // namespace runLimits
}  // namespace dsp56k
