// The DSP link's periodic report, on every 256th run of the DSP: the boot ROM left and
// entered, changes of the PLL and ESAI control registers, once a second the interrupt
// counts (VQ4K_INTCOUNT), the saturation warning and the status line on the error stream,
// and the count of ESAI transmit frames.
#include <cinttypes>
#include <cstdio>

#include "dsp56k/peripherals/peripherals_56362.h"
#include "machine/dsp56362_wrapper.h"
#include "machine/steady_time.h"

namespace {

constexpr uint32_t kBootRomEnd = 0xFF00BF;
constexpr uint32_t kBootRomLines = 16;
constexpr uint32_t kRegisterChangeLines = 40;
constexpr uint32_t kTxFrameLines = 12;
constexpr uint64_t kTxFrameStep = 48000;
constexpr uint32_t kSrSaturation = 1u << 20;
constexpr uint64_t kStatusEverySecondFor = 60;  // checks
constexpr uint64_t kStatusEvery = 30;           // checks after that

// Both ends belong to the ROM.
bool inBootRom(uint32_t pc) { return pc >= DspLinkDiag::kBootRomStart && pc <= kBootRomEnd; }

}  // namespace

void Dsp56362Wrapper::periodicWork(uint32_t mcuClock) {
    reportBootRomTransitions();
    reportRegisterChanges();
    // The next report is due one second of MCU time after this check, not after the last due time.
    // Reports are therefore at least a second apart, and a late one is not made up for.
    if (m_totalMcuCycles >= m_diagLink.nextStatusAt) {
        m_diagLink.nextStatusAt = m_totalMcuCycles + mcuClock;
        onceASecond();
    }
    DspLinkDiag& d = m_diagLink;
    const uint64_t frames = m_framesProduced.load(std::memory_order_relaxed);
    // The first frames seen are reported at once, then each further step of at least 48000 frames,
    // up to twelve lines.
    if (frames != 0 && (!d.framesReported || frames - d.lastReportedFrames >= kTxFrameStep)) {
        if (m_diagProcess.txFrameLines < kTxFrameLines) {
            ++m_diagProcess.txFrameLines;
            std::printf("[DSP56362] ESAI TX frame #%" PRIu64 " at MCU t=%.4f s\n", frames,
                        mcuSeconds(m_totalMcuCycles));
        }
        // Moved on even when the line budget is spent, so the next step is measured from here.
        d.framesReported = true;
        d.lastReportedFrames = frames;
    }
}

void Dsp56362Wrapper::reportBootRomTransitions() {
    if (!m_dsp) return;
    DspLinkDiag& d = m_diagLink;
    const uint32_t pc = m_dsp->getPC();
    const uint32_t omr = m_dsp->getRegs().omr;
    // Compares the PC with the one at the previous check, so a visit to the ROM that begins and
    // ends between two checks leaves no line.
    if (!inBootRom(pc) && inBootRom(d.bootRomPc)) {
        if (m_diagProcess.leftBootRomLines < kBootRomLines) {
            ++m_diagProcess.leftBootRomLines;
            std::printf("[DSP56362] left the boot ROM for PC=%06X (OMR=%06X) after %" PRIu64 " words\n", pc, omr,
                        m_wordsReceived);
        }
    } else if (inBootRom(pc) && !inBootRom(d.bootRomPc)) {
        // Entries go on being counted after the sixteenth, though they are no longer printed.
        ++d.bootRomEntries;
        if (d.bootRomEntries <= kBootRomLines)
            std::printf("[DSP56362] entered the boot ROM (#%u) from PC=%06X, OMR=%06X, words received so far %" PRIu64
                        "\n",
                        d.bootRomEntries, d.bootRomPc, omr, m_wordsReceived);
    }
    d.bootRomPc = pc;
}

void Dsp56362Wrapper::reportRegisterChanges() {
    const dsp56k::Esai& esai = m_px->getEsai();
    struct Watched {
        const char* name;
        // A reference to the member in m_diagLink: the assignment at the end of the loop updates
        // that member even though the table is const.
        uint32_t& shadow;
        uint32_t value;
    };
    DspLinkDiag& d = m_diagLink;
    const Watched regs[] = {{"PCTL", d.pctl, m_px->getSampleClock().getPCTL()},
                            {"TCR", d.tcr, esai.getTCR()},
                            {"TCCR", d.tccr, esai.getTCCR()},
                            {"RCR", d.rcr, esai.getRCR()},
                            {"RCCR", d.rccr, esai.getRCCR()}};
    for (const Watched& w : regs) {
        // Only the value at the time of the check is compared, so a register changed and set back
        // in between goes unnoticed.
        if (w.value == w.shadow) continue;
        if (m_diagProcess.registerChangeLines < kRegisterChangeLines) {
            ++m_diagProcess.registerChangeLines;
            std::printf("[DSP56362] %s %06X -> %06X at MCU t=%.4f s, DSP PC=%06X, instr=%" PRIu64 " cycles=%" PRIu64
                        ", ESAI clock: %u cycles/sample, speed %" PRIu64 " Hz\n",
                        w.name, w.shadow, w.value, mcuSeconds(m_totalMcuCycles), m_dsp->getPC(), m_dsp->instructions,
                        m_dsp->cycles, m_px->getSampleClock().getCyclesPerSample(), coreClockHz());
        }
        // Outside the budget test, so the shadow stays current once the forty lines are used up.
        w.shadow = w.value;
    }
}

