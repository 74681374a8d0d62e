// The column layout, the operand forms with and without names, the symbol store and the
// peripheral-name seam (names a test registers as a peripheral set would).

#include <gtest/gtest.h>

#include "dsp56k/core/decoder.h"
#include "dsp56k/core/disassembler.h"

using namespace dsp56k;

namespace {
class DisasmTest : public ::testing::Test {
protected:
    std::string text(uint32_t _op, uint32_t _next = 0, uint32_t _pc = 0, uint32_t* _len = nullptr) {
        std::string t;
        const uint32_t len = disasm.disassemble(t, _op, _next, _pc);
        if (_len) *_len = len;
        return t;
    }

    DisassemblyContext context(uint32_t _op, uint32_t _next = 0, uint32_t _pc = 0) {
        DisassemblyContext ctx;
        disasm.disassembleInto(ctx, _op, _next, _pc);
        return ctx;
    }

    // registers a peripheral with its bits the way a peripheral set does
    void registerPeripheral() {
        disasm.addSymbol(SymbolArea_X, 0xffffe0, "M_CRA");
        disasm.addBitSymbol(SymbolArea_X, 0xffffe0, 1u << 0, "M_TE");
        disasm.addBitSymbol(SymbolArea_X, 0xffffe0, 0x30, "M_FIELD");
        disasm.addSymbol(SymbolArea_Y, 0xffff85, "M_TCSR");
        disasm.addBitSymbol(SymbolArea_Y, 0xffff85, 1u << 4, "M_TRM");
        disasm.addSymbol(SymbolArea_P, 0x10, "int_shi_rx");
    }

