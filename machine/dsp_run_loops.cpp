// The run-loop variants of the DSP link's diagnostics: instead of the DSP's own run up to
// the cycle target, one step (the exec hook, then the instruction or block at PC) at a time,
// with a memory-word watch and a PC watch, a load and cycle profile, or the exec ring. They
// change how the run is cut into calls, not where it stops.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>
#include <vector>

#include "dsp56k/peripherals/peripherals_56362.h"
#include "machine/crash_handler.h"
#include "machine/dsp56362_wrapper.h"
#include "machine/dsp_exec_ring.h"

namespace {

// Once this many changes are printed, the watch still follows the word but stays silent.
constexpr uint32_t kYWatchReports = 40;
// Limits the rows only; the percentages refer to the whole window.
constexpr size_t kCycleProfileLines = 30;

bool inMainLoop(uint32_t pc) { return pc >= 0x000030 && pc <= 0x0002FF; }
// These addresses do not overlap those of inMainLoop(), so a step's cycles go to one of the two
// shares at most.
bool inDmaPath(uint32_t pc) {
    return pc == 0x000022 || (pc >= 0x0003A8 && pc <= 0x0003B2) || (pc >= 0x000500 && pc <= 0x000522);
}

}  // namespace

// runDsp() calls this inside its try block, so an exception from a step ends the loop and reaches
// stopDspOnError().
void Dsp56362Wrapper::runDiagnosticLoop() {
    using RunLoop = DspDiagSwitches::RunLoop;
    switch (m_diag->runLoop) {
        case RunLoop::YWatch: runWatchLoop(); return;
        case RunLoop::Load: runLoadLoop(); return;
        case RunLoop::Ring: runRingLoop(); return;
        case RunLoop::ExecLoop:
        case RunLoop::Default: break;
    }
    // The target is tested between steps, so the last step may pass it. As the target is an
    // absolute count, the excess comes off the next run: ending at 1003 for a target of 1000
    // leaves 97 cycles to a next target of 1100.
    while (m_dsp->cycles < m_dspCycleTarget && !m_dsp->terminated) {
        m_dsp->exec();
        ++m_execCalls;
    }
}

// The ring and load loops call this on every run; the flag keeps the hook from being set again.
void Dsp56362Wrapper::installExecRingHook() {
    if (m_diagProcess.overflowHookInstalled) return;
    m_diagProcess.overflowHookInstalled = true;
    setStackOverflowHook(&dumpExecRingOnStackOverflow);
}

// ---------------------------------------------------------------------------- exec ring

void Dsp56362Wrapper::runRingLoop() {
    installExecRingHook();
    if (dsp_exec_ring::arm(this)) std::printf("[DSP56362] VQ4K_DSPRING=1: exec() ring printed on a stack overflow\n");
    const dsp56k::Shi& shi = m_px->getShi();
    dsp56k::DspRegs& r = m_dsp->getRegs();
    while (m_dsp->cycles < m_dspCycleTarget && !m_dsp->terminated) {
        // Recorded before the step, so if exec() overflows the stack, the newest entry shows the
        // state in which that step began.
        dsp_exec_ring::record({r.pc, m_dsp->getSR(), r.sp, r.lc, static_cast<uint32_t>(m_dsp->getInterruptState()),
                               shi.getCount(), m_dsp->cycles});
        m_dsp->exec();
        ++m_execCalls;
    }
}

// ---------------------------------------------------------------------------- load profile

void Dsp56362Wrapper::runLoadLoop() {
    installExecRingHook();
    const double t = mcuSeconds(m_totalMcuCycles);
    const bool inWindow = t >= m_diag->loadFrom && t < m_diag->loadTo;
    DspLinkDiag& d = m_diagLink;
    // Called before the steps, so a printed bucket holds only earlier runs.
    if (inWindow) loadBucketLine(t);
    while (m_dsp->cycles < m_dspCycleTarget && !m_dsp->terminated) {
        const uint32_t pc = m_dsp->getPC();
        // exec() can run a whole block, so its cost is the difference of the counters around it
        // and is charged to the PC where it started.
        const uint64_t c0 = m_dsp->cycles, i0 = m_dsp->instructions;
        m_dsp->exec();
        ++m_execCalls;
        if (!inWindow) continue;
        const uint64_t cycles = m_dsp->cycles - c0;
        DspLinkDiag::Cost& cost = d.cycleProfile[pc];
        cost.cycles += cycles;
        cost.instructions += m_dsp->instructions - i0;
        d.windowCycles += cycles;
        d.bucket.cycles += cycles;
        if (inMainLoop(pc)) d.bucket.mainLoop += cycles;
        if (inDmaPath(pc)) {
            d.bucket.dmaPath += cycles;
            // Only these two start addresses count as entries; steps that start elsewhere in the
            // path add cycles alone.
            if (pc == 0x0003A8 || pc == 0x000022) ++d.bucket.dmaEntries;
        }
    }
    // Reached on every run after the window; printCycleProfile() itself sees to it that the
    // profile appears once.
    if (t >= m_diag->loadTo) printCycleProfile();
}

