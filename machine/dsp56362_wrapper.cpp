#include "machine/dsp56362_wrapper.h"

#include <cstdio>

namespace {
constexpr uint64_t kSampleRate = 48000;
}

Dsp56362Wrapper::Dsp56362Wrapper() { std::printf("[DSP56362] no DSP built - the SHI link answers 0xFF\n"); }

void Dsp56362Wrapper::sync() {
    if (pendingCycles != 0 && clock != 0) submit(pendingCycles, clock);
    pendingCycles = 0;
}

uint8_t Dsp56362Wrapper::spiTransfer(uint8_t, bool slaveSelected) {
    if (slaveSelected != m_slaveSelected) setSlaveSelect(slaveSelected);
    return 0xFF;  // no DSP: nothing drives the SHI's output
}

void Dsp56362Wrapper::setSlaveSelect(bool selected) { m_slaveSelected = selected; }

void Dsp56362Wrapper::setReset(bool lineHigh) {
    if (!built || lineHigh == m_resetHigh) return;
    m_resetHigh = lineHigh;
}

void Dsp56362Wrapper::advance(uint32_t cycles, uint32_t clk) {
    if (lazyAllowed && (uint64_t{pendingCycles} + cycles) * kSampleRate + samplePhase < clk) {
        pendingCycles += cycles;
        return;
    }
    if (pendingCycles != 0) {
        const uint32_t p = pendingCycles;
        pendingCycles = 0;
        submit(p, clk);
    }
    submit(cycles, clk);
}

void Dsp56362Wrapper::submit(uint32_t cycles, uint32_t clk) {
    if (clk == 0) return;
    samplePhase = (samplePhase + uint64_t{cycles} * kSampleRate) % clk;
}
