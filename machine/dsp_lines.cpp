// The link's lines: the SPI byte exchange with the SHI (words assembled most significant
// byte first, the reply latched at a word's first byte), the slave select, the DSP's reset
// pin, the host request, IRQB from the ESAI frame sync (or a 48 kHz fallback), IRQD from
// the DSP's own PB0, and the interrupt priority of every source.
#include <cinttypes>
#include <cstdio>

#include "dsp56k/peripherals/peripherals_56362.h"
#include "machine/dsp56362_wrapper.h"
#include "machine/dsp_exec_ring.h"
#include "machine/env_switches.h"
#include "machine/steady_time.h"

namespace {

constexpr uint32_t kHen = 1u << 0, kHi2c = 1u << 1, kHtde = 1u << 15, kHrff = 1u << 19;
constexpr uint32_t kHrqeMask = 3u << 7, kHrqeNotFull = 1u << 7;
constexpr uint32_t kResetNoticeCap = 16;
constexpr uint32_t kReleaseNoticeCap = 32;
constexpr uint32_t kOverrunNoticeCap = 8;

// Process-wide notice budgets.
uint32_t g_resetNotices = 0;
uint32_t g_releaseNotices = 0;
bool g_notSpiSlaveShown = false;

bool irqbFromMcuOnly() {
    // The static makes the environment be read once, at the first call; later changes to the
    // variable have no effect.
    static const bool mcu = machine_env::is("VQ4K_IRQBSRC", "mcu");
    return mcu;
}
bool irqdOff() {
    static const bool off = machine_env::is("VQ4K_IRQD", "off");
    return off;
}

double seconds(uint64_t mcuCycles) { return static_cast<double>(mcuCycles) / Dsp56362Wrapper::kMcuClockHz; }

}  // namespace

uint32_t Dsp56362Wrapper::hcsr() const { return m_px->getShi().getHCSR(); }

// True when the SHI is enabled, its host request is set to "receive FIFO not full" and the FIFO
// has room. hreqBlocked is the same with a full FIFO, so both are false when the request is not
// enabled.
bool Dsp56362Wrapper::hreqReady() const {
    if (!m_dsp) return false;
    const uint32_t h = hcsr();
    return (h & kHen) && (h & kHrqeMask) == kHrqeNotFull && !(h & kHrff);
}

bool Dsp56362Wrapper::hreqBlocked() const {
    if (!m_dsp) return false;
    const uint32_t h = hcsr();
    return (h & kHen) && (h & kHrqeMask) == kHrqeNotFull && (h & kHrff);
}

mcu::DspHostRequest Dsp56362Wrapper::hostRequest() const {
    if (!m_dsp) return {};
    const uint32_t h = hcsr();
    // Both facts come from one register read, so they belong to the same moment: first whether the
    // request is enabled, then whether the FIFO is full.
    return {(h & kHen) && (h & kHrqeMask) == kHrqeNotFull, (h & kHrff) != 0};
}

