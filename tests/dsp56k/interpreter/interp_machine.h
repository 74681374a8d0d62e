#pragma once

// A DSP with plain memory and empty peripheral sets, run by the interpreter, for the
// interpreter tests: loads a56 output or words given inline and runs a program up to its STOP.

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "dsp56k/core/dsp.h"
#include "dsp56k/core/memory.h"
#include "dsp56k/core/memory_validator.h"
#include "dsp56k/interpreter/handler_table.h"
#include "dsp56k/peripherals/peripherals.h"

namespace dsp56k::test
{
	constexpr TWord g_opStop = 0x000087;

	class InterpMachine
	{
	public:
		static constexpr uint32_t Words = 0x10000;

		InterpMachine() { installInterpreter(dsp); }

		// a56 output: lines "P 0100 56F400" (also X and Y); false when the file is missing.
		bool loadLod(const std::string& path)
		{
			std::ifstream in(path);
			if (!in)
				return false;
			std::string line;
			while (std::getline(in, line))
			{
				std::istringstream ls(line);
				std::string area, address, word;
				if (!(ls >> area >> address >> word) || (area != "P" && area != "X" && area != "Y"))
					continue;
				const TWord a = static_cast<TWord>(std::stoul(address, nullptr, 16));
				const TWord w = static_cast<TWord>(std::stoul(word, nullptr, 16));
				if (area == "P")
					dsp.writePMemory(a, w);
				else if (area == "X")
					memory.set(MemArea_X, a, w);
				else if (area == "Y")
					memory.set(MemArea_Y, a, w);
			}
			return true;
		}

		static std::string fixture(const std::string& name)
		{
			return std::string(VQ4K_FIXTURE_DIR) + "/dsp/" + name + ".lod";
		}

		void loadP(TWord address, std::initializer_list<TWord> words)
		{
			for (TWord w : words)
				dsp.writePMemory(address++, w);
		}

		// Steps from 'entry' until PC rests on a STOP (not executed) or 'limit' steps ran.
		uint64_t run(TWord entry, uint64_t limit = 1000000)
		{
			dsp.setPC(entry);
			return runOn(limit);
		}
		uint64_t runOn(uint64_t limit = 1000000)
		{
			uint64_t steps = 0;
			while (steps < limit && memory.get(MemArea_P, dsp.getPC()) != g_opStop)
			{
				dsp.interpretOne();
				++steps;
			}
			return steps;
		}

		// One instruction at 'address' (default $100), then PC rests after it.
		void step(TWord address = 0x100)
		{
			dsp.setPC(address);
			dsp.interpretOne();
		}

		TWord x(TWord a) const { return memory.get(MemArea_X, a); }
		TWord y(TWord a) const { return memory.get(MemArea_Y, a); }
		int64_t a56() const { return fromShifted(dsp.regs.a); }
		int64_t b56() const { return fromShifted(dsp.regs.b); }
		uint32_t ccr() { return dsp.getSR() & 0xFF; }

		DefaultMemoryValidator validator;
		Memory memory{ validator, Words };
		PeripheralsNop peripheralsX;
		PeripheralsNop peripheralsY;
		DSP dsp{ memory, &peripheralsX, &peripheralsY };
	};
}
