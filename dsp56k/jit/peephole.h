#pragma once

// Peephole passes over a finished block's node list (the emitter records instructions as an
// asmjit Builder list before assembling them). Translators emit straightforward code; these
// passes fold what is known at translation time, turn reloads of parked XMM copies into
// register moves and drop instructions whose results nobody reads. Each pass walks the list
// once with fixed-size state, changes it in place (never adds nodes) and returns how many
// instructions it changed or removed. What the passes ask of an instruction (control flow,
// implicit operands, its reads and writes) is found once for each instruction in a call, and
// once in all the rounds of peepholeAll; the passes use the nodes' user data for it.

#include <cstdint>

#include <asmjit/x86.h>

namespace dsp56k {
// Tracks registers with a value known at translation time and replaces instructions whose
// result it can compute by a mov of that result. Known values are forgotten at every label
// that a jump reaches from behind (or that a non-jump instruction refers to) and at every
// label whose state could not be recorded because the label table was full.
uint32_t peepholeKnownValues(asmjit::x86::Builder& builder);
// Replaces a move from an XMM register back into a general-purpose register by a register
// move (or removes it) while the XMM register still mirrors that general-purpose register.
uint32_t peepholeXmmReloads(asmjit::x86::Builder& builder);
// Removes instructions whose register results and CPU flags are never used. A jump to a label
// further on takes what is live there; every other jump, call and return needs everything.
uint32_t peepholeDeadCode(asmjit::x86::Builder& builder);
// Runs the three passes in turn until none changes anything; returns the total.
uint32_t peepholeAll(asmjit::x86::Builder& builder);
}  // namespace dsp56k
