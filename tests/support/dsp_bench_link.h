// The DSP bench (dsp_bench.h) behind the machine's DSP-link seam, so that the MCU's own
// firmware talks to a real DSP before the machine's link exists: SPI bytes and the slave
// select go to the bench's SHI, the reset line holds and releases the DSP, the host
// request and the receive gate read the SHI's control word, and the DSP is brought up to
// the MCU's time (at the core clock its PLL gives) on every sync and on catchUp. Time the
// MCU spends while the reset line is low is not owed afterwards.
#pragma once

#include <cstdint>

#include "core/board/dsp_catch_up.h"
#include "core/board/dsp_link.h"
#include "tests/support/dsp_bench.h"

namespace vq4k_test {

class DspBenchLink : public mcu::DspLink {
public:
    static constexpr uint64_t kMcuHz = 10000000;

    DspBenchLink(const uint64_t* mcuCycles, bool boardPriorities = true) : bench(boardPriorities), mcu(mcuCycles) {
        catchUp_.allowLazy(true);
        mcuDone = *mcu;
    }

    // Runs the DSP up to the MCU's cycle counter.
    void runToMcuTime() {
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
        catchUp_.flush([this](uint32_t c, uint32_t clk) { catchUp_.passed(c, clk); });
        runToMcuTime();
    }
    uint8_t spiTransfer(uint8_t sent, bool slaveSelected) override {
        ++bytes;
        bench.select(slaveSelected);
        return bench.spiByte(sent);
    }
    void setSlaveSelect(bool selected) override { bench.select(selected); }
    void setReset(bool lineHigh) override {
        runToMcuTime();
        if (lineHigh == !held) return;
        held = !lineHigh;
        if (lineHigh) {
            bench.releaseReset();
            dspTarget = bench.dsp.cycles;
            remainder = 0;
            ++releases;
        }
    }
    mcu::DspHostRequest hostRequest() const override {
        const uint32_t h = bench.hcsr();
        return {(h & 1u) && (h & (3u << 7)) == (1u << 7), (h & (1u << 19)) != 0};
    }
    void advance(uint32_t cycles, uint32_t clock) override {
        catchUp_.advance(cycles, clock, [this](uint32_t c, uint32_t clk) { catchUp_.passed(c, clk); });
    }
    mcu::DspCatchUpLimit catchUp() const override { return catchUp_.limit(); }

    DspBench bench;
    uint64_t bytes = 0;
    uint64_t releases = 0;

private:
    mcu::DspCatchUp catchUp_;
    const uint64_t* mcu;
    uint64_t mcuDone = 0;
    uint64_t dspTarget = 0;
    uint64_t remainder = 0;
    bool held = true;
};

}  // namespace vq4k_test
