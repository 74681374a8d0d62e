#include "dsp56k/peripherals/peripherals_56367.h"

#include "dsp56k/peripherals/core_access.h"

namespace dsp56k {
Peripherals56367::Peripherals56367() : PeripheralsStorage(Kind56367), esai(*this, 2, nullptr) {}

void Peripherals56367::setDSP(DSP* d) {
    IPeripherals::setDSP(d);
    esai.setDSP(d);
}

uint32_t Peripherals56367::read(uint32_t address, Instruction) {
    const uint32_t a = address + Offset;  // the first ESAI's address of the register
    if (uint32_t value; esai.readRegister(a, value)) return value;
    return getStorage(address);  // SAICR too: its writes go to the ESAI only
}

void Peripherals56367::write(uint32_t address, uint32_t value) {
    if (!esai.writeRegister(address + Offset, value)) store(address, value);
}

void Peripherals56367::reset() { esai.reset(); }

void Peripherals56367::setSymbols(Disassembler& disasm) { esai.setSymbols(disasm, 2); }

void Peripherals56367::terminate() { esai.terminate(); }
}  // namespace dsp56k
