// The machine's link to the DSP56362: SHI byte exchange in SPI slave mode, the DSP's reset
// and slave-select lines, and the lazy catch-up of the DSP to the MCU's time.
//
// This is the link without a DSP: `built` is false, every exchange answers 0xFF and the
// catch-up only keeps the sample phase. The DSP-side link replaces this file when the DSP
// is built into the machine.
#pragma once

#include <cstdint>

class Dsp56362Wrapper {
public:
    Dsp56362Wrapper();

    // Hands the accumulated MCU cycles to the DSP and waits for queued DSP jobs.
    void sync();
    // One SHI byte in SPI slave mode; 0xFF without a DSP, without slave select, or when the
    // SHI is not an enabled SPI slave.
    uint8_t spiTransfer(uint8_t sent, bool slaveSelected);
    void setSlaveSelect(bool selected);
    void setReset(bool lineHigh);
    void advance(uint32_t cycles, uint32_t clock);
    void submit(uint32_t cycles, uint32_t clock);

    bool built = false;           // a DSP exists
    uint32_t hcsr = 0;            // SHI control word: HEN bit 0, HRQE bits 8-7, RFF bit 19
    bool lazyAllowed = false;     // lazy catch-up permission
    uint32_t pendingCycles = 0;   // MCU cycles not yet handed to the DSP
    uint64_t samplePhase = 0;     // phase within the 48 kHz sample period, in MCU-clock units
    uint32_t clock = 0;           // MCU clock, written by the peripheral tick

private:
    bool m_slaveSelected = false;
    bool m_resetHigh = false;
};
