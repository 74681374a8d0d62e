#include "dsp56k/peripherals/peripherals_56367.h"

#include "dsp56k/peripherals/core_access.h"

namespace dsp56k
{
	Peripherals56367::Peripherals56367() : IPeripherals(Kind56367), esai(*this, 2, nullptr)
	{
	}

	void Peripherals56367::setDSP(DSP* d)
	{
		IPeripherals::setDSP(d);
		esai.setDSP(d);
	}

	uint32_t Peripherals56367::read(uint32_t address, Instruction)
	{
		const uint32_t a = address + Offset;	// the first ESAI's address of the register
		if (a >= Esai::M_RX0 && a < Esai::M_RX0 + 4)
			return esai.readRX(a - Esai::M_RX0);
		switch (a)
		{
		case Esai::M_SAISR: return esai.getStatus();
		case Esai::M_TCR: return esai.getTCR();
		case Esai::M_TCCR: return esai.getTCCR();
		case Esai::M_RCR: return esai.getRCR();
		case Esai::M_RCCR: return esai.getRCCR();
		case Esai::M_TSMA: return esai.getTSMA();
		case Esai::M_TSMB: return esai.getTSMB();
		case Esai::M_RSMA: return esai.getRSMA();
		case Esai::M_RSMB: return esai.getRSMB();
		default: return registers[address & 0x7f];
		}
	}

	void Peripherals56367::write(uint32_t address, uint32_t value)
	{
		const uint32_t a = address + Offset;
		if (a >= Esai::M_TX0 && a <= Esai::M_TX5)
			return esai.writeTX(a - Esai::M_TX0, value);
		switch (a)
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
		default: registers[address & 0x7f] = value & 0xffffff; return;
		}
	}

	void Peripherals56367::reset()
	{
		esai.reset();
	}

	void Peripherals56367::setSymbols(Disassembler& disasm)
	{
		esai.setSymbols(disasm, 2);
	}

	void Peripherals56367::terminate()
	{
		esai.terminate();
	}
}