uint8_t Dsp56362Wrapper::spiTransfer(uint8_t byte, bool ss) {
    if (!m_dsp) return 0xFF;
    // A change of level is handled before the byte, so the first byte of a frame meets cleared
    // counters.
    if (ss != (m_slaveSelect != 0)) setSlaveSelect(ss);
    if (!ss) return 0xFF;
    const uint32_t h = hcsr();
    // Both conditions in one test: the enable bit must be set and the I2C bit clear.
    if ((h & (kHen | kHi2c)) != kHen) {
        if (!g_notSpiSlaveShown) {
            g_notSpiSlaveShown = true;
            std::printf(
                "[DSP56362] SPI byte 0x%02X while HCSR=%06X (HEN=%u HI2C=%u) - not an SPI slave, the byte is not "
                "taken\n",
                byte, h, h & kHen, (h & kHi2c) >> 1);
        }
        return 0xFF;
    }
    const uint32_t hm = (h >> 2) & 3;
    // HCSR bits 2 and 3 choose the word length: 0 is one byte, 1 is two bytes, 2 and 3 are both
    // taken as three.
    const uint32_t width = hm == 0 ? 1 : hm == 1 ? 2 : 3;
    ++m_frameBytes;
    dsp56k::Shi& shi = m_px->getShi();
    // The reply is fixed for the whole word here, so a DSP write to HTX between two bytes cannot
    // mix two replies. An empty transmit register (HTDE set) still sends its old content, marked
    // as not fresh.
    if (m_spiByteIndex == 0) {
        m_spiReply = shi.getHTX();
        m_spiReplyFresh = (h & kHtde) ? 0 : 1;
        if (m_diagLink.latchArmed) programIdReply();
    }
    m_spiWord = (m_spiWord << 8) | byte;
    ++m_spiByteIndex;
    // Most significant byte first: with three bytes and a reply of 123456 the shifts are 16, 8 and
    // 0, which sends 12, 34 and 56.
    const uint8_t reply = static_cast<uint8_t>(m_spiReply >> (8 * (width - m_spiByteIndex)));
    if (m_spiByteIndex >= width) {
        const uint32_t word = m_spiWord & ((1u << (8 * width)) - 1);
        // Must be read before the exchange. Afterwards a word that just took the last free place
        // would also show a full FIFO and be counted as an overrun.
        const uint32_t before = hcsr();
        shi.exchangeWord(word);
        if (before & kHrff) {
            ++m_rxOverruns;
            // Only the first overrun dumps the ring, and the first eight print a notice; the
            // counter goes on.
            if (m_rxOverruns == 1 && m_diag->ringSwitch) dumpExecRing();
            if (m_rxOverruns <= kOverrunNoticeCap)
                std::printf("[DSP56362] SHI RX overrun #%" PRIu64
                            ": word %06X discarded at MCU t=%.6f, DSP PC=%06X, HCSR=%06X\n",
                            m_rxOverruns, word, seconds(m_totalMcuCycles), m_dsp->getPC(), before);
        }
        // When the log is full only the trace loses the word; it has been exchanged and is still
        // counted below.
        if (m_frameLogCount < m_frameLogSent.size()) {
            m_frameLogSent[m_frameLogCount] = word;
            m_frameLogReplies[m_frameLogCount] = m_spiReply | (m_spiReplyFresh ? 0u : 1u << 31);
            ++m_frameLogCount;
        }
        ++m_wordsReceived;
        // Comes after the latch test above, so a request arms the latch for the next word and not
        // for itself.
        noteCompleteWord(word & 0xFFFFFF);
        m_spiByteIndex = 0;
        m_spiWord = 0;
    }
    return reply;
}

void Dsp56362Wrapper::setSlaveSelect(bool selected) {
    const uint8_t level = selected ? 1 : 0;
    // A repeated level must not go further, or it would throw away a partly received word.
    if (level == m_slaveSelect) return;
    if (m_diagLink.latchArmed && m_diag->d0Lat) programIdSlaveSelect(level != 0);
    if (!level && m_dsp) {
        if (g_releaseNotices < kReleaseNoticeCap) {
            ++g_releaseNotices;
            std::printf("[DSP56362] SS released: %" PRIu64 " bytes in this frame, %" PRIu64
                        " words received in total, HCSR=%06X PC=%06X\n",
                        m_frameBytes, m_wordsReceived, hcsr(), m_dsp->getPC());
        }
        // Has to run before the frame log and byte count are cleared below.
        if (m_diag->shiTrace) traceSpiFrame();
    }
    // Cleared on both edges: bytes of an unfinished word are dropped, and each frame starts at a
    // word boundary.
    m_frameLogCount = 0;
    m_spiByteIndex = 0;
    m_spiWord = 0;
    m_frameBytes = 0;
    m_slaveSelect = level;
}

void Dsp56362Wrapper::setReset(bool lineHigh) {
    if (!m_dsp) return;
    // The line is already at this level, so neither edge is handled twice.
    if (lineHigh == !m_resetHeld) return;
    sync();
    if (!lineHigh) {
        // Asserting the line only marks the DSP as held; registers and link state are set back
        // when it is released.
        m_resetHeld = 1;
        if (g_resetNotices < kResetNoticeCap) {
            ++g_resetNotices;
            std::printf("[DSP56362] RESET asserted (PORT_RESET low) at MCU t=%.6f, PC=%06X\n",
                        seconds(m_totalMcuCycles), m_dsp->getPC());
        }
        return;
    }
    ++m_resetReleases;
    m_resetHeld = 0;
    m_dsp->resetSoft();
    m_px->getDma().reset();
    dsp56k::SampleClock& clock = m_px->getSampleClock();
    // The cycles per sample have to be worked out again after PCTL changes; with PCTL already 0
    // both steps are skipped.
    if (clock.getPCTL() != 0) {
        clock.setPCTL(0);
        clock.updateCyclesPerSample();
    }
    enterBootMode();
    // A target equal to the present count leaves no cycles owed from before the reset; the
    // remainder and m_lazy are dropped for the same reason.
    m_dspCycleTarget = m_dsp->cycles;
    m_cycleRemainder = 0;
    m_lazy.exchange(0);
    // With the level noted as low, a first write of 0 after the reset is not taken for a falling
    // edge.
    m_pb0Level = 0;
    m_spiByteIndex = 0;
    m_spiWord = 0;
    m_frameBytes = 0;
    m_frameLogCount = 0;
    if (g_resetNotices < kResetNoticeCap) {
        ++g_resetNotices;
        std::printf("[DSP56362] RESET released (PORT_RESET high) at MCU t=%.6f: mode 5, PC=$FF0000 (#%" PRIu64 ")\n",
                    seconds(m_totalMcuCycles), m_resetReleases);
    }
}

