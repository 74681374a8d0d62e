#pragma once

// The Y-side peripheral set of the DSP56367: plain register storage and one ESAI
// (the chip's second, index 2, without DMA) at Y:$FFFF80-$FFFF9C. It has no exec
// of its own: its port is clocked by whatever sample clock it is attached to.

#include <array>
#include <cstdint>

#include "dsp56k/peripherals/esai.h"
#include "dsp56k/peripherals/peripherals.h"

namespace dsp56k
{
	class Peripherals56367 final : public IPeripherals
	{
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
		uint32_t getStorage(uint32_t address) const { return registers[address & 0x7f]; }

	private:
		std::array<uint32_t, 128> registers{};
		Esai esai;
	};
}
