#pragma once

// Skipping the idle passes of a DSP program that spins on a serial-port frame-sync or
// transmit flag: a bit-test branch or jump on the port's status register that branches to
// itself until the flag takes a value. Nothing can change the flag before the next sample
// tick or the next peripheral event, so the counters may move forward to one cycle short of
// the earlier of the two. The interpreter and the recompiler call the same functions for the
// same instruction forms, so the two engines keep the same time.

#include <cstdint>

#include "dsp56k/core/host_call.h"
#include "dsp56k/core/instruction.h"
#include "dsp56k/core/types.h"

namespace dsp56k {
class DSP;
class IPeripherals;

// Moves the DSP's instruction and cycle counters forward; returns by how much (0: the loop
// ends by itself, or a sample tick or peripheral event is due).
using PollSkipFunction = uint32_t(DSP56K_HOSTCALL*)(DSP* dsp);

// The skip for a polling instruction, or null when it gets none. inst is the instruction's
// table row (only BRCLR, BRSET, JCLR and JSET on a qq register are candidates), op its opcode
// word; selfBranch says that it branches to itself (a displacement of 0, or a target equal
// to its own address). The choice depends on the kind of the X-side peripheral set.
PollSkipFunction selectPollSkip(const IPeripherals* peripheralsX, Instruction inst, TWord op, bool selfBranch);
}  // namespace dsp56k
