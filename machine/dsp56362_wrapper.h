// The machine's link to the DSP56362: SHI byte exchange in SPI slave mode, the DSP's reset
// and slave-select lines, and the lazy catch-up of the DSP to the MCU's time.
//
// This is the link without a DSP: `built` is false, every exchange answers 0xFF and the
// catch-up only keeps the sample phase. The DSP-side link replaces this file when the DSP
// is built into the machine.
//
// The calls the MCU's serial link makes (sync, spiTransfer, setSlaveSelect, setReset and
// the SHI control word behind the host request) are virtual, so that another link can
// stand in for this one behind the machine's owning pointer.
#pragma once

#include <cstdint>

class Dsp56362Wrapper {
public:
    Dsp56362Wrapper();
    virtual ~Dsp56362Wrapper() = default;
    Dsp56362Wrapper(const Dsp56362Wrapper&) = delete;
    Dsp56362Wrapper& operator=(const Dsp56362Wrapper&) = delete;

    // Hands the accumulated MCU cycles to the DSP and waits for queued DSP jobs.
    virtual void sync();
    // One SHI byte in SPI slave mode; 0xFF without a DSP, without slave select, or when the
    // SHI is not an enabled SPI slave.
    virtual uint8_t spiTransfer(uint8_t sent, bool slaveSelected);
    virtual void setSlaveSelect(bool selected);
    virtual void setReset(bool lineHigh);
    // The SHI control word HCSR as the DSP has it now.
    virtual uint32_t shiControlWord() const { return hcsr; }

    // HCSR bits the MCU side looks at.
    static constexpr uint32_t kHcsrHen = 1u << 0;
    static constexpr uint32_t kHcsrHrqeMask = 3u << 7;
    static constexpr uint32_t kHcsrHrqeNotFull = 1u << 7;  // request while the receive FIFO is not full
    static constexpr uint32_t kHcsrRff = 1u << 19;
    // Enabled SHI asking for data while its receive FIFO is not full (HEN, HRQE = 01).
    bool hostRequestMode() const {
        const uint32_t h = shiControlWord();
        return built && (h & kHcsrHen) && (h & kHcsrHrqeMask) == kHcsrHrqeNotFull;
    }
    bool receiveFifoFull() const { return (shiControlWord() & kHcsrRff) != 0; }
    void advance(uint32_t cycles, uint32_t clock);
    void submit(uint32_t cycles, uint32_t clock);

    bool built = false;          // a DSP exists
    uint32_t hcsr = 0;           // SHI control word: HEN bit 0, HRQE bits 8-7, RFF bit 19
    bool lazyAllowed = false;    // lazy catch-up permission
    uint32_t pendingCycles = 0;  // MCU cycles not yet handed to the DSP
    uint64_t samplePhase = 0;    // phase within the 48 kHz sample period, in MCU-clock units
    uint32_t clock = 0;          // MCU clock, written by the peripheral tick

protected:
    // For links that are not this one: no notice.
    struct Quiet {};
    explicit Dsp56362Wrapper(Quiet) {}

private:
    bool m_slaveSelected = false;
    bool m_resetHigh = false;
};
