#include "machine/dsp56362_wrapper.h"

#include <cstdio>

Dsp56362Wrapper::Dsp56362Wrapper() { std::printf("[DSP56362] no DSP built - the SHI link answers 0xFF\n"); }

void Dsp56362Wrapper::sync() {
    m_catchUp.flush([this](uint32_t cycles, uint32_t clock) { submit(cycles, clock); });
}

uint8_t Dsp56362Wrapper::spiTransfer(uint8_t, bool slaveSelected) {
    if (slaveSelected != m_slaveSelected) setSlaveSelect(slaveSelected);
    return 0xFF;  // no DSP: nothing drives the SHI's output
}

void Dsp56362Wrapper::setSlaveSelect(bool selected) { m_slaveSelected = selected; }

void Dsp56362Wrapper::setReset(bool lineHigh) {
    if (!m_built || lineHigh == m_resetHigh) return;
    m_resetHigh = lineHigh;
}

mcu::DspHostRequest Dsp56362Wrapper::hostRequest() const {
    const uint32_t h = shiControlWord();
    return {m_built && (h & kHcsrHen) && (h & kHcsrHrqeMask) == kHcsrHrqeNotFull, (h & kHcsrRff) != 0};
}

void Dsp56362Wrapper::advance(uint32_t cycles, uint32_t clock) {
    m_catchUp.advance(cycles, clock, [this](uint32_t c, uint32_t clk) { submit(c, clk); });
}

void Dsp56362Wrapper::submit(uint32_t cycles, uint32_t clock) { m_catchUp.passed(cycles, clock); }
