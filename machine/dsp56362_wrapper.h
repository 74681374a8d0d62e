// The machine's link to the DSP56362: SHI byte exchange in SPI slave mode, the DSP's reset
// and slave-select lines, the host request, and the lazy catch-up of the DSP to the MCU's
// time, behind the MCU side's DspLink interface.
//
// This is the link without a DSP: it is not built, every exchange answers 0xFF and the
// catch-up only keeps the sample phase. The DSP-side link replaces this body when the DSP
// is built into the machine.
#pragma once

#include <cstdint>

#include "core/board/dsp_catch_up.h"
#include "core/board/dsp_link.h"

class Dsp56362Wrapper : public mcu::DspLink {
public:
    Dsp56362Wrapper();
    Dsp56362Wrapper(const Dsp56362Wrapper&) = delete;
    Dsp56362Wrapper& operator=(const Dsp56362Wrapper&) = delete;

    // Hands the accumulated MCU cycles to the DSP and waits for queued DSP jobs.
    void sync() override;
    // One SHI byte in SPI slave mode; 0xFF without a DSP, without slave select, or when the
    // SHI is not an enabled SPI slave.
    uint8_t spiTransfer(uint8_t sent, bool slaveSelected) override;
    void setSlaveSelect(bool selected) override;
    void setReset(bool lineHigh) override;
    mcu::DspHostRequest hostRequest() const override;
    void advance(uint32_t cycles, uint32_t clock) override;
    mcu::DspCatchUpLimit catchUp() const override { return m_catchUp.limit(); }

    // Runs the DSP for that many MCU cycles at that MCU clock.
    void submit(uint32_t cycles, uint32_t clock);

    bool built() const { return m_built; }
    // The SHI control word HCSR as the DSP has it now: HEN bit 0, HRQE bits 8-7, RFF bit 19.
    uint32_t shiControlWord() const { return m_hcsr; }
    // Lazy catch-up permission: granted once the DSP's PLL runs, withdrawn at each release
    // from reset.
    void allowLazyCatchUp(bool allowed) { m_catchUp.allowLazy(allowed); }
    uint32_t pendingCycles() const { return m_catchUp.pendingCycles(); }
    uint64_t samplePhase() const { return m_catchUp.samplePhase(); }

    static constexpr uint32_t kHcsrHen = 1u << 0;
    static constexpr uint32_t kHcsrHrqeMask = 3u << 7;
    static constexpr uint32_t kHcsrHrqeNotFull = 1u << 7;  // request while the receive FIFO is not full
    static constexpr uint32_t kHcsrRff = 1u << 19;

private:
    bool m_built = false;  // a DSP exists
    uint32_t m_hcsr = 0;
    mcu::DspCatchUp m_catchUp;
    bool m_slaveSelected = false;
    bool m_resetHigh = false;
};
