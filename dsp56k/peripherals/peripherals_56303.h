#pragma once

// The X-side peripheral set of the DSP56303: register storage, DMA, the sample
// clock with the two ESSI ports, the HDI08 host port and the timers. The PLL,
// DMA, HDI08 and timer registers sit where the DSP56362 has them; ESSI1 takes
// $FFFFA1-$FFFFAC and ESSI0 $FFFFB1-$FFFFBC.

#include <cstdint>

#include "dsp56k/peripherals/dma.h"
#include "dsp56k/peripherals/essi.h"
#include "dsp56k/peripherals/hdi08.h"
#include "dsp56k/peripherals/peripherals_storage.h"
#include "dsp56k/peripherals/sample_clock.h"
#include "dsp56k/peripherals/timers.h"

namespace dsp56k {
class Peripherals56303 final : public PeripheralsStorage {
public:
    static constexpr uint32_t IdRegisterValue = 0x5303;
    static constexpr uint32_t TimerVectorBase = 0x24;
    static constexpr uint32_t Extal = 4000000;
    static constexpr uint32_t MaxExecDistance = 16384;

    // Also registers the set's exec hook with the DSP (X side 56303, Y side
    // none); call before the DSP is built.
    Peripherals56303();

    void setDSP(DSP* dsp) override;
    uint32_t read(uint32_t address, Instruction inst) override;
    uint32_t* getRegisterPointer(uint32_t address, Instruction inst) override;
    void write(uint32_t address, uint32_t value) override;
    void reset() override;
    void setSymbols(Disassembler& disasm) override;
    void terminate() override;

    uint32_t exec();

    SampleClock& getSampleClock() { return clock; }
    Essi& getEssi(uint32_t index) { return index ? essi1 : essi0; }
    HDI08& getHdi08() { return hdi08; }
    Dma& getDma() { return dma; }
    TimerUnit& getTimers() { return timers; }

private:
    Dma dma;
    SampleClock clock;
    Essi essi0;
    Essi essi1;
    HDI08 hdi08;
    TimerUnit timers;
};
}  // namespace dsp56k
