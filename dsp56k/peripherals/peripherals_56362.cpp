#include "dsp56k/peripherals/peripherals_56362.h"

#include <algorithm>

#include "dsp56k/peripherals/core_access.h"
#include "dsp56k/peripherals/core_symbols.h"
#include "dsp56k/peripherals/peripherals_56367.h"

namespace dsp56k
{
	namespace
	{
		constexpr uint32_t Mask24 = 0xffffff;
	}

	Peripherals56362::Peripherals56362()
		: IPeripherals(Kind56362), dma(*this), clock(*this), esai(*this, 1, &dma), hdi08(*this, &dma), shi(*this), dax(*this),
		  timers(*this, TimerVectorBase)
	{
		DSP::registerExecPeripherals(Kind56362, KindNop, &DSP::execPeripheralsX<Peripherals56362>);
		DSP::registerExecPeripherals(Kind56362, Kind56367, &DSP::execPeripheralsX<Peripherals56362>);

		shi.reset();
		esai.setSampleClock(&clock);
		dma.setRequestLines(esai.getStatusPointer(), hdi08.getHSRPointer(), nullptr);
		clock.attach(&esai);
	}

	void Peripherals56362::setDSP(DSP* d)
	{
		IPeripherals::setDSP(d);
		clock.useInstructionCounter();
		esai.setDSP(d);
		timers.setCounter(d ? &dspInstructions(*d) : nullptr);
	}

	void Peripherals56362::setPaired56367(Peripherals56367* p)
	{
		paired56367 = p;
		dma.setRequestLines(esai.getStatusPointer(), hdi08.getHSRPointer(), p ? p->getEsai().getStatusPointer() : nullptr);
	}

	uint32_t Peripherals56362::read(uint32_t address, Instruction inst)
	{
		if (TimerUnit::isRegister(address))
			return timers.read(address);
		if (address >= Shi::M_HCKR && address <= Shi::M_HRX)
			return shi.read(address);
		if (address >= Esai::M_RX0 && address < Esai::M_RX0 + 4)
			return esai.readRX(address - Esai::M_RX0);
		if (DaxTransmitter::isRegister(address))
			return dax.read(address);
		if (Dma::isRegister(address))
			return dma.readRegister(address);

		switch (address)
		{
		case Esai::M_SAISR: return esai.getStatus();
		// SAICR writes go to the ESAI; reads give back what was written.
		case Esai::M_SAICR: return esai.getSAICR();
		case Esai::M_TCR: return esai.getTCR();
		case Esai::M_TCCR: return esai.getTCCR();
		case Esai::M_RCR: return esai.getRCR();
		case Esai::M_RCCR: return esai.getRCCR();
		case Esai::M_TSMA: return esai.getTSMA();
		case Esai::M_TSMB: return esai.getTSMB();
		case Esai::M_RSMA: return esai.getRSMA();
		case Esai::M_RSMB: return esai.getRSMB();
		case Esai::M_PDRC: return portC.readData();
		case Esai::M_PRRC: return portC.getPRRC();
		case Esai::M_PCRC: return portC.getPCRC();
		case HDI08::M_HCR: return hdi08.getHCR();
		case HDI08::M_HSR: return hdi08.readStatusRegister();
		case HDI08::M_HPCR: return hdi08.getHPCR();
		case HDI08::M_HORX: return hdi08.readRX(inst);
		case HDI08::M_HDDR: return hdi08.getHDDR();
		case HDI08::M_HDR: return hdi08.getHDR();
		case M_IDR: return idRegister;
		case M_PCTL: return clock.getPCTL();
		default: return registers[address & 0x7f];
		}
	}

	uint32_t* Peripherals56362::getRegisterPointer(uint32_t address, Instruction)
	{
		if (TimerUnit::isRegister(address))
			return timers.getRegisterPointer(address);
		switch (address)
		{
		case Esai::M_SAISR: return esai.getStatusPointer();
		case Esai::M_PRRC: return portC.getPRRCPointer();
		case Esai::M_PCRC: return portC.getPCRCPointer();
		default: break;
		}
		// the 24 channel registers and DSTR; null for the offset registers
		if (Dma::isRegister(address))
			return dma.getRegisterPointer(address);
		return nullptr;
	}

	void Peripherals56362::write(uint32_t address, uint32_t value)
	{
		if (TimerUnit::isRegister(address))
			return timers.write(address, value);
		if (address >= Shi::M_HCKR && address <= Shi::M_HRX)
			return shi.write(address, value);	// HRX is read-only there
		if (address >= Esai::M_TX0 && address <= Esai::M_TX5)
			return esai.writeTX(address - Esai::M_TX0, value);
		if (DaxTransmitter::isRegister(address))
			return dax.write(address, value);
		if (Dma::isRegister(address) && dma.writeRegister(address, value))
			return;

		switch (address)
		{
		case Esai::M_SAISR: return esai.setStatus(value);
		case Esai::M_SAICR: return esai.writeControlRegister(value);
		case Esai::M_TCR: return esai.writeTransmitControlRegister(value);
		case Esai::M_TCCR: return esai.writeTransmitClockControlRegister(value);
		case Esai::M_RCR: return esai.writeReceiveControlRegister(value);
		case Esai::M_RCCR: return esai.writeReceiveClockControlRegister(value);
		case Esai::M_TSMA: return esai.setTSMA(value);
		case Esai::M_TSMB: return esai.setTSMB(value);
		case Esai::M_RSMA: return esai.setRSMA(value);
		case Esai::M_RSMB: return esai.setRSMB(value);
		case Esai::M_PDRC: return portC.writeData(value);
		case Esai::M_PRRC: return portC.setDirection(value);
		case Esai::M_PCRC: return portC.setControl(value);
		case HDI08::M_HCR: return hdi08.writeControlRegister(value);
		case HDI08::M_HSR:
			hdi08.writeStatusRegister(value);
			scheduleExec(0);
			return;
		case HDI08::M_HPCR: return hdi08.writePortControlRegister(value);
		case HDI08::M_HOTX: return hdi08.writeTX(value);
		case HDI08::M_HDDR: return hdi08.writeHDDR(value);
		case HDI08::M_HDR: return hdi08.writeHDR(value);
		case M_PCTL: return clock.setPCTL(value);
		default:
			// plain storage, including DSTR and IDR writes, HORX writes and the
			// unclaimed words
			registers[address & 0x7f] = value & Mask24;
			return;
		}
	}

	uint32_t Peripherals56362::exec()
	{
		dax.updateClock(clock.getCoreClock(), clock.getExtal());

		uint32_t next = clock.exec();
		next = std::min(next, dax.exec());
		next = std::min(next, hdi08.exec());
		next = std::min(next, timers.exec());
		next = std::min(next, dma.exec());
		return std::min(next, MaxExecDistance);
	}

	void Peripherals56362::reset()
	{
		esai.reset();
		hdi08.reset();
		shi.reset();
		dax.reset();
	}

	void Peripherals56362::setSymbols(Disassembler& disasm)
	{
		shi.setSymbols(disasm);
		dax.setSymbols(disasm);
		addCoreInterruptSymbols(disasm);
		esai.setSymbols(disasm, 1);
		hdi08.setSymbols(disasm);
		timers.setSymbols(disasm);
		addCoreRegisterSymbols(disasm);
	}

	void Peripherals56362::terminate()
	{
		hdi08.terminate();
		esai.terminate();
	}
}