// ---------------------------------------------------------------------------- IRQB and IRQD

void Dsp56362Wrapper::onEsaiFrameSync() {
    // Counted even when no interrupt follows, because sampleBoundary judges from this count
    // whether the ESAI clock is running.
    ++m_frameSyncs;
    if (irqbFromMcuOnly() || m_resetHeld) return;
    injectIrqb();
}

// Stands in for a missing frame sync. One boundary without a new sync is tolerated; from the
// second in a row m_frameSyncStale stays at 2 and each boundary injects an IRQB until a sync
// arrives. Before the first sync ever, each boundary injects one.
void Dsp56362Wrapper::sampleBoundary() {
    if (m_frameSyncs != m_frameSyncsAtLastSample) {
        m_frameSyncsAtLastSample = m_frameSyncs;
        m_frameSyncStale = 0;
    } else if (m_frameSyncStale < 2) {
        ++m_frameSyncStale;
    }
    if (irqbFromMcuOnly() || m_frameSyncs == 0 || m_frameSyncStale == 2) injectIrqb();
}

void Dsp56362Wrapper::injectIrqb() {
    const uint32_t iprc = m_px->getStorage(kIprcAddress);
    if (((iprc >> 3) & 3) == 0) return;  // IBL 0: IRQB disabled
    if (!(iprc & (1u << 5))) {           // IBT 0: level-triggered
        if (!m_levelIrqbReported) {
            m_levelIrqbReported = 1;
            std::printf("[DSP56362] IRQB enabled LEVEL-triggered (IPRC=%06X) - not modelled, no IRQB delivered\n",
                        iprc);
        }
        return;
    }
    // Must precede the queueing, or it would find the vector pending every time.
    if (m_diag->isrBusy) isrBusyEdge();
    // At most one IRQB waits: an edge that meets a pending one merges with it, yet is still
    // counted and timed below.
    if (!m_dsp->hasPendingInterrupt(kIrqbVector)) m_dsp->queueInterrupt(kIrqbVector);
    DspProcessDiag& p = m_diagProcess;
    // A small ring of injection times, which jobLength prints relative to the start of a long job.
    p.irqbTimes[p.irqbTimesIndex] = m_dsp->cycles;
    p.irqbTimesIndex = (p.irqbTimesIndex + 1) % p.irqbTimes.size();
    ++m_irqbEdges;
    if (m_diag->fsPhaseLog) irqbPhase();
}

void Dsp56362Wrapper::onHostPortWrite(uint32_t value) {
    const uint32_t hddr = m_px->getHdi08().getHDDR();
    const bool output = (hddr & 1) != 0;
    if (m_diag->isrBusy) jobLength(value);
    // IRQD is the falling edge of PB0, and it counts only while HDDR bit 0 makes the pin an
    // output.
    if (output && m_pb0Level && !(value & 1) && !irqdOff()) {
        ++m_irqdEdges;
        if (m_diag->irqdLogLines) irqdLine();
        if (m_diag->irqdTime) {
            const int64_t start = steadyNowNs();
            m_px->getDma().trigger(3);
            m_irqdDmaNanoseconds += static_cast<uint64_t>(steadyNowNs() - start);
        } else {
            m_px->getDma().trigger(3);
        }
    }
    // As an input the pin is noted as low, so turning it into an output with value 0 later gives
    // no false edge.
    m_pb0Level = (value & 1) && output ? 1 : 0;
}

// ---------------------------------------------------------------------------- priorities

dsp56k::DSP::InterruptPriority Dsp56362Wrapper::irqSourcePriority(uint32_t v, uint32_t iprc, uint32_t iprp) {
    return DspPriorityTable::sourcePriority(v, iprc, iprp);
}

dsp56k::DSP::InterruptPriority Dsp56362Wrapper::interruptPriority(uint32_t vector) {
    return m_priorities.lookup(vector);
}
