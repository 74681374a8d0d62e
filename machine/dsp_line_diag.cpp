// Diagnostics of the DSP link's lines: the SPI frame trace at each slave-select release
// (VQ4K_SHITRACE), the program-ID request's reply (VQ4K_D0LAT, and the fault injections
// VQ4K_D0FAIL and VQ4K_D0FORCE), the IRQB edges against the DSP program's jobs
// (VQ4K_ISRBUSY), the IRQD edges with the DMA channels (VQ4K_IRQDLOG) and the IRQB phase in
// the ESAI frame (VQ4K_FSPHASELOG).
#include <cinttypes>
#include <cstdio>

#include "dsp56k/peripherals/peripherals_56362.h"
#include "machine/dsp56362_wrapper.h"
#include "machine/dsp_exec_ring.h"

namespace {

constexpr uint32_t kProgramIdRequest = 0xD01064;
// Words are at most 24 bits wide, so spiTransfer keeps the "not fresh" mark of a logged reply in
// bit 31. The trace masks it off and prints "!" instead.
constexpr uint32_t kStaleReply = 1u << 31;
constexpr uint32_t kHdrJobBit = 1u << 5;
constexpr uint64_t kIsrWindow = 100000;  // MCU cycles: 10 ms
constexpr uint32_t kIsrBusyLines = 3000;
constexpr uint64_t kLongJob = 3000;          // DSP cycles
constexpr uint64_t kLongJobFrom = 30000000;  // MCU cycles: 3 s
constexpr uint64_t kJobOverrun = 2084;       // DSP cycles
constexpr uint64_t kJobReportEvery = 48000;  // jobs
constexpr uint64_t kIrqdLogFrom = 40000000;  // MCU cycles: 4 s
constexpr uint32_t kJobBucket = 128;

// A single-word frame that only polls or asks for status: left out by VQ4K_SHITRACE_QUIET.
bool quietWord(uint32_t w) { return w == 0xFFFFFF || (w >= 0xD00000 && w <= 0xD0FFFF); }

}  // namespace

// ---------------------------------------------------------------------------- SPI frames

void Dsp56362Wrapper::traceSpiFrame() {
    // Called by setSlaveSelect on release, before it clears the frame log and the byte count that
    // are printed here.
    DspProcessDiag& p = m_diagProcess;
    const double t = mcuSeconds(m_totalMcuCycles);
    if (t < m_diag->shiTraceFrom || p.shiTraceFrames >= m_diag->shiTraceFrames) return;
    // Tested before the counter, so skipped frames use up none of the frame budget. A lone
    // program-ID request, D01064, lies in the quiet range and is left out; the same word in a
    // longer frame is shown.
    if (m_diag->shiTraceQuiet && m_frameLogCount == 1 && quietWord(m_frameLogSent[0])) return;
    ++p.shiTraceFrames;
    // The byte count covers the whole frame, whereas the two word lists stop at the capacity of
    // the frame log.
    std::printf("[SHI-FRAME] t=%.4f DSP PC=%06X %" PRIu64 " B  MOSI:", t, m_dsp->getPC(), m_frameBytes);
    for (uint32_t i = 0; i < m_frameLogCount; ++i) std::printf(" %06X", m_frameLogSent[i]);
    std::printf("  MISO:");
    for (uint32_t i = 0; i < m_frameLogCount; ++i)
        std::printf(" %06X%s", m_frameLogReplies[i] & 0xFFFFFF, (m_frameLogReplies[i] & kStaleReply) ? "!" : "");
    std::printf("\n");
}

// Notes both clocks when the last byte of the request has arrived. The answer travels with the
// next word, so spiTransfer looks at latchArmed at the following first byte. A second request
// simply restarts the measurement.
void Dsp56362Wrapper::noteCompleteWord(uint32_t word) {
    if (word != kProgramIdRequest) return;
    DspLinkDiag& d = m_diagLink;
    d.latchArmed = true;
    d.latchMcuCycles = m_totalMcuCycles;
    d.latchDspCycles = m_dsp->cycles;
}

