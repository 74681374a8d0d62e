#include "dsp56k/peripherals/peripherals_56362.h"

#include <algorithm>

#include "dsp56k/peripherals/core_access.h"
#include "dsp56k/peripherals/core_symbols.h"
#include "dsp56k/peripherals/peripherals_56367.h"

namespace dsp56k {
Peripherals56362::Peripherals56362()
    : PeripheralsStorage(Kind56362),
      dma(*this),
      clock(*this),
      esai(*this, 1, &dma),
      hdi08(*this, &dma),
      shi(*this),
      dax(*this),
      timers(*this, TimerVectorBase) {
    DSP::registerExecPeripherals(Kind56362, KindNop, &DSP::execPeripheralsX<Peripherals56362>);
    DSP::registerExecPeripherals(Kind56362, Kind56367, &DSP::execPeripheralsX<Peripherals56362>);

    shi.reset();
    esai.setSampleClock(&clock);
    dma.setRequestLines(esai.getStatusPointer(), hdi08.getHSRPointer(), nullptr);
    clock.attach(&esai);
}

void Peripherals56362::setDSP(DSP* d) {
    IPeripherals::setDSP(d);
    clock.useInstructionCounter();
    esai.setDSP(d);
    timers.setDSP(d);
}

void Peripherals56362::setPaired56367(Peripherals56367* p) {
    paired56367 = p;
    dma.setRequestLines(esai.getStatusPointer(), hdi08.getHSRPointer(), p ? p->getEsai().getStatusPointer() : nullptr);
}

uint32_t Peripherals56362::read(uint32_t address, Instruction inst) {
    if (TimerUnit::isRegister(address)) return timers.read(address);
    if (Shi::isRegister(address)) return shi.read(address);
    if (uint32_t value; esai.readRegister(address, value)) return value;
    if (DaxTransmitter::isRegister(address)) return dax.read(address);
    if (Dma::isRegister(address)) return dma.readRegister(address);
    if (uint32_t value; hdi08.readRegister(address, inst, value)) return value;

    switch (address) {
        // SAICR writes go to the ESAI; reads give back what was written.
        case Esai::M_SAICR: return esai.getSAICR();
        case Esai::M_PDRC: return portC.readData();
        case Esai::M_PRRC: return portC.getPRRC();
        case Esai::M_PCRC: return portC.getPCRC();
        case M_IDR: return idRegister;
        case M_PCTL: return clock.getPCTL();
        default: return getStorage(address);
    }
}

uint32_t* Peripherals56362::getRegisterPointer(uint32_t address, Instruction) {
    if (TimerUnit::isRegister(address)) return timers.getRegisterPointer(address);
    switch (address) {
        case Esai::M_SAISR: return esai.getStatusPointer();
        case Esai::M_PRRC: return portC.getPRRCPointer();
        case Esai::M_PCRC: return portC.getPCRCPointer();
        default: break;
    }
    // the 24 channel registers and DSTR; null for the offset registers
    if (Dma::isRegister(address)) return dma.getRegisterPointer(address);
    return nullptr;
}

void Peripherals56362::write(uint32_t address, uint32_t value) {
    if (TimerUnit::isRegister(address)) return timers.write(address, value);
    if (Shi::isRegister(address)) return shi.write(address, value);  // HRX is read-only there
    if (esai.writeRegister(address, value)) return;
    if (DaxTransmitter::isRegister(address)) return dax.write(address, value);
    if (Dma::isRegister(address) && dma.writeRegister(address, value)) return;
    if (hdi08.writeRegister(address, value)) return;

    switch (address) {
        case Esai::M_PDRC: return portC.writeData(value);
        case Esai::M_PRRC: return portC.setDirection(value);
        case Esai::M_PCRC: return portC.setControl(value);
        case M_PCTL: return clock.setPCTL(value);
        default:
            // plain storage, including DSTR and IDR writes, HORX writes and the
            // unclaimed words
            store(address, value);
            return;
    }
}

uint32_t Peripherals56362::exec() {
    dax.updateClock(clock.getCoreClock(), clock.getExtal());

    uint32_t next = clock.exec();
    next = std::min(next, dax.exec());
    next = std::min(next, hdi08.exec());
    next = std::min(next, timers.exec());
    next = std::min(next, dma.exec());
    return std::min(next, MaxExecDistance);
}

void Peripherals56362::reset() {
    esai.reset();
    hdi08.reset();
    shi.reset();
    dax.reset();
}

void Peripherals56362::setSymbols(Disassembler& disasm) {
    shi.setSymbols(disasm);
    dax.setSymbols(disasm);
    addCoreInterruptSymbols(disasm);
    esai.setSymbols(disasm, 1);
    hdi08.setSymbols(disasm);
    timers.setSymbols(disasm);
    addCoreRegisterSymbols(disasm);
}

void Peripherals56362::terminate() {
    hdi08.terminate();
    esai.terminate();
}
}  // namespace dsp56k
