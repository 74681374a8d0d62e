// The DSP bench (dsp_bench.h) behind the machine's DSP-link seam, so that the MCU's own
// firmware talks to a real DSP before the machine's link exists: SPI bytes and the slave
// select go to the bench's SHI, the reset line holds and releases the DSP, the host
// request and the receive gate read the SHI's control word, and the DSP is brought up to
// the MCU's time (at the core clock its PLL gives) on every sync and on catchUp. Time the
// MCU spends while the reset line is low is not owed afterwards.
#pragma once

#include <cstdint>

#include "machine/dsp56362_wrapper.h"
#include "tests/support/dsp_bench.h"

namespace vq4k_test {

class DspBenchLink : public Dsp56362Wrapper {
public:
    static constexpr uint64_t kMcuHz = 10000000;

    DspBenchLink(const uint64_t* mcuCycles, bool boardPriorities = true)
        : Dsp56362Wrapper(Quiet{}), bench(boardPriorities), mcu(mcuCycles) {
        built = true;
        lazyAllowed = true;
        mcuDone = *mcu;
    }

    // Runs the DSP up to the MCU's cycle counter.
    void catchUp() {
        const uint64_t now = *mcu;
        if (now <= mcuDone) return;
        const uint64_t delta = now - mcuDone;
        mcuDone = now;
        if (held) return;
        const uint64_t x = bench.coreClockHz() * delta + remainder;
        dspTarget += x / kMcuHz;
        remainder = x % kMcuHz;
        bench.runUntilCycle(dspTarget);
    }

    void sync() override {
        Dsp56362Wrapper::sync();
        catchUp();
    }
    uint8_t spiTransfer(uint8_t sent, bool slaveSelected) override {
        ++bytes;
        bench.select(slaveSelected);
        return bench.spiByte(sent);
    }
    void setSlaveSelect(bool selected) override { bench.select(selected); }
    void setReset(bool lineHigh) override {
        catchUp();
        if (lineHigh == !held) return;
        held = !lineHigh;
        if (lineHigh) {
            bench.releaseReset();
            dspTarget = bench.dsp.cycles;
            remainder = 0;
            ++releases;
        }
    }
    uint32_t shiControlWord() const override { return bench.hcsr(); }

    DspBench bench;
    uint64_t bytes = 0;
    uint64_t releases = 0;

private:
    const uint64_t* mcu;
    uint64_t mcuDone = 0;
    uint64_t dspTarget = 0;
    uint64_t remainder = 0;
    bool held = true;
};

}  // namespace vq4k_test
