#pragma once

// The X-side peripheral set of the DSP56362: the registers at X:$FFFF80-$FFFFFF,
// the units behind them, the dispatch of every register access, the units' timing
// in one exec and their names for the disassembler.

#include <cstdint>

#include "dsp56k/peripherals/dax.h"
#include "dsp56k/peripherals/dma.h"
#include "dsp56k/peripherals/esai.h"
#include "dsp56k/peripherals/gpio_port_c.h"
#include "dsp56k/peripherals/hdi08.h"
#include "dsp56k/peripherals/peripherals_storage.h"
#include "dsp56k/peripherals/sample_clock.h"
#include "dsp56k/peripherals/shi.h"
#include "dsp56k/peripherals/timers.h"

namespace dsp56k {
class Peripherals56367;

class Peripherals56362 final : public PeripheralsStorage {
public:
    static constexpr uint32_t IdRegisterValue = 0x362;
    static constexpr uint32_t M_AAR3 = 0xfffff6;
    static constexpr uint32_t M_AAR0 = 0xfffff9;
    static constexpr uint32_t TimerVectorBase = 0x54;
    static constexpr uint32_t MaxExecDistance = 16384;

    // Also registers the set's exec hook with the DSP (X side 56362, Y side
    // none or a 56367 set); call before the DSP is built.
    Peripherals56362();

    void setDSP(DSP* dsp) override;
    uint32_t read(uint32_t address, Instruction inst) override;
    uint32_t* getRegisterPointer(uint32_t address, Instruction inst) override;
    void write(uint32_t address, uint32_t value) override;
    void reset() override;
    void setSymbols(Disassembler& disasm) override;
    void terminate() override;

    // Runs every unit that is due; the distance to the next event in instructions.
    uint32_t exec();

    SampleClock& getSampleClock() { return clock; }
    Esai& getEsai() { return esai; }
    HDI08& getHdi08() { return hdi08; }
    Shi& getShi() { return shi; }
    Dma& getDma() { return dma; }
    DaxTransmitter& getDax() { return dax; }
    TimerUnit& getTimers() { return timers; }
    EsaiPortC& getPortC() { return portC; }

    // A DSP56367 set on the Y side whose ESAI raises DMA requests 21 and 22 here.
    void setPaired56367(Peripherals56367* p);
    Peripherals56367* getPaired56367() const { return paired56367; }

private:
    // The set's own registers and plain storage: what no unit claims.
    uint32_t readSetRegister(uint32_t address) const;
    void writeSetRegister(uint32_t address, uint32_t value);

    Dma dma;
    SampleClock clock;
    Esai esai;
    HDI08 hdi08;
    Shi shi;
    DaxTransmitter dax;
    TimerUnit timers;
    EsaiPortC portC;
    uint32_t idRegister = IdRegisterValue;
    Peripherals56367* paired56367 = nullptr;
};
}  // namespace dsp56k