void Dsp56362Wrapper::onceASecond() {
    DspLinkDiag& d = m_diagLink;
    const double t = mcuSeconds(m_totalMcuCycles);
    const int64_t now = steadyNowNs();
    // Wall time starts at the first of these checks, while t is MCU time; the two figures in the
    // status line have different zero points.
    if (d.statusSeconds == 0) d.wallStartNs = now;
    ++d.statusSeconds;

    if (m_diag->intCount) {
        std::printf("[INTCOUNT] t=%.2f", t);
        for (uint32_t v = 0; v < 256; ++v) {
            const uint64_t c = m_dsp->vectorCounts[v];
            // The DSP keeps running totals, and this prints the increase since the last report: a
            // total of 1500 after 500 shows as 1000. Vectors without new interrupts are left out,
            // so a quiet second prints only its time.
            if (c == m_diagProcess.intCounts[v]) continue;
            std::printf(" $%02X:%" PRIu64, v, c - m_diagProcess.intCounts[v]);
            m_diagProcess.intCounts[v] = c;
        }
        std::printf("\n");
    }

    // The flag makes this a single warning, given at the first check that finds the bit set; a
    // shorter use of saturation between checks is not seen.
    if (!m_diagProcess.saturationWarned && (m_dsp->getRegs().sr & kSrSaturation)) {
        m_diagProcess.saturationWarned = true;
        std::printf("[DSP56362] WARNING: SR.SM (arithmetic saturation) is set at PC=%06X - the JIT does not model it\n",
                    m_dsp->getPC());
    }

    // Compared before the stored count is replaced, or no change would ever show.
    const bool overrunsChanged = m_rxOverruns != d.overrunsAtLastSecond;
    d.overrunsAtLastSecond = m_rxOverruns;
    // The first 60 checks each print a line, after that every 30th (90, 120 and so on). A new
    // receive overrun brings a line at once, whatever the count.
    if (d.statusSeconds <= kStatusEverySecondFor || overrunsChanged || d.statusSeconds % kStatusEvery == 0) {
        const RecompilerStats js = recompilerStats();
        std::fprintf(stderr,
                     "[DSP56362] t=%.2f s: PC=%06X SR=%06X core=%" PRIu64 " Hz instr=%" PRIu64 " cycles=%" PRIu64
                     " TX frames=%" PRIu64 " IRQB edges=%" PRIu64 " IRQD(PB0) edges=%" PRIu64
                     " (%.3f s in DMA) exec()=%" PRIu64 " SHI words in=%" PRIu64 " (RX overruns %" PRIu64
                     ") wall=%.2f s sync calls %" PRIu64 " runs %" PRIu64 " fs runs %" PRIu64
                     " JIT chains=%u blocks=%" PRIu64 " codeMB=%.2f recreates=%" PRIu64 "\n",
                     t, m_dsp->getPC(), m_dsp->getSR(), coreClockHz(), m_dsp->instructions, m_dsp->cycles,
                     m_framesProduced.load(std::memory_order_relaxed), m_irqbEdges, m_irqdEdges,
                     static_cast<double>(m_irqdDmaNanoseconds) * 1e-9, m_execCalls, m_wordsReceived, m_rxOverruns,
                     static_cast<double>(now - d.wallStartNs) * 1e-9, static_cast<uint64_t>(m_syncCalls),
                     static_cast<uint64_t>(m_pendingFlushes), static_cast<uint64_t>(m_lazyCatchUps), js.chains,
                     js.blocks, static_cast<double>(js.codeBytes) / (1024.0 * 1024.0), js.recreates);
    }
}

RecompilerStats Dsp56362Wrapper::recompilerStats() const {
    // An interpreted DSP has no recompiler, and calling an empty std::function would throw. Either
    // case returns zeros, which the status line prints as they are.
    if (!m_recompiler || !m_options.recompilerStats) return {};
    return m_options.recompilerStats(*m_recompiler);
}
