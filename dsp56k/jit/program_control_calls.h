#pragma once

// The emulator functions that generated code calls for the program-control instructions that
// act on what the core owns: the debugger hook, the exception vectors, the idle time of WAIT,
// the peripherals and the instruction cache. Each runs its instruction as the interpreter's
// step does (the interpreter is the reference): the peripherals are brought up to date first,
// PC, the extension word and the instruction's address are set up as for the interpreter's
// handler, and the condition codes that the caller computed are exact. The block that calls
// one ends after it; PC is what the function leaves.
//
// Arguments: the DSP, the opcode, the instruction's P address and the cycles the block counts
// for it (the function replaces them with what the interpreter counts).

#include <cstdint>

#include "dsp56k/core/host_call.h"

namespace dsp56k {
class DSP;

namespace jitcall {
// DEBUG, DEBUGcc: the debugger hook, else a native debugger (the condition of DEBUGcc first).
void DSP56K_HOSTCALL execDebugHost(DSP* dsp, uint32_t op, uint32_t pc, uint32_t staticCycles);
// TRAP, TRAPcc, ILLEGAL: a native debugger when one is attached, then the instruction's
// exception, taken at the block's end.
void DSP56K_HOSTCALL execTrapHost(DSP* dsp, uint32_t op, uint32_t pc, uint32_t staticCycles);
// STOP: PC stays at the STOP (reported once per entry into the stopped state).
void DSP56K_HOSTCALL execStopHost(DSP* dsp, uint32_t op, uint32_t pc, uint32_t staticCycles);
// WAIT: with an interrupt pending, only the interrupt hook is installed and execution goes
// on after the WAIT. Otherwise one idle step (to the peripherals' next run, at least 32
// counts); while still nothing is pending PC stays at the WAIT and the WAIT is not counted,
// so that a run returns at its target and a stop request is seen.
void DSP56K_HOSTCALL execWaitHost(DSP* dsp, uint32_t op, uint32_t pc, uint32_t staticCycles);
// RESET: the peripherals of both sides (once when both are the same object); no register.
void DSP56K_HOSTCALL execResetHost(DSP* dsp, uint32_t op, uint32_t pc, uint32_t staticCycles);
// PFLUSHUN: nothing.
void DSP56K_HOSTCALL execPflushunHost(DSP* dsp, uint32_t op, uint32_t pc, uint32_t staticCycles);
// PFREE: the lock flags of all sectors of the core's instruction cache are cleared.
void DSP56K_HOSTCALL execPfreeHost(DSP* dsp, uint32_t op, uint32_t pc, uint32_t staticCycles);
// PLOCK ea: the effective address (with its register update; the absolute form takes the
// extension word), looked up in the instruction cache, its sector locked unless every sector
// is locked and the address misses.
void DSP56K_HOSTCALL execPlockHost(DSP* dsp, uint32_t op, uint32_t pc, uint32_t staticCycles);
}  // namespace jitcall
}  // namespace dsp56k