// Runs after spiTransfer has latched the reply and before it sends the reply's first byte, so a
// change to m_spiReply made here still reaches the wire.
void Dsp56362Wrapper::programIdReply() {
    DspLinkDiag& d = m_diagLink;
    const double t = mcuSeconds(m_totalMcuCycles);
    // Injects a single failure, at the first reply from d0FailAt on. It precedes the d0Force step,
    // so with both switches on the withheld reply is no longer fresh and is replaced at once.
    if (m_diag->d0Fail && !m_diagProcess.d0FailDone && t >= m_diag->d0FailAt) {
        m_diagProcess.d0FailDone = true;
        m_spiReply = 0;
        m_spiReplyFresh = 0;
        std::printf("[D0FAIL] injected: program-ID reply withheld at MCU t=%.6f\n", t);
    }
    if (m_diag->d0Force && !m_spiReplyFresh) {
        m_spiReply = kForcedProgramId;
        m_spiReplyFresh = 1;
        std::printf("[D0FORCE] stale program-ID reply replaced at MCU t=%.6f\n", t);
    }
    if (m_diag->d0Lat) {
        const dsp56k::Shi& shi = m_px->getShi();
        // The unsigned difference is reinterpreted as signed: a read 40 cycles before the latch
        // wraps to 2^64-40 and prints as -40, with "(before)" in front.
        const int64_t hrx = static_cast<int64_t>(shi.getHrxReadTime() - d.latchDspCycles);
        const int64_t htx = static_cast<int64_t>(shi.getHtxWriteTime() - d.latchDspCycles);
        std::printf("[D0LAT] t=%.6f latch +%" PRIu64 " MCU +%" PRIu64 " DSPcyc, HRX read %s%" PRId64
                    ", HTX write %s%" PRId64 ", reply %06X %s PC=%06X\n",
                    t, m_totalMcuCycles - d.latchMcuCycles, m_dsp->cycles - d.latchDspCycles,
                    shi.getHrxReadTime() < d.latchDspCycles ? "(before) " : "+", hrx,
                    shi.getHtxWriteTime() < d.latchDspCycles ? "(before) " : "+", htx, m_spiReply & 0xFFFFFF,
                    m_spiReplyFresh ? "fresh" : "STALE", m_dsp->getPC());
    }
    // Ends the measurement, so later words are not taken for replies and setSlaveSelect stops
    // printing its timing lines.
    d.latchArmed = false;
}

void Dsp56362Wrapper::programIdSlaveSelect(bool asserted) {
    std::printf("[D0LAT] SS %s at +%" PRIu64 " MCU\n", asserted ? "asserted" : "released",
                m_totalMcuCycles - m_diagLink.latchMcuCycles);
}

// ---------------------------------------------------------------------------- IRQB and jobs

void Dsp56362Wrapper::isrBusyEdge() {
    DspProcessDiag& p = m_diagProcess;
    // Windows are numbered by division: MCU cycle 250000 lies in window 2. A window is reported
    // only when an edge falls into a later one, so its line appears late but carries the time at
    // which that window began.
    const uint64_t window = m_totalMcuCycles / kIsrWindow;
    if (window != p.isrWindow) {
        // Windows in which every edge found the DSP idle are dropped without using the line
        // budget.
        if ((p.isrJobRunning || p.isrStillPending) && p.isrBusyLines < kIsrBusyLines) {
            ++p.isrBusyLines;
            std::printf("[ISRBUSY] t=%.2f edges %" PRIu64 ", job still running at %" PRIu64
                        ", still pending at %" PRIu64 "\n",
                        mcuSeconds(p.isrWindow * kIsrWindow), p.isrEdges, p.isrJobRunning, p.isrStillPending);
        }
        p.isrWindow = window;
        p.isrEdges = p.isrJobRunning = p.isrStillPending = 0;
    }
    ++p.isrEdges;
    if (m_px->getHdi08().getHDR() & kHdrJobBit) ++p.isrJobRunning;
    // injectIrqb calls this before it queues the new interrupt, so a pending vector here is an
    // earlier edge that the DSP has not yet taken.
    if (m_dsp->hasPendingInterrupt(kIrqbVector)) ++p.isrStillPending;
}

void Dsp56362Wrapper::irqbPhase() {
    // Before the first transmit frame there is no frame start to measure from.
    if (m_framesProduced.load(std::memory_order_relaxed) == 0) return;
    // Buckets are 64 DSP cycles wide: 200 cycles after the frame falls into bucket 3, and
    // everything from 4032 cycles up is gathered in bucket 63.
    uint64_t bucket = (m_dsp->cycles - m_lastTxFrameCycles) / 64;
    if (bucket > 63) bucket = 63;
    ++m_diagLink.irqbPhaseHistogram[bucket];
}