// The first call only opens a bucket. Buckets close at call times, so one can last longer than
// loadBucket.
void Dsp56362Wrapper::loadBucketLine(double t) {
    DspLinkDiag::Bucket& b = m_diagLink.bucket;
    if (!b.started) {
        b.started = true;
        b.from = t;
        return;
    }
    if (t - b.from < m_diag->loadBucket) return;
    const double share = b.cycles ? 100.0 * static_cast<double>(b.mainLoop) / static_cast<double>(b.cycles) : 0.0;
    const dsp56k::Shi& shi = m_px->getShi();
    // The SHI and FIFO figures are read from their counters as they stand and are not reset with
    // the bucket, unlike the cycles and entries.
    std::printf("[DSP-LOAD] t=%.5f-%.5f main loop %5.1f%% of %" PRIu64 " cycles, DMA path %" PRIu64
                " cycles in %" PRIu64 " entries, SHI words in=%" PRIu64 ", RX overruns=%" PRIu64
                ", FIFO %u, HRX reads %" PRIu64 "\n",
                b.from, t, share, b.cycles, b.dmaPath, b.dmaEntries, m_wordsReceived, m_rxOverruns, shi.getCount(),
                shi.getReadCount());
    // Clearing the bucket also clears started, which must be set again or the next call would
    // merely reopen it.
    b = DspLinkDiag::Bucket{};
    b.started = true;
    b.from = t;
}

void Dsp56362Wrapper::printCycleProfile() {
    DspLinkDiag& d = m_diagLink;
    // An empty profile returns before the flag is set, so it does not use up the one report.
    if (d.cycleProfilePrinted || d.cycleProfile.empty()) return;
    d.cycleProfilePrinted = true;
    std::vector<std::pair<uint32_t, DspLinkDiag::Cost>> rows(d.cycleProfile.begin(), d.cycleProfile.end());
    // The costliest start PC comes first; ties keep the order of the profile.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.second.cycles > b.second.cycles; });
    std::printf("[DSP-CYCPROF] %.3f-%.3f s: %" PRIu64 " cycles by exec() start PC\n", m_diag->loadFrom, m_diag->loadTo,
                d.windowCycles);
    const double total = d.windowCycles ? static_cast<double>(d.windowCycles) : 1.0;
    for (size_t i = 0; i < rows.size() && i < kCycleProfileLines; ++i) {
        const DspLinkDiag::Cost& c = rows[i].second;
        const double perInstruction =
            c.instructions ? static_cast<double>(c.cycles) / static_cast<double>(c.instructions) : 0.0;
        std::printf("[DSP-CYCPROF] P:%06X %6.2f%% cycles %" PRIu64 " instr %" PRIu64 " (%.2f cyc/instr)\n",
                    rows[i].first, 100.0 * static_cast<double>(c.cycles) / total, c.cycles, c.instructions,
                    perInstruction);
    }
}

// ---------------------------------------------------------------------------- watches

void Dsp56362Wrapper::runWatchLoop() {
    const dsp56k::EMemArea area = m_diag->yWatchX ? dsp56k::MemArea_X : dsp56k::MemArea_Y;
    const uint32_t address = m_diag->yWatchAddress;
    DspLinkDiag& d = m_diagLink;
    // The reference value is read once and then carried from run to run, so a change made between
    // two runs shows after the first step of the next one.
    if (!d.watchPrimed) {
        d.watchPrimed = true;
        d.watchValue = m_memory->get(area, address);
    }
    DspProcessDiag& p = m_diagProcess;
    const double t = mcuSeconds(m_totalMcuCycles);
    while (m_dsp->cycles < m_dspCycleTarget && !m_dsp->terminated) {
        const uint32_t pc = m_dsp->getPC();
        // After the index moves on, it points at the oldest entry, which is where watchReport()
        // starts printing.
        p.startPcs[p.startPcIndex] = pc;
        p.startPcIndex = (p.startPcIndex + 1) % DspProcessDiag::kStartPcs;
        // Checked before the step, so the line shows the registers on arrival at the watched PC.
        if (m_diag->pcWatch && pc == m_diag->pcWatchAddress) pcWatchLine(t);
        m_dsp->exec();
        ++m_execCalls;
        const uint32_t now = m_memory->get(area, address);
        // The word is compared only after a whole step, so a value that changes and returns within
        // one step is not seen.
        if (now == d.watchValue) continue;
        const uint32_t before = d.watchValue;
        // Updated before the time and count tests, so a change that is not printed does not turn
        // up later as a new one.
        d.watchValue = now;
        if (t >= m_diag->yWatchFrom && p.yWatchReports < kYWatchReports) {
            ++p.yWatchReports;
            watchReport(pc, before, now, t);
        }
    }
}

