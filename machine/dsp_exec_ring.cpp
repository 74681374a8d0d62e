/*
 * Keeps a fixed ring of DSP state snapshots and prints it with direct writes to standard output.
 * record() overwrites the oldest slot and advances a running index; oldestFirst() reads relative
 * to that index, and dump() walks the whole ring through it. The armed flag and the owner are
 * atomics, while the entries and the index are plain variables. The owner matters only for the
 * closing SHI line, which is dropped once the owner is cleared.
 */
#include "machine/dsp_exec_ring.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>

#include "dsp56k/peripherals/peripherals_56362.h"
#include "machine/dsp56362_wrapper.h"
#include "machine/signal_safe_text.h"

namespace {

std::array<dsp_exec_ring::Entry, dsp_exec_ring::kEntries> g_ring{};
// Never reduced, only taken modulo 8192. Because 8192 divides 2^32, overflow keeps the order:
// index 4294967295 uses slot 8191 and the next, 0, uses slot 0.
uint32_t g_index = 0;
std::atomic<bool> g_armed{false};
std::atomic<const Dsp56362Wrapper*> g_owner{nullptr};

void dump() {
    SignalSafeLine line;
    line.text("[DSP-RING] last ").udec(dsp_exec_ring::kEntries);
    line.text(" exec() starts, oldest first: PC SR SP LC mode cycles\n").writeTo(STDOUT_FILENO);
    for (uint32_t i = 0; i < dsp_exec_ring::kEntries; ++i) {
        const dsp_exec_ring::Entry e = dsp_exec_ring::oldestFirst(i);
        line.clear();
        line.text("[DSP-RING] P:").hex(e.pc, 6).text(" SR=").hex(e.sr, 6).text(" SP=").hex(e.sp, 2);
        line.text(" LC=").hex(e.lc, 6).text(" m=").udec(e.interruptState).text(" fifo=").udec(e.shiFifo);
        line.text(" c=").udec(e.cycles).ch('\n').writeTo(STDOUT_FILENO);
    }
    const Dsp56362Wrapper* owner = g_owner.load(std::memory_order_acquire);
    // The table above is printed whether or not the ring is armed; only the SHI line needs a
    // living owner with peripherals.
    if (!g_armed.load(std::memory_order_acquire) || !owner || !owner->peripherals()) return;
    const dsp56k::Shi& shi = owner->peripherals()->getShi();
    line.clear();
    const Dsp56362Wrapper::Counters c = owner->counters();
    line.text("[DSP-RING] SHI: words in ").udec(c.wordsReceived).text(", overruns ").udec(c.rxOverruns);
    line.text(", HRX reads ").udec(shi.getReadCount()).text(", empty-FIFO reads ").udec(shi.getEmptyReads());
    line.text(", in FIFO ").udec(shi.getCount()).text(", deepest ").udec(shi.getMaxCount()).ch('\n');
    line.writeTo(STDOUT_FILENO);
}

}  // namespace

namespace dsp_exec_ring {

bool arm(const Dsp56362Wrapper* owner) {
    g_owner.store(owner, std::memory_order_release);
    // exchange() returns the old flag, so only the first call yields true. A later call still
    // replaces the owner.
    return !g_armed.exchange(true, std::memory_order_acq_rel);
}

bool armed() { return g_armed.load(std::memory_order_relaxed); }

void disown(const Dsp56362Wrapper* owner) {
    const Dsp56362Wrapper* expected = owner;
    // Clears the owner only if it is still this one: when link B has armed the ring after link A,
    // A's departure leaves B in place.
    g_owner.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

void record(const Entry& e) {
    g_ring[g_index % kEntries] = e;
    ++g_index;
}

// The index points at the next slot to overwrite, which is the oldest. After 3 records, i=0 reads
// slot 3, still zero, and i=8189 reads slot 0, the first record; a ring not yet full therefore
// prints zero rows first.
Entry oldestFirst(uint32_t i) { return g_ring[(g_index + i) % kEntries]; }

}  // namespace dsp_exec_ring

void dumpExecRing() {
    // Text still buffered in stdio would otherwise appear after the ring, which bypasses stdio.
    std::fflush(stdout);
    dump();
}

void dumpExecRingOnStackOverflow() { dump(); }
