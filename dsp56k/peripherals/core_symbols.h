#pragma once

// Names the peripheral sets register for the core's own parts: its interrupt
// vectors, and the DMA, bus-control, PLL, priority and address-attribute registers.

namespace dsp56k {
class Disassembler;

void addCoreInterruptSymbols(Disassembler& disasm);
void addCoreRegisterSymbols(Disassembler& disasm);
}  // namespace dsp56k
