/*
 * Wires the units of the 56303 set together and offers a register access to them in turn until one
 * claims it. Timers, both ESSI ports, DMA and host port are asked first; what they leave goes to
 * the clock's PCTL or to the base class's plain words. The serial and host ports share one DMA
 * object, and both ESSIs hang on one sample clock, so exec() has no separate call for them. It
 * returns how many instructions may pass before the next run.
 */
#include "dsp56k/peripherals/peripherals_56303.h"

#include <algorithm>

#include "dsp56k/peripherals/core_access.h"
#include "dsp56k/peripherals/core_symbols.h"

namespace dsp56k {
Peripherals56303::Peripherals56303()
    : PeripheralsStorage(Kind56303),
      dma(*this),
      clock(*this),
      essi0(*this, 0, &dma),
      essi1(*this, 1, &dma),
      hdi08(*this, &dma),
      timers(*this, TimerVectorBase) {
    DSP::registerExecPeripherals(Kind56303, KindNop, &DSP::execPeripheralsX<Peripherals56303>);

    clock.setExtal(Extal);
    // The ID lives in a plain word, so read() needs no case for it and finds it through
    // getStorage().
    store(M_IDR, IdRegisterValue);
    essi0.setSampleClock(&clock);
    essi1.setSampleClock(&clock);
    clock.attach(&essi0);
    clock.attach(&essi1);
}

void Peripherals56303::setDSP(DSP* d) {
    IPeripherals::setDSP(d);
    clock.useInstructionCounter();
    timers.setDSP(d);
}

uint32_t Peripherals56303::read(uint32_t address, Instruction inst) {
    if (TimerUnit::isRegister(address)) return timers.read(address);
    if (essi0.isRegister(address)) return essi0.read(address);
    if (essi1.isRegister(address)) return essi1.read(address);
    if (Dma::isRegister(address)) return dma.readRegister(address);
    if (uint32_t value; hdi08.readRegister(address, inst, value)) return value;
    if (address == M_PCTL) return clock.getPCTL();
    return getStorage(address);
}

uint32_t* Peripherals56303::getRegisterPointer(uint32_t address, Instruction) {
    if (address == essi0.getBase() + Essi::OffSSISR) return essi0.getStatusPointer();
    if (address == essi1.getBase() + Essi::OffSSISR) return essi1.getStatusPointer();
    return nullptr;
}

void Peripherals56303::write(uint32_t address, uint32_t value) {
    if (TimerUnit::isRegister(address)) return timers.write(address, value);
    if (essi0.isRegister(address)) return essi0.write(address, value);
    if (essi1.isRegister(address)) return essi1.write(address, value);
    if (Dma::isRegister(address) && dma.writeRegister(address, value)) return;
    // HBAR ($FFFFC5) is declined here and stored at index $45; read() is declined for it as well
    // and returns that same word.
    if (hdi08.writeRegister(address, value)) return;
    if (address == M_PCTL) return clock.setPCTL(value);
    store(address, value);
}

uint32_t Peripherals56303::exec() {
    uint32_t next = clock.exec();
    next = std::min(next, hdi08.exec());
    next = std::min(next, timers.exec());
    next = std::min(next, dma.exec());
    // The earliest unit wins: with the host port off (16384) and a clock that asks for 300, the
    // result is at most 300.
    return std::min(next, MaxExecDistance);
}

void Peripherals56303::reset() { hdi08.reset(); }

void Peripherals56303::setSymbols(Disassembler& disasm) {
    essi0.setSymbols(disasm);
    essi1.setSymbols(disasm);
    hdi08.setSymbols(disasm);
    timers.setSymbols(disasm);
    addCoreInterruptSymbols(disasm);
    addCoreRegisterSymbols(disasm);
}

void Peripherals56303::terminate() {
    hdi08.terminate();
    essi0.terminate();
    essi1.terminate();
}
}  // namespace dsp56k
