/*
 * Turns one DSP56300 instruction word, plus the word after it, into assembler text, and keeps the
 * names that replace raw addresses, bits and immediates in that text. disassembleInto asks the
 * matcher for table rows, fills the member context through writeAlu and writeOperands, then swaps
 * it into the caller's context; formatLine joins the parts into columns. The operand helpers share
 * two members, m_pc for relative targets and m_extWordCount for the length, so both must be set
 * before an operand is written. Symbols should be added before disassembling, since names are
 * looked up while the text is built.
 */
#include "dsp56k/core/disassembler.h"

#include "dsp56k/core/disassembler_tables.h"
#include "dsp56k/core/decoder.h"
#include "dsp56k/core/memory.h"

#include <cstdio>

namespace dsp56k {
namespace {
// Indexed by the numeric value of Instruction, so the order must follow that enum exactly.
// Families such as "b", "j", "t" and "bs" hold only a stem, to which writeOperands appends the
// condition name.
constexpr const char* g_mnemonics[238] = {
    "abs",
    "adc",
    "add",
    "add",
    "add",
    "addl",
    "addr",
    "and",
    "and",
    "and",  // 0-9
    "andi",
    "asl",
    "asl",
    "asl",
    "asr",
    "asr",
    "asr",
    "b",
    "b",
    "b",  // 10-19
    "bchg",
    "bchg",
    "bchg",
    "bchg",
    "bchg",
    "bclr",
    "bclr",
    "bclr",
    "bclr",
    "bclr",  // 20-29
    "bra",
    "bra",
    "bra",
    "brclr",
    "brclr",
    "brclr",
    "brclr",
    "brclr",
    "brk",
    "brset",  // 30-39
    "brset",
    "brset",
    "brset",
    "brset",
    "bs",
    "bs",
    "bs",
    "bsclr",
    "bsclr",
    "bsclr",  // 40-49
    "bsclr",
    "bsclr",
    "bset",
    "bset",
    "bset",
    "bset",
    "bset",
    "bsr",
    "bsr",
    "bsr",  // 50-59
    "bsset",
    "bsset",
    "bsset",
    "bsset",
    "bsset",
    "btst",
    "btst",
    "btst",
    "btst",
    "btst",  // 60-69
    "clb",
    "clr",
    "cmp",
    "cmp",
    "cmp",
    "cmpm",
    "cmpu",
    "debug",
    "debug",
    "dec",  // 70-79
    "div",
    "dmac",
    "do",
    "do",
    "do",
    "do",
    "do forever,",
    "dor",
    "dor",
    "dor",  // 80-89
    "dor",
    "dor forever,",
    "enddo",
    "eor",
    "eor",
    "eor",
    "extract",
    "extract",
    "extractu",
    "extractu",  // 90-99
    "",
    "",
    "illegal",
    "inc",
    "insert",
    "insert",
    "j",
    "j",
    "jclr",
    "jclr",  // 100-109
    "jclr",
    "jclr",
    "jclr",
    "jmp",
    "jmp",
    "js",
    "js",
    "jsclr",
    "jsclr",
    "jsclr",  // 110-119
    "jsclr",
    "jsclr",
    "jset",
    "jset",
    "jset",
    "jset",
    "jset",
    "jsr",
    "jsr",
    "jsset",  // 120-129
    "jsset",
    "jsset",
    "jsset",
    "jsset",
    "lra",
    "lra",
    "lsl",
    "lsl",
    "lsl",
    "lsr",  // 130-139
    "lsr",
    "lsr",
    "lua",
    "lua",
    "mac",
    "mac",
    "maci",
    "mac",
    "macr",
    "macr",  // 140-149
    "macri",
    "max",
    "maxm",
    "merge",
    "move",
    "move",
    "move",
    "move",
    "move",
    "move",  // 150-159
    "move",
    "move",
    "move",
    "move",
    "move",
    "move",
    "move",
    "move",
    "move",
    "move",  // 160-169
    "move",
    "move",
    "move",
    "move",
    "move",
    "move",
    "move",
    "move",
    "move",
    "movep",  // 170-179
    "movep",
    "movep",
    "movep",
    "movep",
    "movep",
    "movep",
    "movep",
    "mpy",
    "mpy",
    "mpy",  // 180-189
    "mpyi",
    "mpyr",
    "mpyr",
    "mpyri",
    "neg",
    "nop",
    "norm",
    "normf",
    "not",
    "or",  // 190-199
    "or",
    "or",
    "ori",
    "pflush",
    "pflushun",
    "pfree",
    "plock",
    "plockr",
    "punlock",
    "punlockr",  // 200-209
    "rep",
    "rep",
    "rep",
    "rep",
    "reset",
    "rnd",
    "rol",
    "ror",
    "rti",
    "rts",  // 210-219
    "sbc",
    "stop",
    "sub",
    "sub",
    "sub",
    "subl",
    "subr",
    "t",
    "t",
    "t",  // 220-229
    "tfr",
    "trap",
    "trap",
    "tst",
    "vsl",
    "wait",
    "resolvecache",
    "parallel"  // 230-237
};

// Indexed by the 4-bit condition field: 0 gives "cc", 10 gives "eq", 15 gives "le".
constexpr const char* g_conditions[16] = {"cc", "ge", "ne", "pl", "nn", "ec", "lc", "gt",
                                          "cs", "lt", "eq", "mi", "nr", "es", "ls", "le"};

// Keeps the low 24 bits and pads to six digits, so 0x1000012 becomes "000012". Used for labels and
// dc lines, where a fixed width matters.
std::string hex6(uint32_t _v) {
    char buf[16];
    snprintf(buf, sizeof(buf), "%06x", _v & 0xffffff);
    return buf;
}

// Neither masks nor pads; callers that need a 24-bit value must mask it first.
std::string hexN(uint32_t _v) {
    char buf[16];
    snprintf(buf, sizeof(buf), "%x", _v);
    return buf;
}

// Converts a memory area number to an index into the symbol arrays. The -1 result must be tested
// before indexing.
constexpr int symbolAreaOf(uint32_t _memArea) {
    switch (_memArea) {
        case MemArea_P: return SymbolArea_P;
        case MemArea_X: return SymbolArea_X;
        case MemArea_Y: return SymbolArea_Y;
        case DisasmArea_L: return SymbolArea_L;
        default: return -1;
    }
}

// L has no case here and would yield "?:", so code that prints an L operand writes "l:" itself and
// asks for no prefix.
const char* areaPrefix(uint32_t _memArea) {
    switch (_memArea) {
        case MemArea_P: return "p:";
        case MemArea_X: return "x:";
        case MemArea_Y: return "y:";
        default: return "?:";
    }
}
}  // namespace

// An index of 238 or more gives an empty string instead of reading past the table.
const char* getMnemonic(const uint32_t _instruction) { return _instruction < 238 ? g_mnemonics[_instruction] : ""; }

// The mask keeps the index within the 16 names whatever the caller passes.
const char* getConditionName(const uint32_t _cccc) { return g_conditions[_cccc & 0xf]; }

// Both instruction fields return to NoInstruction rather than 0, because 0 is a valid table index
// ("abs").
void DisassemblyContext::reset() {
    mnemonic.clear();
    for (auto& s : streams) s.clear();
    instruction = NoInstruction;
    moveInstruction = NoInstruction;
    pc = 0;
    length = 0;
    opcode = 0;
    extensionWord = 0;
}

// Only a reference is kept, so the matcher must outlive this object.
Disassembler::Disassembler(const OpcodeMatcher& _matcher) : m_matcher(_matcher) {}

// ---- symbol store ------------------------------------------------------------------

bool Disassembler::addSymbol(const SymbolArea _area, const uint32_t _address, const std::string& _name) {
    // SymbolArea_Count doubles as the array size, so anything from it upward is refused. emplace
    // leaves an existing entry alone, which makes the result false for an address that already has
    // a name.
    if (_area >= SymbolArea_Count) return false;
    return m_symbols[_area].emplace(_address, _name).second;
}

bool Disassembler::addBitSymbol(const SymbolArea _area, const uint32_t _address, const uint32_t _mask,
                                const std::string& _name) {
    if (_area >= SymbolArea_Count) return false;
    // The subscripts create missing address and mask entries. A mask may cover several bits;
    // bitAnnotation then prints it as a field value.
    m_bitSymbols[_area][_address][_mask] = _name;
    return true;
}

bool Disassembler::addBitSymbol(const uint32_t _address, const uint8_t _bit, const std::string& _name) {
    // The bit number becomes a one-bit mask, for example 5 becomes 0x20; the & 31 keeps the shift
    // within the width of the type.
    return addBitSymbol(SymbolArea_X, _address, 1u << (_bit & 31), _name);
}

bool Disassembler::getSymbol(const SymbolArea _area, const uint32_t _address, std::string& _name) const {
    if (_area >= SymbolArea_Count) return false;
    const auto it = m_symbols[_area].find(_address);
    // On failure _name keeps its old content, so callers have to test the result before using it.
    if (it == m_symbols[_area].end()) return false;
    _name = it->second;
    return true;
}

bool Disassembler::getSymbol(const EMemArea _area, const uint32_t _address, std::string& _name) const {
    return lookup(_area, _address, _name);
}

// Takes memory area numbers, including DisasmArea_L, and translates them before the search; an
// area without a symbol array counts as not found.
bool Disassembler::lookup(const uint32_t _memArea, const uint32_t _address, std::string& _name) const {
    const int a = symbolAreaOf(_memArea);
    if (a < 0) return false;
    return getSymbol(static_cast<SymbolArea>(a), _address, _name);
}

bool Disassembler::addSymbols(const MemorySymbolTable& _symbols) {
    bool added = false;
    for (const auto& [letter, addresses] : _symbols) {
        SymbolArea area;
        switch (letter) {
            case 'X':
            case 'x': area = SymbolArea_X; break;
            case 'Y':
            case 'y': area = SymbolArea_Y; break;
            case 'P':
            case 'p': area = SymbolArea_P; break;
            case 'L':
            case 'l': area = SymbolArea_L; break;
            case 'N':
            case 'n': area = SymbolArea_N; break;
            // The continue applies to the outer loop, so an unknown letter skips that whole area
            // and leaves no uninitialised area in use.
            default: continue;
        }
        for (const auto& [address, names] : addresses) {
            if (names.size() != 1) continue;
            // The |= evaluates addSymbol each time; a short-circuiting || would stop adding names
            // after the first success.
            added |= addSymbol(area, address, *names.begin());
        }
    }
    return added;
}

bool Disassembler::addSymbols(const Memory& _memory) { return addSymbols(_memory.getSymbols()); }

// ---- number and operand forms ------------------------------------------------------

std::string Disassembler::hex(const uint32_t _v) const { return "$" + hexN(_v); }

// Names of immediates live in area N. With prefix "#<" and value 5 the result is "#<$5", or "#<"
// and the name registered for 5.
std::string Disassembler::imm(const char* _prefix, const uint32_t _v) const {
    std::string name;
    if (getSymbol(SymbolArea_N, _v, name)) return _prefix + name;
    return _prefix + hex(_v);
}

std::string Disassembler::getLabel(const uint32_t _a) const {
    std::string name;
    if (getSymbol(SymbolArea_P, _a, name)) return name;
    // Address 0x10 without a name gives "int_000010", 0x100 gives "func_000100".
    return (_a < 256 ? "int_" : "func_") + hex6(_a);
}

// The sum wraps at 24 bits, which is how a negative displacement works: pc 0x100 with 0xfffffe
// gives 0x0000fe.
std::string Disassembler::labelRel(const uint32_t _d) const { return label((m_pc + _d) & 0xffffff); }

// Builds prefix, then '>' for the long form, then name or number: "x:>$10" with both flags set,
// "$10" with neither.
std::string Disassembler::abs(const uint32_t _area, const uint32_t _a, const bool _long, const bool _prefixed) const {
    std::string s;
    if (_prefixed) s = areaPrefix(_area);
    if (_long) s += '>';
    std::string name;
    if (lookup(_area, _a, name)) return s + name;
    return s + hex(_a);
}

// Writes no area prefix; the callers put "l:" or "p:" in front.
std::string Disassembler::shortAddr(const uint32_t _area, const uint32_t _a) const {
    std::string name;
    if (lookup(_area, _a, name)) return "<" + name;
    return "<" + hex(_a);
}

std::string Disassembler::io(const uint32_t _area, const uint32_t _base, const uint32_t _a) const {
    std::string s = areaPrefix(_area);
    s += "<<";
    // Names are searched under the full address, not the short offset: base 0xffffc0 with offset 5
    // looks up 0xffffc5 and otherwise prints "<<$ffffc5" after the prefix.
    const uint32_t address = (_base + _a) & 0xffffff;
    std::string name;
    if (lookup(_area, address, name)) return s + name;
    return s + hex(address);
}

// A name at the target wins; otherwise the text is relative to the instruction, written as '*'. A
// displacement of 0xfffffd has its sign bit set and becomes ">*-$3".
std::string Disassembler::rel(const uint32_t _a) const {
    const uint32_t d = disasm::signExtendTo24(_a, 24);
    std::string name;
    if (getSymbol(SymbolArea_P, (m_pc + d) & 0xffffff, name)) return name;
    if (d == 0) return ">*";
    if (d & 0x800000) return ">*-" + hex((0x1000000 - d) & 0xffffff);
    return ">*+" + hex(d);
}

std::string Disassembler::rn(const uint32_t _n) { return "r" + std::to_string(_n & 7); }

std::string Disassembler::rnoff(const uint32_t _n, uint32_t _d) {
    // The offset is cut to 24 bits and shown with an explicit sign: 0xfffffe on r3 gives
    // "(r3-$2)", and zero gives "(r3+$0)".
    _d &= 0xffffff;
    std::string s = "(r" + std::to_string(_n & 7);
    char buf[16];
    if (_d & 0x800000)
        snprintf(buf, sizeof(buf), "-$%x)", (0x1000000 - _d) & 0xffffff);
    else
        snprintf(buf, sizeof(buf), "+$%x)", _d);
    return s + buf;
}

// The two-bit mode set of the double X and Y move. Values 1 to 3 mean the same as in ea, but 0 is
// the plain "(rN)" that ea has as mode 4.
std::string Disassembler::mm(const uint32_t _mm, const uint32_t _r) {
    const std::string r = std::to_string(_r & 7);
    switch (_mm & 3) {
        case 0: return "(r" + r + ")";
        case 1: return "(r" + r + ")+n" + r;
        case 2: return "(r" + r + ")-";
        default: return "(r" + r + ")+";
    }
}

// Splits the six-bit code into mode (upper three) and register (lower three). Mode 6 is not a
// register form: 0x30 is an absolute address and 0x34 an immediate, both held in the extension
// word. Those two bump m_extWordCount, from which writeOperands derives the length, so call this
// once per operand and before reading that count.
std::string Disassembler::ea(const uint32_t _mmmrrr, const uint32_t _area, const bool _prefixed, const bool _long,
                             const bool _asLabel, const uint32_t _nextWord) {
    const uint32_t mmm = (_mmmrrr >> 3) & 7;
    const std::string r = std::to_string(_mmmrrr & 7);
    const std::string prefix = _prefixed ? areaPrefix(_area) : "";

    switch (mmm) {
        case 0: return prefix + "(r" + r + ")-n" + r;
        case 1: return prefix + "(r" + r + ")+n" + r;
        case 2: return prefix + "(r" + r + ")-";
        case 3: return prefix + "(r" + r + ")+";
        case 4: return prefix + "(r" + r + ")";
        case 5: return prefix + "(r" + r + "+n" + r + ")";
        case 7: return prefix + "-(r" + r + ")";
        default: break;
    }

    if (_mmmrrr == 0x30) {
        ++m_extWordCount;
        if (_asLabel && _area == MemArea_P) return label(_nextWord);
        // Addresses from 0xffff80 up take the "<<" form, except in L, for which io has no prefix.
        if (_nextWord < 0xffff80 || _area == DisasmArea_L)
            return abs(_area, _nextWord, _long, _area == MemArea_P || _area == MemArea_X || _area == MemArea_Y);
        return io(_area, 0, _nextWord);
    }
    if (_mmmrrr == 0x34) {
        ++m_extWordCount;
        return imm("#>", _nextWord);
    }
    // The remaining mode 6 codes give empty text and claim no extension word.
    return {};
}

std::string Disassembler::bit(const uint32_t _n, const uint32_t _area, const int64_t _address) const {
    // A negative address means it is unknown until run time, so no bit name can be chosen and the
    // number is printed. The area test also guarantees a valid array index.
    if (_address >= 0 && (_area == MemArea_P || _area == MemArea_X || _area == MemArea_Y)) {
        const auto& bits = m_bitSymbols[symbolAreaOf(_area)];
        const auto itA = bits.find(static_cast<uint32_t>(_address));
        if (itA != bits.end()) {
            const auto itM = itA->second.find(1u << (_n & 31));
            if (itM != itA->second.end()) return "#" + itM->second;
        }
    }
    return imm("#", _n);
}

void Disassembler::bitAnnotation(const uint32_t _value, const uint32_t _area, const uint32_t _address) {
    // Nothing is written for zero or for the two marker values; the MOVEP writer passes 0xffffffff
    // when the value is not known here.
    if (_value == 0 || _value == 0xffffffff || _value == 0xff000000) return;
    const int a = symbolAreaOf(_area);
    if (a < 0) return;

    const std::map<uint32_t, std::string>* names = nullptr;
    const auto itA = m_bitSymbols[a].find(_address);
    if (itA != m_bitSymbols[a].end()) names = &itA->second;

    std::string& s = stream(DisassemblyContext::StreamComment);
    s += "(bits:";
    // Lists the set bits from 23 down, by name or else by hexadecimal number, so bit 23 without a
    // name is "$17".
    for (int b = 23; b >= 0; --b) {
        const uint32_t m = 1u << b;
        if (!(_value & m)) continue;
        s += ' ';
        if (names) {
            const auto it = names->find(m);
            if (it != names->end()) {
                s += it->second;
                continue;
            }
        }
        s += "$" + hexN(static_cast<uint32_t>(b));
    }
    if (names) {
        for (const auto& [mask, name] : *names) {
            // One-bit masks were handled by the loop above. A zero mask must be skipped too, or
            // the shift loop below would never end.
            if (mask == 0 || (mask & (mask - 1)) == 0) continue;
            uint32_t v = _value & mask;
            uint32_t m = mask;
            // Moves the field down to bit 0: mask 0x38 with value 0x28 shifts three times and
            // prints 5.
            while (!(m & 1)) {
                m >>= 1;
                v >>= 1;
            }
            s += ' ' + name + "=$" + hexN(v);
        }
    }
    s += ')';
}

// ---- one instruction ---------------------------------------------------------------

void Disassembler::writeDc(const uint32_t _opcode) {
    // reset clears whatever a failed attempt already wrote, so the address and the extension word
    // are saved first and put back afterwards.
    const uint32_t pc = m_ctx.pc;
    const uint32_t next = m_ctx.extensionWord;
    m_ctx.reset();
    m_ctx.pc = pc;
    m_ctx.opcode = _opcode;
    m_ctx.extensionWord = next;
    m_ctx.mnemonic = "dc";
    stream(DisassemblyContext::StreamOperands) = "$" + hex6(_opcode);
    m_ctx.length = 0;
}

uint32_t Disassembler::writeAlu(const uint32_t _inst, const uint32_t _b) {
    std::string& s = stream(DisassemblyContext::StreamOperands);
    const char* dst = (_b & 0x08) ? "b" : "a";

    // Bytes from 0x80 up are the multiply group: bit 2 negates the product, bits 6-4 pick the
    // factor pair and bit 3 the accumulator.
    if (_b >= 0x80) {
        if (_b & 0x04) s += '-';
        s += disasm::g_QQQ[(_b >> 4) & 7];
        s += ',';
        s += dst;
        return 1;
    }

    // Below 0x80 just 0x00 and 0x08 pass this test, and the caller has already sorted out 0x00.
    if ((_b & 0x07) == 0 && (_b & 0x70) == 0) return 0;

    switch (_inst) {
        case Abs:
        case Asl_D:
        case Asr_D:
        case Clr:
        case Lsl_D:
        case Lsr_D:
        case Neg:
        case Not:
        case Rnd:
        case Rol:
        case Ror:
        case Tst: s += dst; return 1;
        case Max:
        case Maxm: s += "a,b"; return 1;
        default:
            // The destination bit goes into the source lookup as well, since the meaning of a
            // source code can depend on which accumulator is written.
            s += disasm::jjj((_b >> 4) & 7, (_b >> 3) & 1);
            s += ',';
            s += dst;
            return 1;
    }
}

uint32_t Disassembler::disassembleInto(DisassemblyContext& _ctx, const uint32_t _op, const uint32_t _nextWord,
                                       const uint32_t _pc) {
    // ea adds to this count, so a value left from the previous instruction would make this one too
    // long.
    m_extWordCount = 0;
    m_pc = _pc;
    m_ctx.reset();
    m_ctx.pc = _pc;
    m_ctx.opcode = _op;
    m_ctx.extensionWord = _nextWord;

    // Each exit goes through here: length 0 turns the result into a dc line. After the swap _ctx
    // holds the new text, and the caller's old content sits in m_ctx until the next reset.
    auto finish = [&](const uint32_t _len) {
        if (_len == 0)
            writeDc(_op);
        else
            m_ctx.length = _len;
        std::swap(_ctx, m_ctx);
        return _ctx.length;
    };

    if (_op == 0) {
        m_ctx.mnemonic = getMnemonic(Nop);
        m_ctx.instruction = Nop;
        return finish(1);
    }

    if (isParallelOpcode(_op)) {
        // A parallel word must match a move row even if it moves nothing; the row Move stands for
        // that case.
        const OpcodeEntry* move = m_matcher.findParallelMoveOpcodeInfo(_op);
        if (!move) return finish(0);

        const uint32_t aluByte = _op & 0xff;
        const uint32_t moveInst = static_cast<uint32_t>(move->instruction);

        if (aluByte) {
            const OpcodeEntry* alu = m_matcher.findParallelAluOpcodeInfo(_op);
            if (!alu) return finish(0);

            const uint32_t aluInst = static_cast<uint32_t>(alu->instruction);
            m_ctx.mnemonic = getMnemonic(aluInst);
            m_ctx.instruction = aluInst;

            const uint32_t aluLen = writeAlu(aluInst, aluByte);

            // No data move accompanies the operation, so the ALU part alone decides the length.
            if (moveInst == Move) return finish(aluLen);

            m_ctx.moveInstruction = moveInst;
            const uint32_t moveLen = writeOperands(DisassemblyContext::StreamMove, *move, _op, _nextWord);
            if (moveLen == 0) return finish(0);
            // Both parts share one opcode word, so the lengths are not added: an ALU part of 1 and
            // a move with an extension word of 2 give 2.
            return finish(std::max(aluLen, moveLen));
        }

        // These rows put a condition on an ALU operation and mean nothing when the ALU byte is
        // zero.
        if (moveInst == Ifcc || moveInst == Ifcc_U) return finish(0);

        m_ctx.mnemonic = getMnemonic(moveInst);
        m_ctx.instruction = moveInst;
        return finish(writeOperands(DisassemblyContext::StreamMove, *move, _op, _nextWord));
    }

    const OpcodeEntry* e = m_matcher.findNonParallelOpcodeInfo(_op);
    if (!e) return finish(0);

    const uint32_t inst = static_cast<uint32_t>(e->instruction);
    // Must be set before writeOperands, which may append a condition or a sign suffix to it.
    m_ctx.mnemonic = getMnemonic(inst);
    m_ctx.instruction = inst;
    return finish(writeOperands(DisassemblyContext::StreamOperands, *e, _op, _nextWord));
}

uint32_t Disassembler::disassemble(std::string& _text, const uint32_t _opcode, const uint32_t _nextWord,
                                   const uint32_t _pc) {
    DisassemblyContext ctx;
    const uint32_t len = disassembleInto(ctx, _opcode, _nextWord, _pc);
    _text = formatLine(ctx);
    return len;
}

std::string Disassembler::formatLine(const DisassemblyContext& _ctx) {
    std::string line = _ctx.mnemonic;
    line += "  ";

    const bool haveOps = !_ctx.streams[0].empty();
    // Without ALU or plain operands the moves shift left, so a lone move starts at column 8
    // instead of 24.
    const size_t columns[3] = {8, haveOps ? 24u : 8u, haveOps ? 40u : 24u};

    for (uint32_t i = 0; i < 3; ++i) {
        const std::string& s = _ctx.streams[i];
        if (s.empty()) continue;
        line += ' ';
        // Text already past its column is not cut; the space added above still separates it from
        // the next part.
        if (line.size() < columns[i]) line.append(columns[i] - line.size(), ' ');
        line += s;
    }
    return line;
}
}  // namespace dsp56k