    const OpcodeMatcher matcher;
    Disassembler disasm{matcher};
};

TEST_F(DisasmTest, LineLayout) {
    uint32_t len = 9;
    EXPECT_EQ(text(0x000000, 0x123456, 0, &len), "nop  ");
    EXPECT_EQ(len, 1u);
    EXPECT_EQ(text(0x000004, 0, 0, &len), "rti  ");
    EXPECT_EQ(len, 1u);
    EXPECT_EQ(text(0x0c0000, 0, 0, &len), "jmp     int_000000");
    EXPECT_EQ(len, 1u);

    // a move alone starts in column 8, after an ALU part in column 24; the Y half of a dual move
    // goes to column 24 without and to column 40 with an ALU part
    EXPECT_EQ(text(0x44d800), "move    x:(r0)+,x0");
    EXPECT_EQ(text(0x46d840), "add     x0,a            x:(r0)+,y0");
    EXPECT_EQ(text(0xc08000), "move    x:(r0),x0       y:(r4),y0");
    EXPECT_EQ(text(0xf098d2), "mac     y0,x0,a         x:(r0)+,x0      y:(r4)+,y0");

    // mnemonics of six or more characters push their operands three blanks behind them
    EXPECT_EQ(text(0x0c1b2b), "insert   y0,a0,b");
    EXPECT_EQ(text(0x000203, 0x10), "do forever,   >$11");

    const DisassemblyContext ctx = context(0x46d840);
    EXPECT_EQ(ctx.instruction, static_cast<uint32_t>(Add_SD));
    EXPECT_EQ(ctx.moveInstruction, static_cast<uint32_t>(Movex_ea));
    EXPECT_EQ(ctx.streams[0], "x0,a");
    EXPECT_EQ(ctx.streams[1], "x:(r0)+,y0");

    const DisassemblyContext alone = context(0x44d800);
    EXPECT_EQ(alone.instruction, static_cast<uint32_t>(Movex_ea));
    EXPECT_EQ(alone.moveInstruction, DisassemblyContext::NoInstruction);
    EXPECT_TRUE(alone.streams[0].empty());
}

TEST_F(DisasmTest, UndecodableWords) {
    uint32_t len = 9;
    EXPECT_EQ(text(0x0000ff, 0, 0, &len), "dc      $0000ff");
    EXPECT_EQ(len, 0u);
    const DisassemblyContext ctx = context(0x0000ff, 0x1234, 0x40);
    EXPECT_EQ(ctx.instruction, DisassemblyContext::NoInstruction);
    EXPECT_EQ(ctx.length, 0u);
    EXPECT_EQ(ctx.pc, 0x40u);
    EXPECT_EQ(ctx.opcode, 0xffu);
}

TEST_F(DisasmTest, JumpTargets) {
    uint32_t len = 0;
    EXPECT_EQ(text(0x0af080, 0x40, 0, &len), "jmp     int_000040");
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(text(0x0af080, 0x1234, 0, &len), "jmp     func_001234");
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(text(0x0ae080, 0x1234, 0, &len), "jmp     (r0)");
    EXPECT_EQ(len, 1u);

    disasm.addSymbol(SymbolArea_P, 0x1234, "main");
    EXPECT_EQ(text(0x0af080, 0x1234), "jmp     main");
    disasm.addSymbol(SymbolArea_P, 0x234, "near");
    EXPECT_EQ(text(0x0c0234), "jmp     near");
    EXPECT_EQ(text(0x0d10c0, 0x1134, 0x100), "bra     main");

    // loop ends: with "p:" only for the effective-address count
    EXPECT_EQ(text(0x065800, 0x162), "do      x:(r0)+,p:>$163");
    EXPECT_EQ(text(0x061240, 0x162), "do      y:$12,>$163");
    disasm.addSymbol(SymbolArea_P, 0x163, "loop");
    EXPECT_EQ(text(0x06c400, 0x162), "do      x0,>loop");
    EXPECT_EQ(text(0x063491, 0x62, 0x100), "dor     #<$134,loop");
}

TEST_F(DisasmTest, PeripheralNames) {
    registerPeripheral();

    EXPECT_EQ(text(0x0860a0), "movep   x:<<M_CRA,x:(r0)");
    EXPECT_EQ(text(0x0ba020), "btst    #M_TE,x:<<M_CRA");
    EXPECT_EQ(text(0x0ba021), "btst    #$1,x:<<M_CRA");
    EXPECT_EQ(text(0x014544), "bchg    #M_TRM,y:<<M_TCSR");
    EXPECT_EQ(text(0x0aa080, 0x10), "jclr    #M_TE,x:<<M_CRA,int_shi_rx");

    // a MOVEP of an immediate into the register annotates the bits; the line does not show it
    const DisassemblyContext ctx = context(0x08f4a0, 0x000031);
    EXPECT_EQ(Disassembler::formatLine(ctx), "movep   #>$31,x:<<M_CRA");
    EXPECT_EQ(ctx.streams[DisassemblyContext::StreamComment], "(bits: $5 $4 M_TE M_FIELD=$3)");

    // reading the register or moving from a register annotates nothing
    EXPECT_TRUE(context(0x0870a0, 0x31).streams[DisassemblyContext::StreamComment].empty());
    EXPECT_TRUE(context(0x08e0a0).streams[DisassemblyContext::StreamComment].empty());
    EXPECT_TRUE(context(0x08f4a0, 0).streams[DisassemblyContext::StreamComment].empty());
}

TEST_F(DisasmTest, AddressAndImmediateNames) {
    disasm.addSymbol(SymbolArea_X, 0x12, "var");
    disasm.addSymbol(SymbolArea_L, 0x12, "lvar");
    disasm.addSymbol(SymbolArea_N, 0x12, "COUNT");

    EXPECT_EQ(text(0x449200), "move    x:var,x0");
    EXPECT_EQ(text(0x44f000, 0x12), "move    x:>var,x0");
    EXPECT_EQ(text(0x4c9200), "move    y:$12,x0");
    EXPECT_EQ(text(0x429200), "move    l:<lvar,x");
    EXPECT_EQ(text(0x241200), "move    #COUNT,x0");
    EXPECT_EQ(text(0x44f400, 0x12), "move    #>COUNT,x0");
    EXPECT_EQ(text(0x015280), "add     #<COUNT,a");
}

TEST_F(DisasmTest, SymbolStore) {
    std::string name;
    EXPECT_TRUE(disasm.addSymbol(SymbolArea_P, 0x100, "first"));
    EXPECT_FALSE(disasm.addSymbol(SymbolArea_P, 0x100, "second"));
    EXPECT_TRUE(disasm.getSymbol(SymbolArea_P, 0x100, name));
    EXPECT_EQ(name, "first");
    EXPECT_TRUE(disasm.getSymbol(MemArea_P, 0x100, name));
    EXPECT_FALSE(disasm.getSymbol(MemArea_X, 0x100, name));
    EXPECT_FALSE(disasm.getSymbol(static_cast<EMemArea>(4), 0x100, name));

    disasm.addSymbol(SymbolArea_L, 7, "long");
    EXPECT_TRUE(disasm.getSymbol(static_cast<EMemArea>(3), 7, name));
    EXPECT_EQ(name, "long");

    // a second bit name for the same mask replaces the first
    EXPECT_TRUE(disasm.addBitSymbol(SymbolArea_X, 0xffffe0, 1, "OLD"));
    EXPECT_TRUE(disasm.addBitSymbol(SymbolArea_X, 0xffffe0, 1, "NEW"));
    EXPECT_EQ(text(0x0ba020), "btst    #NEW,x:<<$ffffe0");
    // the bit-number variant names bits of X registers
    EXPECT_TRUE(disasm.addBitSymbol(0xffffe0, uint8_t(1), "ONE"));
    EXPECT_EQ(text(0x0ba021), "btst    #ONE,x:<<$ffffe0");
    EXPECT_EQ(text(0x0ba061), "btst    #$1,y:<<$ffffe0");
}

TEST_F(DisasmTest, SymbolsFromMemoryTable) {
    MemorySymbolTable table;
    table['P'][0x40] = {"start"};
    table['x'][0x10] = {"buffer"};
    table['N'][5] = {"FIVE"};
    table['Y'][0x20] = {"one", "two"};  // more than one name: skipped
    table['Q'][0x30] = {"nowhere"};     // no such area

    EXPECT_TRUE(disasm.addSymbols(table));

    std::string name;
    EXPECT_TRUE(disasm.getSymbol(SymbolArea_P, 0x40, name));
    EXPECT_EQ(name, "start");
    EXPECT_TRUE(disasm.getSymbol(SymbolArea_X, 0x10, name));
    EXPECT_EQ(name, "buffer");
    EXPECT_TRUE(disasm.getSymbol(SymbolArea_N, 5, name));
    EXPECT_FALSE(disasm.getSymbol(SymbolArea_Y, 0x20, name));
    for (uint32_t a = 0; a < SymbolArea_Count; ++a)
        EXPECT_FALSE(disasm.getSymbol(static_cast<SymbolArea>(a), 0x30, name));

    // everything already known: nothing added
    EXPECT_FALSE(disasm.addSymbols(table));
}

TEST_F(DisasmTest, EveryCallStartsFromAFreshContext) {
    DisassemblyContext ctx;
    ctx.mnemonic = "stale";
    for (auto& s : ctx.streams) s = "stale";
    ctx.moveInstruction = 1;

    // a MOVEP write with annotation, then a plain word into the same caller context
    disasm.disassembleInto(ctx, 0x08f4a0, 0x000031, 0x10);
    EXPECT_EQ(ctx.streams[DisassemblyContext::StreamComment], "(bits: $5 $4 $0)");
    EXPECT_EQ(ctx.pc, 0x10u);
    EXPECT_EQ(ctx.extensionWord, 0x31u);
    EXPECT_EQ(ctx.length, 2u);

    disasm.disassembleInto(ctx, 0x00000c, 0x123456, 0x20);
    EXPECT_EQ(ctx.mnemonic, "rts");
    for (const auto& s : ctx.streams) EXPECT_TRUE(s.empty());
    EXPECT_EQ(ctx.instruction, static_cast<uint32_t>(Rts));
    EXPECT_EQ(ctx.moveInstruction, DisassemblyContext::NoInstruction);
    EXPECT_EQ(ctx.pc, 0x20u);
    EXPECT_EQ(ctx.opcode, 0x0cu);
    EXPECT_EQ(ctx.length, 1u);
}

}  // namespace