// Fed with each host port value while isrBusy is on. A job lasts from the write that raises bit 5
// to the write that clears it; writes that leave the bit alone return early.
void Dsp56362Wrapper::jobLength(uint32_t hdr) {
    DspProcessDiag& p = m_diagProcess;
    const bool bit = (hdr & kHdrJobBit) != 0;
    if (bit == p.hdrBit5) return;
    p.hdrBit5 = bit;
    if (bit) {
        p.jobStart = m_dsp->cycles;
        return;
    }
    const uint64_t d = m_dsp->cycles - p.jobStart;
    // Given once, and only with the ring armed, since the ring dump is the point of the report.
    // The time limit keeps long jobs of the first 3 s from using it up.
    if (d > kLongJob && dsp_exec_ring::armed() && !p.longJobReported && m_totalMcuCycles > kLongJobFrom) {
        p.longJobReported = true;
        std::printf("[JOBLEN] long job %" PRIu64 " cycles, start cycle %" PRIu64 "; IRQB injected at (rel.):", d,
                    p.jobStart);
        for (uint32_t i = 0; i < p.irqbTimes.size(); ++i) {
            // The index names the oldest entry, so the times come out in order. The signed
            // difference makes edges before the start of the job negative.
            const uint64_t at = p.irqbTimes[(p.irqbTimesIndex + i) % p.irqbTimes.size()];
            std::printf(" %" PRId64, static_cast<int64_t>(at - p.jobStart));
        }
        std::printf(" - exec ring:\n");
        dumpExecRing();
    }
    ++p.jobs;
    p.jobSum += d;
    if (d > p.jobMax) p.jobMax = d;
    // "At least 2084" is the same test as the ">2083" in the report line.
    if (d >= kJobOverrun) ++p.jobsLong;
    const uint64_t bucket = d / kJobBucket;
    // The last bucket also takes everything beyond the histogram's range. A job of 2084 cycles
    // goes into bucket 16.
    ++p.jobHistogram[bucket < p.jobHistogram.size() ? bucket : p.jobHistogram.size() - 1];
    if (p.jobs % kJobReportEvery != 0) return;
    std::printf("[JOBLEN] t=%.2f avg %" PRIu64 " max %" PRIu64 " cycles, >2083: %" PRIu64 " |",
                mcuSeconds(m_totalMcuCycles), p.jobSum / p.jobs, p.jobMax, p.jobsLong);
    // Starts at bucket 8, so jobs shorter than 1024 cycles count in the average but are not
    // listed.
    for (size_t i = 8; i < p.jobHistogram.size(); ++i) std::printf(" %u", p.jobHistogram[i]);
    std::printf("\n");
    // Each report stands for its own 48000 jobs; clearing the count also restarts the modulo test
    // above.
    p.jobs = p.jobSum = p.jobMax = p.jobsLong = 0;
    p.jobHistogram.fill(0);
}

// ---------------------------------------------------------------------------- IRQD

void Dsp56362Wrapper::irqdLine() {
    DspProcessDiag& p = m_diagProcess;
    // The number printed below is that of the edge since counting began, so the first line need
    // not be #1.
    if (m_totalMcuCycles <= kIrqdLogFrom || p.irqdLines >= m_diag->irqdLogLines) return;
    ++p.irqdLines;
    std::printf("[IRQD] #%" PRIu64 " DSP PC=%06X Y:91=%06X", m_irqdEdges, m_dsp->getPC(),
                m_memory->get(dsp56k::MemArea_Y, 0x91));
    // Each channel has four registers and the blocks run downwards in steps of 4: the DCR of
    // channel 3 is at X:$FFFFEC - 12 = X:$FFFFE0. The caller triggers the DMA after this, so the
    // values are those before the transfer.
    for (uint32_t c = 0; c < 6; ++c)
        std::printf(" | ch%u DSR=%06X DDR=%06X DCO=%06X DCR=%06X", c, diagRead('X', 0xFFFFEF - 4 * c),
                    diagRead('X', 0xFFFFEE - 4 * c), diagRead('X', 0xFFFFED - 4 * c), diagRead('X', 0xFFFFEC - 4 * c));
    std::printf("\n");
}
