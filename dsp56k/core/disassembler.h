#pragma once

// One-line assembler text of DSP56300 instruction words, with names for addresses,
// peripheral registers, their bits and immediate values.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dsp56k/core/types.h"

namespace dsp56k {
class Memory;
class OpcodeMatcher;
struct OpcodeEntry;

// Where a name lives. N holds names of immediate values rather than addresses.
enum SymbolArea : uint32_t {
    SymbolArea_X = 0,
    SymbolArea_Y = 1,
    SymbolArea_P = 2,
    SymbolArea_L = 3,
    SymbolArea_N = 4,

    SymbolArea_Count
};

// Where an operand names a memory area, 3 stands for L (X and Y together).
inline constexpr uint32_t DisasmArea_L = 3;

// The text state of one disassembled instruction.
struct DisassemblyContext {
    static constexpr uint32_t NoInstruction = 236;

    enum Stream : uint32_t {
        StreamOperands = 0,  // operands of a plain instruction, or ALU operands of a parallel one
        StreamMove = 1,      // the (first) parallel move
        StreamMove2 = 2,     // second half of a two-part parallel move
        StreamComment = 3,   // bit annotations
        StreamCount
    };

    std::string mnemonic;
    std::string streams[StreamCount];
    uint32_t instruction = NoInstruction;
    uint32_t moveInstruction = NoInstruction;
    uint32_t pc = 0;
    uint32_t length = 0;
    uint32_t opcode = 0;
    uint32_t extensionWord = 0;

    void reset();
};

// Symbol table of a DSP memory: area letter -> address -> names.
using MemorySymbolTable = std::map<char, std::map<uint32_t, std::set<std::string>>>;

class Disassembler {
public:
    explicit Disassembler(const OpcodeMatcher& _matcher);

    // Writes the text of the instruction at pc; returns its length in words (1 or 2),
    // or 0 for a word that does not decode (the text is then a "dc" line).
    uint32_t disassemble(std::string& _text, uint32_t _opcode, uint32_t _nextWord, uint32_t _pc);

    // As disassemble, leaving the result in the caller's context.
    uint32_t disassembleInto(DisassemblyContext& _ctx, uint32_t _opcode, uint32_t _nextWord, uint32_t _pc);

    // The one-line text of a context (the comment stream is not part of it).
    static std::string formatLine(const DisassemblyContext& _ctx);

    // The whole listing of a block of program words (element i at address i); false and
    // text untouched for an empty block.
    bool disassembleMemoryBlock(std::string& _text, const std::vector<uint32_t>& _words);

    // Symbol store, filled from the memory's symbol table and by the peripheral sets, which
    // register their register names ("M_" and the mnemonic), register bits and interrupt
    // vectors here. The first name registered for an address stays.
    bool addSymbol(SymbolArea _area, uint32_t _address, const std::string& _name);
    // Names the bits of mask at address; a second call for the same mask replaces the name.
    bool addBitSymbol(SymbolArea _area, uint32_t _address, uint32_t _mask, const std::string& _name);
    // Names the single bit _bit of the X-area register at _address.
    bool addBitSymbol(uint32_t _address, uint8_t _bit, const std::string& _name);

    bool getSymbol(SymbolArea _area, uint32_t _address, std::string& _name) const;
    bool getSymbol(EMemArea _area, uint32_t _address, std::string& _name) const;

    // Adds the names of a memory's symbol table (area letters X, Y, P, L, N in either case);
    // only addresses that carry exactly one name are taken. True when one was added.
    bool addSymbols(const MemorySymbolTable& _symbols);
    // The same with the symbol table of a DSP memory.
    bool addSymbols(const Memory& _memory);

    // Label text of a program address: its name, else "int_" (below 256) or "func_" and six hex digits.
    std::string getLabel(uint32_t _address) const;

    const OpcodeMatcher& getMatcher() const { return m_matcher; }

private:
    // number and operand forms
    std::string hex(uint32_t _v) const;
    std::string imm(const char* _prefix, uint32_t _v) const;
    std::string label(uint32_t _a) const { return getLabel(_a); }
    // label of pc + _d, _d a 24-bit two's-complement displacement
    std::string labelRel(uint32_t _d) const;
    std::string abs(uint32_t _area, uint32_t _a, bool _long, bool _prefixed) const;
    std::string shortAddr(uint32_t _area, uint32_t _a) const;
    std::string io(uint32_t _area, uint32_t _base, uint32_t _a) const;
    std::string rel(uint32_t _a) const;
    std::string ea(uint32_t _mmmrrr, uint32_t _area, bool _prefixed, bool _long, bool _asLabel, uint32_t _nextWord);
    std::string bit(uint32_t _n, uint32_t _area, int64_t _address) const;
    static std::string rn(uint32_t _n);
    static std::string rnoff(uint32_t _n, uint32_t _d);
    static std::string mm(uint32_t _mm, uint32_t _r);
    void bitAnnotation(uint32_t _value, uint32_t _area, uint32_t _address);

    bool lookup(uint32_t _memArea, uint32_t _address, std::string& _name) const;

    // ALU part of a parallel instruction
    uint32_t writeAlu(uint32_t _inst, uint32_t _aluByte);
    // the family writer for plain instructions and parallel moves
    uint32_t writeOperands(uint32_t _stream, const OpcodeEntry& _entry, uint32_t _opcode, uint32_t _nextWord);

    void writeDc(uint32_t _opcode);
    std::string& stream(uint32_t _i) { return m_ctx.streams[_i]; }

    const OpcodeMatcher& m_matcher;
    DisassemblyContext m_ctx;
    uint32_t m_extWordCount = 0;
    uint32_t m_pc = 0;
    std::map<uint32_t, std::string> m_symbols[SymbolArea_Count];
    std::map<uint32_t, std::map<uint32_t, std::string>> m_bitSymbols[SymbolArea_Count];
};

// Name of a mnemonic by Instruction index (238 entries, lower case).
const char* getMnemonic(uint32_t _instruction);
// Name of a 4-bit condition code.
const char* getConditionName(uint32_t _cccc);
}  // namespace dsp56k
