// A DSP56362 on its own, wired as the board wires it, for our test images: memory of
// 16M words a space (committed only where touched), the 56362 peripheral set, the
// interpreter, EXTAL 3.072 MHz with the sample clock at 48 kHz on the cycle counter, the
// 768-byte boot ROM image at P:$FF0000, the reset release into operating mode 5, and the
// SHI driven byte by byte as the MCU's SPI master drives it (the reply word latched at the
// first byte of a word, most significant byte first). Transmitted ESAI frames are kept
// with the DSP cycle at which they left.
//
// With `boardPriorities` the DSP takes its interrupt levels from IPR-C and IPR-P as the
// board's link has it (a source whose field is 0 is disabled); without it every
// peripheral interrupt has level 2 and is masked only by I1:I0 = 3.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dsp56k/core/dsp.h"
#include "dsp56k/core/memory.h"
#include "dsp56k/core/memory_validator.h"
#include "dsp56k/core/zero_page_array.h"
#include "dsp56k/interpreter/handler_table.h"
#include "dsp56k/peripherals/peripherals.h"
#include "dsp56k/peripherals/peripherals_56362.h"

namespace vq4k_test {

class DspBench {
public:
    static constexpr uint32_t kWords = 0x1000000;
    static constexpr uint32_t kBootRomAddress = 0xFF0000;
    static constexpr uint32_t kExtalHz = 3072000;

    struct Frame {
        uint64_t cycle;  // DSP cycle counter when the frame left
        int32_t left, right;
    };

    explicit DspBench(bool boardPriorities = true) {
        dsp56k::installInterpreter(dsp);
        dsp56k::SampleClock& clock = px.getSampleClock();
        clock.setExtal(kExtalHz);
        clock.setSampleRate(48000);
        clock.useCycleCounter();
        px.getEsai().txFrameSink = [this](uint64_t& counter, const dsp56k::Audio::TxFrame& f) {
            ++counter;
            if (f.count >= 2) frames.push_back({dsp.cycles, signExtend(f.entries[0][0]), signExtend(f.entries[1][0])});
        };
        if (boardPriorities) dsp.setInterruptPriority([this](uint32_t vector) { return boardPriority(vector); });
    }

    // The 768-byte image, word i from bytes 4i (bits 7-0) to 4i + 2, into P:$FF0000 + i.
    bool loadBootRom(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (image.size() != 768) return false;
        for (uint32_t i = 0; i < 192; ++i)
            memory.set(dsp56k::MemArea_P, kBootRomAddress + i,
                       image[4 * i] | (image[4 * i + 1] << 8) | (image[4 * i + 2] << 16));
        return true;
    }

    // The reset line's release: a reset that keeps the counters, the PLL off, operating
    // mode 5 and the boot ROM's first word.
    void releaseReset() {
        dsp.resetSoft();
        px.getSampleClock().setPCTL(0);
        dsp.getRegs().omr = (dsp.getRegs().omr & ~0xAu) | 5u;
        dsp.setPC(kBootRomAddress);
        byteIndex = 0;
        wordIn = 0;
    }

    void runUntilCycle(uint64_t cycle) {
        if (dsp.cycles < cycle) dsp.execUntil(cycle);
    }
    void runCycles(uint64_t n) { runUntilCycle(dsp.cycles + n); }

    // The core clock as the PLL sets it (EXTAL alone while the PLL is off).
    uint64_t coreClockHz() const {
        const uint32_t pctl = peripherals().getSampleClock().getPCTL();
        if (!(pctl & (1u << 18))) return kExtalHz;
        const uint64_t mf = (pctl & 0xFFF) + 1, df = (pctl >> 12) & 7, pd = ((pctl >> 20) & 0xF) + 1;
        return uint64_t{kExtalHz} * mf / ((uint64_t{1} << df) * pd);
    }

    uint32_t hcsr() const { return peripherals().getShi().getHCSR(); }
    bool shiIsSpiSlave() const { return (hcsr() & 3) == 1; }
    // The SHI's host request: enabled, request while the FIFO has room, and room.
    bool hostRequest() const {
        const uint32_t h = hcsr();
        return (h & 1) && ((h >> 7) & 3) == 1 && !(h & dsp56k::Shi::HCSR_HRFF);
    }

