/*
 * Gives a disassembler the names of the core's interrupt vectors and registers, so that listings
 * can show names for addresses. Vectors go to the P area, registers and their bit masks to the X
 * area. The two functions are independent and keep no state of their own.
 */
#include "dsp56k/peripherals/core_symbols.h"

#include <string>

#include "dsp56k/peripherals/core_access.h"

namespace dsp56k {
void addCoreInterruptSymbols(Disassembler& disasm) {
    struct Vector {
        uint32_t address;
        const char* name;
    };
    // Vectors lie two words apart. The gap from 0x28 to 0x4a is left to the units that own those
    // vectors; DaxTransmitter::setSymbols, for one, names 0x28, 0x2a and 0x2e.
    static constexpr Vector vectors[] = {
        {0x00, "reset"},      {0x02, "stackerror"}, {0x04, "illegal"},    {0x06, "debug"},      {0x08, "trap"},
        {0x0a, "nmi"},        {0x0c, "reserved0C"}, {0x0e, "reserved0E"}, {0x10, "irqA"},       {0x12, "irqB"},
        {0x14, "irqC"},       {0x16, "irqD"},       {0x18, "dma0"},       {0x1a, "dma1"},       {0x1c, "dma2"},
        {0x1e, "dma3"},       {0x20, "dma4"},       {0x22, "dma5"},       {0x24, "reserved24"}, {0x26, "reserved26"},
        {0x4c, "reserved4c"}, {0x4e, "reserved4e"}, {0x50, "reserved50"}, {0x52, "reserved52"}, {0x66, "reserved66"},
    };
    for (const Vector& v : vectors) addVectorSymbol(disasm, v.address, std::string("int_") + v.name);
}

void addCoreRegisterSymbols(Disassembler& disasm) {
    addRegisterSymbol(disasm, 0xfffff9, "M_AAR0");
    addRegisterSymbol(disasm, 0xfffff8, "M_AAR1");
    addRegisterSymbol(disasm, 0xfffff7, "M_AAR2");
    addRegisterSymbol(disasm, 0xfffff6, "M_AAR3");

    // The order is the address order within a channel, the same that Dma::channelRegister decodes.
    // Channel 0 has base 0xffffec, so M_DCR0 is at 0xffffec and M_DSR0 at 0xffffef.
    static constexpr const char* channelRegs[4] = {"M_DCR", "M_DCO", "M_DDR", "M_DSR"};
    for (uint32_t ch = 0; ch < 6; ++ch) {
        // channel 5 at $FFFFD8, channel 0 at $FFFFEC
        const uint32_t base = 0xffffd8 + 4 * (5 - ch);
        for (uint32_t r = 0; r < 4; ++r) addRegisterSymbol(disasm, base + r, channelRegs[r] + std::to_string(ch));
    }
    // Numbers fall as addresses rise: 0xfffff0 is M_DOR3 and 0xfffff3 is M_DOR0.
    for (uint32_t n = 0; n < 4; ++n) addRegisterSymbol(disasm, 0xfffff0 + n, "M_DOR" + std::to_string(3 - n));
    addRegisterSymbol(disasm, 0xfffff4, "M_DSTR");
    addRegisterSymbol(disasm, 0xfffff5, "M_IDR");
    addRegisterSymbol(disasm, 0xfffffa, "M_DCR");
    addRegisterSymbol(disasm, 0xfffffb, "M_BCR");
    addRegisterSymbol(disasm, 0xfffffc, "M_OGDB");
    addRegisterSymbol(disasm, 0xfffffd, "M_PCTL");
    addRegisterSymbol(disasm, 0xfffffe, "M_IPRP");
    addRegisterSymbol(disasm, 0xffffff, "M_IPRC");

    static constexpr RegisterBitName aarBits[] = {
        {3, "M_BAT"},      {1, "M_BAT0"},     {2, "M_BAT1"},     {4, "M_BAAP"},     {8, "M_BPEN"},
        {0x10, "M_BXEN"},  {0x20, "M_BYEN"},  {0x40, "M_BAM"},   {0x80, "M_BPAC"},  {0xf00, "M_BNC"},
        {0x100, "M_BNC0"}, {0x200, "M_BNC1"}, {0x400, "M_BNC2"}, {0x800, "M_BNC3"}, {0xfff000, "M_BAC"},
    };
    for (uint32_t a = 0xfffff6; a <= 0xfffff9; ++a) {
        addBitSymbols(disasm, PeriphSymbolArea::X, a, aarBits);
        // Splits the M_BAC mask 0xfff000 into its twelve bits: k = 0 names 0x1000, k = 11 names
        // 0x800000.
        for (uint32_t k = 0; k < 12; ++k)
            addAreaBitSymbol(disasm, PeriphSymbolArea::X, a, 0x1000u << k, "M_BAC" + std::to_string(k));
    }
}
}  // namespace dsp56k
