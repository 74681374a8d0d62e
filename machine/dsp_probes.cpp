// Probes of the DSP link's diagnostics at given MCU times: memory dumps (VQ4K_DSPDUMP), the
// census of non-zero memory (VQ4K_DSPMEMCENSUS) and the histogram of the PC at the end of
// each run (VQ4K_DSPPCHIST).
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>
#include <vector>

#include "dsp56k/core/memory.h"
#include "dsp56k/peripherals/peripherals_56362.h"
#include "machine/dsp56362_wrapper.h"

namespace {

// Span of one census row, in words.
constexpr uint32_t kBlockWords = 0x10000;
// X addresses from here up are read through the peripheral set instead of memory.
constexpr uint32_t kPeripheralStart = 0xFFFF80;
constexpr size_t kPcHistLines = 40;

}  // namespace

// An area letter other than Y or P is read as X.
uint32_t Dsp56362Wrapper::diagRead(char area, uint32_t address) {
    if (area == 'Y') return m_memory->get(dsp56k::MemArea_Y, address);
    if (area == 'P') return m_memory->get(dsp56k::MemArea_P, address);
    if (address >= kPeripheralStart) return m_px->read(address, dsp56k::Instruction{});
    return m_memory->get(dsp56k::MemArea_X, address);
}

// runUntil() calls this after adding the new MCU cycles but before running the DSP, so a probe
// sees memory as the previous run left it.
void Dsp56362Wrapper::callProbes() {
    const double t = mcuSeconds(m_totalMcuCycles);
    DspProcessDiag& p = m_diagProcess;
    const std::vector<DspDiagSwitches::Dump>& dumps = m_diag->dumps;
    // Sizes the flags on the first call, with no dump done yet.
    if (p.dumpDone.size() != dumps.size()) p.dumpDone.assign(dumps.size(), false);
    for (size_t i = 0; i < dumps.size(); ++i) {
        const DspDiagSwitches::Dump& d = dumps[i];
        // Each dump is printed once, by the first call that reaches its time.
        if (p.dumpDone[i] || t < d.time) continue;
        p.dumpDone[i] = true;
        // The inner loop advances done, so 10 words give a row of 8 and a row of 2, and a count of
        // 0 prints nothing.
        for (uint32_t done = 0; done < d.count;) {
            const uint32_t at = (d.address + done) & 0xFFFFFF;
            std::printf("[DSPDUMP] t=%.3f %c:%06X", d.time, d.area, at);
            for (uint32_t k = 0; k < 8 && done < d.count; ++k, ++done)
                std::printf(" %06X", diagRead(d.area, (d.address + done) & 0xFFFFFF));
            std::printf("\n");
        }
    }
    if (m_diag->memCensus && !p.censusDone && t >= m_diag->memCensusAt) {
        p.censusDone = true;
        memoryCensus();
    }
}

void Dsp56362Wrapper::memoryCensus() {
    struct Area {
        dsp56k::EMemArea area;
        const char* name;
    };
    for (const Area a : {Area{dsp56k::MemArea_X, "X"}, Area{dsp56k::MemArea_Y, "Y"}, Area{dsp56k::MemArea_P, "P"}}) {
        const uint32_t size = m_memory->size(a.area);
        // X and Y stop below the peripheral addresses; P is scanned to its full size.
        const uint32_t end = a.area == dsp56k::MemArea_P ? size : std::min(size, kPeripheralStart);
        for (uint32_t block = 0; block < end; block += kBlockWords) {
            uint32_t count = 0, first = 0, firstValue = 0;
            const uint32_t blockEnd = std::min(end, block + kBlockWords);
            for (uint32_t address = block; address < blockEnd; ++address) {
                const uint32_t v = m_memory->get(a.area, address);
                if (v == 0) continue;
                // True only for the block's first non-zero word, whose address and value are kept.
                if (count++ == 0) {
                    first = address;
                    firstValue = v;
                }
            }
            // A block of zeros prints no row. The end address shown is that of the full block,
            // even where the scan stopped earlier at the end of memory.
            if (count)
                std::printf("[DSPMEM] %s:%06X-%06X  %6u non-zero  first %s:%06X=%06X\n", a.name, block,
                            block + kBlockWords - 1, count, a.name, first, firstValue);
        }
    }
    std::printf("[DSPMEM] AAR0=%06X AAR1=%06X AAR2=%06X AAR3=%06X DCR=%06X BCR=%06X\n", diagRead('X', 0xFFFFF9),
                diagRead('X', 0xFFFFF8), diagRead('X', 0xFFFFF7), diagRead('X', 0xFFFFF6), diagRead('X', 0xFFFFFA),
                diagRead('X', 0xFFFFFB));
}

// Runs once per runUntil() call after the DSP has run, so the shares weigh calls and not cycles.
// The first call at or after pcHistTo prints the report, and later calls return at once.
void Dsp56362Wrapper::samplePc() {
    DspProcessDiag& p = m_diagProcess;
    if (p.pcHistReported) return;
    const double t = mcuSeconds(m_totalMcuCycles);
    if (t >= m_diag->pcHistFrom && t < m_diag->pcHistTo) {
        ++p.pcHistogram[m_dsp->getPC()];
        ++p.pcHistSamples;
        return;
    }
    if (t < m_diag->pcHistTo) return;
    p.pcHistReported = true;
    std::vector<std::pair<uint32_t, uint64_t>> rows(p.pcHistogram.begin(), p.pcHistogram.end());
    // Most frequent PC first; equal counts keep the order of the histogram.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::printf("[DSP-PCHIST] %.2f-%.2f s, %" PRIu64 " samples:\n", m_diag->pcHistFrom, m_diag->pcHistTo,
                p.pcHistSamples);
    // The divisor counts all samples, so the printed rows can add up to less than 100%. With no
    // samples it is 1 to avoid dividing by zero.
    const double total = p.pcHistSamples ? static_cast<double>(p.pcHistSamples) : 1.0;
    for (size_t i = 0; i < rows.size() && i < kPcHistLines; ++i)
        std::printf("[DSP-PCHIST] P:%06X %6.2f%%\n", rows[i].first,
                    100.0 * static_cast<double>(rows[i].second) / total);
}
