#pragma once

// What the peripheral units use of the DSP core, in one place: counters,
// interrupt queueing, P-memory writes, memory and peripheral-side access,
// disassembler names and the log sink.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "dsp56k/core/dsp.h"
#include "dsp56k/core/disassembler.h"
#include "dsp56k/core/instruction.h"
#include "dsp56k/core/logging.h"
#include "dsp56k/core/memory.h"
#include "dsp56k/core/semaphore.h"
#include "dsp56k/core/types.h"
#include "dsp56k/core/peripheral_interface.h"

namespace dsp56k {
// Internal readers (DMA) present themselves as a NOP to the peripheral sets.
constexpr Instruction DmaReaderInstruction = Nop;

constexpr uint32_t PeripheralsKind56362 = IPeripherals::Kind56362;

// SR bit 13: sixteen-bit compatibility (peripherals from $FF80 on).
constexpr uint32_t SrSixteenBitCompatibility = 1u << 13;

enum class PeriphSymbolArea { X, Y, P };

inline uint64_t& dspInstructions(DSP& dsp) { return dsp.getInstructionCounter(); }
inline uint64_t& dspCycles(DSP& dsp) { return dsp.getCycles(); }

inline void dspQueueInterrupt(DSP& dsp, uint32_t vector) { dsp.queueInterrupt(vector); }
inline uint32_t dspRegisterInterruptFunc(DSP& dsp, std::function<void()> job) {
    return dsp.registerInterruptFunc(std::move(job));
}

inline void dspWritePMemory(DSP& dsp, uint32_t address, uint32_t value) { dsp.writePMemory(address, value); }
inline Memory& dspMemory(DSP& dsp) { return dsp.getMemory(); }

inline IPeripherals* dspPeripherals(DSP& dsp, EMemArea area) { return dsp.getPeripherals(area == MemArea_Y ? 1 : 0); }

// SC is not a condition-code bit, so the stored SR is current.
inline bool dspSixteenBitCompatibility(DSP& dsp) { return (dsp.getRegs().sr & SrSixteenBitCompatibility) != 0; }

inline TWord memGet(const Memory& mem, EMemArea area, uint32_t address) { return mem.get(area, address); }
inline void memSet(Memory& mem, EMemArea area, uint32_t address, uint32_t value) { mem.set(area, address, value); }
inline uint64_t memWords(const Memory& mem, EMemArea area) { return mem.size(area); }
inline uint64_t memBridgedStart(const Memory& mem) { return mem.getBridgedMemoryAddress(); }
inline uint32_t* memBase(const Memory& mem, EMemArea area) { return mem.base(area); }

inline SymbolArea toSymbolArea(PeriphSymbolArea area) {
    return area == PeriphSymbolArea::X ? SymbolArea_X : area == PeriphSymbolArea::Y ? SymbolArea_Y : SymbolArea_P;
}
inline void addAreaSymbol(Disassembler& d, PeriphSymbolArea area, uint32_t address, const std::string& name) {
    d.addSymbol(toSymbolArea(area), address, name);
}
inline void addAreaBitSymbol(Disassembler& d, PeriphSymbolArea area, uint32_t address, uint32_t mask,
                             const std::string& name) {
    d.addBitSymbol(toSymbolArea(area), address, mask, name);
}
// One named field of a register, for the disassembler's bit names.
struct RegisterBitName {
    uint32_t mask;
    const char* name;
};
template <size_t N>
inline void addBitSymbols(Disassembler& d, PeriphSymbolArea area, uint32_t address, const RegisterBitName (&bits)[N]) {
    for (const RegisterBitName& b : bits) addAreaBitSymbol(d, area, address, b.mask, b.name);
}
inline void addRegisterSymbol(Disassembler& d, uint32_t address, const std::string& name) {
    addAreaSymbol(d, PeriphSymbolArea::X, address, name);
}
inline void addVectorSymbol(Disassembler& d, uint32_t vector, const std::string& name) {
    addAreaSymbol(d, PeriphSymbolArea::P, vector, name);
}

// Six-digit zero-filled hexadecimal for log lines; the stream stays in
// hexadecimal afterwards until std::dec.
inline LogHex hex6(uint64_t v) { return LogHex{v, 6}; }

inline void peripheralLog(const char* function, int line, const std::string& text) { logLine(function, line, text); }
}  // namespace dsp56k
