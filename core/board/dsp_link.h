// The MCU's view of the DSP56362 at the end of its serial channel 0 and port lines.
//
// The board wires SCI0 (clocked-synchronous, MCU as master) to the DSP's serial host
// interface in SPI mode, port F bit 1 to the SHI slave select, port 3 bit 5 to the DSP's
// reset line, and the DSP's host request back to port 4 bit 7. The peripherals reach the DSP
// only through this interface; the machine supplies an implementation over the DSP and its
// SHI, the tests a scripted one.
//
// The DSP runs behind the MCU and catches up lazily: the peripheral tick hands it each
// batch of MCU cycles with advance(), and asks catchUp() how long a batch may be before the
// DSP must run. Before every byte exchange, port 4 read and line change the MCU calls sync()
// first, so that the DSP is at the MCU's time when it sees the exchange.
#pragma once

#include <cstdint>

namespace mcu {

// The host-request state of the DSP's SHI as the MCU samples it.
struct DspHostRequest {
    // A DSP exists, its SHI is enabled and it requests data while its receive FIFO is not
    // full (the only request mode the firmware uses).
    bool requestMode = false;
    bool receiveFifoFull = false;
};

// How long the peripheral batching may run before the DSP has to be brought up to time.
struct DspCatchUpLimit {
    bool lazy = false;       // false: the DSP must see every batch at once
    uint64_t mcuCycles = 0;  // with lazy: cycles until the DSP's next sample boundary
};

class DspLink {
public:
    virtual ~DspLink() = default;

    // Brings the DSP up to the MCU's time (hands it every held-back cycle and waits for any
    // queued DSP work).
    virtual void sync() = 0;
    // One byte each way over the SHI in SPI slave mode; 0xFF when nothing drives the line.
    virtual uint8_t spiTransfer(uint8_t sent, bool slaveSelected) = 0;
    virtual void setSlaveSelect(bool selected) = 0;
    // The DSP's reset line: low holds the DSP in reset, a rising edge releases it.
    virtual void setReset(bool lineHigh) = 0;
    virtual DspHostRequest hostRequest() const = 0;

    // The MCU cycles of one peripheral batch, at the MCU clock given.
    virtual void advance(uint32_t mcuCycles, uint32_t mcuClockHz) = 0;
    virtual DspCatchUpLimit catchUp() const = 0;
};

}  // namespace mcu
