// The exec ring: the DSP state at the start of each of the last 8,192 steps of the run loop
// that records it (VQ4K_DSPRING=1), printed by dumpExecRing when something went wrong (a
// stack overflow, the first SHI receive overrun, the first long job). One ring per process.
#pragma once

#include <cstdint>

class Dsp56362Wrapper;

namespace dsp_exec_ring {

constexpr uint32_t kEntries = 8192;

struct Entry {
    uint32_t pc, sr, sp, lc;
    uint32_t interruptState;
    uint32_t shiFifo;  // words in the SHI receive FIFO
    uint64_t cycles;
};

// Arms the ring for `owner`, whose SHI figures the dump adds. True the first time.
bool arm(const Dsp56362Wrapper* owner);
bool armed();
// A link that goes away stops being the ring's owner (the ring stays armed).
void disown(const Dsp56362Wrapper* owner);
void record(const Entry& e);
// Entry i, oldest first (i < kEntries).
Entry oldestFirst(uint32_t i);

}  // namespace dsp_exec_ring

// Prints the ring on standard output, oldest entry first, and then, when VQ4K_DSPRING armed
// it, the owner's SHI figures. Uses no heap, no locks and no stdio of its own (it flushes
// what stdio holds first), so it also serves as the crash handler's stack-overflow hook.
void dumpExecRing();
// The same for the stack-overflow path: without the flush of stdio.
void dumpExecRingOnStackOverflow();
