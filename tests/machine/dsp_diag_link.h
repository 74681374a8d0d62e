// The DSP link for tests of its diagnostics, run in child processes (diag_child.h): built
// from a boot ROM of its own, printing straight to standard output, end report included;
// and the small DSP programs these cases run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dsp56k/peripherals/peripherals_56362.h"
#include "dsp56k/peripherals/shi.h"
#include "machine/dsp56362_wrapper.h"
#include "tests/machine/diag_child.h"
#include "tests/support/dsp_link_fixture.h"
#include "tests/support/temp_dir.h"

namespace vq4k_test {

constexpr uint32_t kMcuClock = Dsp56362Wrapper::kMcuClockHz;
// SPI slave, 24-bit words, FIFO, host request while the FIFO has room: as the boot ROM sets it.
constexpr uint32_t kSpi24 = dsp56k::Shi::HCSR_HEN | (2u << 2) | dsp56k::Shi::HCSR_HFIFO | (1u << 7);

// Programs (assembled with a56; the source beside each).
struct Program {
    uint32_t address;
    std::vector<uint32_t> words;
};
// org p:$100
//         move #$01,x0        240100
// loop    move y:$10,a        5EF000 000010
//         add  x0,a           200040
//         move a1,y:$10       5C7000 000010
//         nop                 000000
//         jmp  loop           0AF080 000101
inline Program yCounter() {
    return {0x100, {0x240100, 0x5EF000, 0x000010, 0x200040, 0x5C7000, 0x000010, 0x000000, 0x0AF080, 0x000101}};
}
// The same counting X:$10.
inline Program xCounter() {
    return {0x100, {0x240100, 0x56F000, 0x000010, 0x200040, 0x547000, 0x000010, 0x000000, 0x0AF080, 0x000101}};
}
// The Y counter at org p:$3A7, its loop from P:$3A8 (the DMA path of the load profile).
inline Program dmaPathCounter() {
    return {0x3A7, {0x240100, 0x5EF000, 0x000010, 0x200040, 0x5C7000, 0x000010, 0x000000, 0x0AF080, 0x0003A8}};
}
// org p:$200
//         andi #$fc,mr        00FCB8   (interrupts of every level taken)
// spin    jmp  spin           0AF080 000201
inline Program unmaskedSpin() { return {0x200, {0x00FCB8, 0x0AF080, 0x000201}}; }
// At P:$100: jmp $100.
inline Program spinAt100() { return {0x100, {kJmp, 0x100}}; }

class DiagLink {
public:
    // A boot ROM that jumps to `entry` (FF0000: spins in the boot ROM).
    explicit DiagLink(uint32_t entry = 0xFF0000) {
        writeBytes(dir.file("boot-362.bin"), bootRomBytes({kJmp, entry}));
        Dsp56362Wrapper::Options options;
        options.bootRomFolder = dir.path();
        // The diagnostics are checked step by step: one instruction a step on the interpreter
        // (the recompiler's step is a block).
        options.engine = DspEngine::Interpreter;
        link = std::make_unique<Dsp56362Wrapper>(std::move(options));
        built = link->build(Dsp56362Wrapper::kExtalHz, Dsp56362Wrapper::kSampleRate);
    }
    ~DiagLink() { end(); }

    // Destroys the link (its end report goes to standard output).
    void end() {
        link.reset();
        std::fflush(stdout);
    }

    void load(const Program& p) const {
        for (size_t i = 0; i < p.words.size(); ++i)
            link->memory()->set(dsp56k::MemArea_P, p.address + static_cast<uint32_t>(i), p.words[i]);
    }
    void release() const { link->setReset(true); }
    // Runs MCU time up to `seconds` (of the link's total) in batches of `batch` MCU cycles.
    void runTo(double seconds, uint32_t batch = 100) const {
        const uint64_t target = static_cast<uint64_t>(seconds * kMcuClock + 0.5);
        while (link->counters().totalMcuCycles < target) link->submit(batch, kMcuClock);
    }
    void runFor(double seconds, uint32_t batch = 100) const {
        runTo(static_cast<double>(link->counters().totalMcuCycles) / kMcuClock + seconds, batch);
    }
    // `calls` runs of `batch` cycles.
    void calls(uint32_t calls, uint32_t batch = 100) const {
        for (uint32_t i = 0; i < calls; ++i) link->submit(batch, kMcuClock);
    }

    dsp56k::DSP& dsp() const { return *link->dsp(); }
    dsp56k::Peripherals56362& px() const { return *link->peripherals(); }
    dsp56k::Memory& memory() const { return *link->memory(); }

    // One slave-select frame of 24-bit words; the words answered.
    std::vector<uint32_t> frame(const std::vector<uint32_t>& words) const {
        std::vector<uint32_t> replies;
        for (uint32_t w : words) {
            uint32_t r = 0;
            for (int shift = 16; shift >= 0; shift -= 8)
                r = r << 8 | link->spiTransfer(static_cast<uint8_t>(w >> shift), true);
            replies.push_back(r);
        }
        link->setSlaveSelect(false);
        return replies;
    }

    TempDir dir;
    std::unique_ptr<Dsp56362Wrapper> link;
    bool built = false;
};

}  // namespace vq4k_test