// Runs after the step that changed the word: the registers shown are those it left, while startPc
// is where it began.
void Dsp56362Wrapper::watchReport(uint32_t startPc, uint32_t before, uint32_t now, double t) {
    const DspProcessDiag& p = m_diagProcess;
    const dsp56k::DspRegs& r = m_dsp->getRegs();
    std::printf("[DSP-YWATCH] %c:%06lX %06X -> %06X at MCU t=%.6f, exec from PC=%06X now PC=%06X, SHI words in=%" PRIu64
                "\n",
                m_diag->yWatchX ? 'X' : 'Y', static_cast<unsigned long>(m_diag->yWatchAddress), before, now, t, startPc,
                m_dsp->getPC(), m_wordsReceived);
    std::printf("[DSP-YWATCH] last exec() starts:");
    for (uint32_t i = 0; i < DspProcessDiag::kStartPcs; ++i)
        std::printf(" %X", p.startPcs[(p.startPcIndex + i) % DspProcessDiag::kStartPcs]);
    std::printf("\n[DSP-YWATCH] r0..r7:");
    for (uint32_t i = 0; i < 8; ++i) std::printf(" %06X", r.r[i]);
    std::printf("  n4..n6: %06X %06X %06X  SR=%06X\n", r.n[4], r.n[5], r.n[6], m_dsp->getSR());
    std::printf("[DSP-YWATCH] n0..n7:");
    for (uint32_t i = 0; i < 8; ++i) std::printf(" %06X", r.n[i]);
    std::printf("  m0..m7:");
    for (uint32_t i = 0; i < 8; ++i) std::printf(" %06X", r.m[i]);
    std::printf("\n[DSP-YWATCH] Y:0000..005F:");
    for (uint32_t i = 0; i < 0x60; ++i)
        std::printf("%s%06X", i % 16 == 0 ? "\n   " : " ", m_memory->get(dsp56k::MemArea_Y, i));
    std::printf("\n");
}

// Lines before pcWatchFrom are skipped without counting towards the limit.
void Dsp56362Wrapper::pcWatchLine(double t) {
    DspProcessDiag& p = m_diagProcess;
    if (t < m_diag->pcWatchFrom || p.pcWatchLines >= m_diag->pcWatchLines) return;
    ++p.pcWatchLines;
    const dsp56k::DspRegs& r = m_dsp->getRegs();
    const uint32_t r7 = r.r[7];
    std::printf("[DSP-PCWATCH] t=%.6f P:%06lX r:", t, static_cast<unsigned long>(m_diag->pcWatchAddress));
    for (uint32_t i = 0; i < 8; ++i) std::printf(" %06X", r.r[i]);
    std::printf("  x:(r7..r7+5):");
    // The mask wraps the address at 24 bits, so the word after FFFFFF is 000000.
    for (uint32_t i = 0; i < 6; ++i) std::printf(" %06X", m_memory->get(dsp56k::MemArea_X, (r7 + i) & 0xFFFFFF));
    // X0 is the low word of X; B0 is bits 31-8 of B's shifted form.
    const uint32_t x0 = static_cast<uint32_t>(r.x) & 0xFFFFFF;
    // For a low half of 0x12345678 this gives 0x123456.
    const uint32_t b0 = static_cast<uint32_t>(static_cast<uint64_t>(r.b) >> 8) & 0xFFFFFF;
    std::printf("  x0=%06X b0=%06X  y:(r7..r7+15):", x0, b0);
    for (uint32_t i = 0; i < 16; ++i) std::printf(" %06X", m_memory->get(dsp56k::MemArea_Y, (r7 + i) & 0xFFFFFF));
    std::printf("  y:$91=%06X\n", m_memory->get(dsp56k::MemArea_Y, 0x91));
}