    // A slave-select edge restarts the word assembly; a partial word is dropped.
    void select(bool selected) {
        if (selected != slaveSelected) {
            slaveSelected = selected;
            byteIndex = 0;
            wordIn = 0;
        }
    }

    // One byte clocked by the master: 0xFF unless the SHI is an enabled SPI slave and
    // selected. A complete word goes to the SHI.
    uint8_t spiByte(uint8_t mosi) {
        if (!slaveSelected || !shiIsSpiSlave()) return 0xFF;
        dsp56k::Shi& shi = px.getShi();
        const uint32_t hm = (hcsr() >> 2) & 3;
        const uint32_t width = hm == 0 ? 1 : hm == 1 ? 2 : 3;
        if (byteIndex == 0) reply = shi.getHTX();
        wordIn = (wordIn << 8) | mosi;
        ++byteIndex;
        const uint8_t miso = static_cast<uint8_t>(reply >> (8 * (width - byteIndex)));
        if (byteIndex == width) {
            if (hcsr() & dsp56k::Shi::HCSR_HRFF) ++overruns;
            shi.exchangeWord(wordIn & ((1u << (8 * width)) - 1));
            ++wordsSent;
            byteIndex = 0;
            wordIn = 0;
        }
        return miso;
    }

    // A whole 24-bit word in its own slave-select frame; the reply word.
    uint32_t spiWord(uint32_t word) {
        select(true);
        uint32_t r = spiByte(static_cast<uint8_t>(word >> 16));
        r = (r << 8) | spiByte(static_cast<uint8_t>(word >> 8));
        r = (r << 8) | spiByte(static_cast<uint8_t>(word));
        select(false);
        return r;
    }

    // The board's interrupt levels: IPR-C for IRQA-IRQD and DMA, IPR-P for the ESAI, SHI,
    // HDI08, DAX and timers (level = field - 1; 0 disables the source); the fixed
    // exceptions below $10 at level 3.
    dsp56k::DSP::InterruptPriority boardPriority(uint32_t vector) {
        if (vector < 0x10) return {3, static_cast<int32_t>(vector / 2)};
        const uint32_t iprc = dsp.getIPRC(), iprp = dsp.getIPRP();
        auto field = [](uint32_t reg, unsigned bit) { return static_cast<int32_t>((reg >> bit) & 3) - 1; };
        if (vector <= 0x16) return {field(iprc, vector == 0x10 ? 0 : vector == 0x12 ? 3 : vector == 0x14 ? 6 : 9), 0};
        if (vector >= 0x18 && vector <= 0x22) return {field(iprc, 12 + (vector - 0x18)), 4};
        if (vector >= 0x30 && vector <= 0x3E) return {field(iprp, 0), 10};
        if (vector >= 0x40 && vector <= 0x4C) return {field(iprp, 2), 20};
        if (vector >= 0x54 && vector <= 0x5E) return {field(iprp, 8), 30};
        if (vector >= 0x60) return {field(iprp, 4), 25};
        return {-1, 255};
    }

    static int32_t signExtend(uint32_t w) { return static_cast<int32_t>(w << 8) >> 8; }

    dsp56k::DefaultMemoryValidator validator;
    dsp56k::ZeroPageArray<uint32_t> store{3 * size_t{kWords}};
    dsp56k::Memory memory{validator, kWords, store.data()};
    dsp56k::Peripherals56362 px;
    dsp56k::PeripheralsNop py;
    dsp56k::DSP dsp{memory, &px, &py};
    std::vector<Frame> frames;
    uint64_t wordsSent = 0;
    uint64_t overruns = 0;  // words that arrived with the receive FIFO full

private:
    // The set's getters are not const; reading them changes nothing.
    dsp56k::Peripherals56362& peripherals() const { return const_cast<dsp56k::Peripherals56362&>(px); }

    bool slaveSelected = false;
    uint32_t byteIndex = 0;
    uint32_t wordIn = 0;
    uint32_t reply = 0;
};

}  // namespace vq4k_test
