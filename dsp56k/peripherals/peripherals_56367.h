#pragma once

// The Y-side peripheral set of the DSP56367: plain register storage and one ESAI
// (the chip's second, index 2, without DMA) at Y:$FFFF80-$FFFF9C. It has no exec
// of its own: its port is clocked by whatever sample clock it is attached to.

#include <cstdint>

#include "dsp56k/peripherals/esai.h"
#include "dsp56k/peripherals/peripherals_storage.h"

namespace dsp56k {
class Peripherals56367 final : public PeripheralsStorage {
public:
    static constexpr uint32_t Offset = Esai::SecondPortOffset;

    Peripherals56367();

    void setDSP(DSP* dsp) override;
    uint32_t read(uint32_t address, Instruction inst) override;
    uint32_t* getRegisterPointer(uint32_t, Instruction) override { return nullptr; }
    void write(uint32_t address, uint32_t value) override;
    void reset() override;
    void setSymbols(Disassembler& disasm) override;
    void terminate() override;

    Esai& getEsai() { return esai; }

private:
    Esai esai;
};
}  // namespace dsp56k
