/*
 * Turns program words into a text listing and works out where a branch leads from its opcode
 * fields. The listing walks the words twice through Pass::step, which leaves its result in one
 * shared context that the next step overwrites. Both walks must advance by the same lengths, or
 * the labels gathered in the first would not match the addresses printed in the second. The same
 * writer serves a string in memory and a file on disk.
 */
#include "dsp56k/core/disassembly_listing.h"

#include "dsp56k/core/decoder.h"
#include "dsp56k/core/disassembler_tables.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace dsp56k {
namespace {
constexpr size_t CommentColumn = 70;

void hex6(std::string& _s, uint32_t _v) {
    char buf[16];
    snprintf(buf, sizeof(buf), "%06x", _v & 0xffffff);
    _s += buf;
}

// Text already at or past the column is left as it is, neither cut nor given an extra space.
void padTo(std::string& _s, size_t _column) {
    if (_s.size() < _column) _s.append(_column - _s.size(), ' ');
}

// the instruction whose flow a context describes (a parallel one: the ALU part, or
// the move when there is no ALU part; neither branches)
bool endsStraightLine(uint32_t _inst) {
    // Execution does not fall through to the next word after these, so the listing sets off what
    // follows. Conditional branches and calls can continue there and belong in the default case.
    switch (_inst) {
        case Bra_xxxx:
        case Bra_xxx:
        case Bra_Rn:
        case Jmp_ea:
        case Jmp_xxx:
        case Rti:
        case Rts: return true;
        default: return false;
    }
}

struct Pass {
    Disassembler& disasm;
    const uint32_t* words;
    size_t count;
    DisassemblyContext ctx;

    // disassembles the word at _i; returns the number of words to advance by
    uint32_t step(size_t _i) {
        const uint32_t op = words[_i];
        // The last word has no successor; zero stands in for it, so nothing is read past the
        // array.
        const uint32_t next = _i + 1 < count ? words[_i + 1] : 0;
        const uint32_t len = disasm.disassembleInto(ctx, op, next, static_cast<uint32_t>(_i));
        // A length of zero still advances by one word, otherwise the listing loops would never
        // end.
        return len ? len : 1;
    }
};
}  // namespace

uint32_t getBranchTarget(const Instruction _inst, const uint32_t _op, const uint32_t _nextWord, const uint32_t _pc) {
    // Rejects values outside the opcode table before they are used to look up an entry.
    if (_inst < 0 || _inst >= InstructionCount) return BranchTargetNone;

    const OpcodeEntry& e = getOpcodeEntry(_inst);

    if (!(e.flags & OpFlagBranch)) return BranchTargetNone;
    if (e.extensionWordType & ExtWordAbsolute) return _nextWord & 0xffffff;
    // The offset counts from the instruction's own address, not from the extension word: pc 0x100
    // with 0xfffffe gives 0x0000fe.
    if (e.extensionWordType & ExtWordRelative) return (_pc + disasm::signExtendTo24(_nextWord, 24)) & 0xffffff;
    // The two fields join into one signed 9-bit offset, -256 to 255: a joined 0x1fe at pc 0x100
    // gives 0x0000fe.
    if (hasField(_inst, Field_aaaa) && hasField(_inst, Field_aaaaa))
        return (_pc + disasm::signExtendTo24(getFieldValue(_inst, Field_aaaa, Field_aaaaa, _op), 9)) & 0xffffff;
    // This field is the address itself, so it is neither sign-extended nor added to _pc.
    if (hasField(_inst, Field_aaaaaaaaaaaa)) return getFieldValue(_inst, Field_aaaaaaaaaaaa, _op);
    if (hasField(_inst, Field_MMM) && hasField(_inst, Field_RRR)) {
        // MMM 6 with RRR 0 gives 0x30 and with RRR 4 gives 0x34; both take the operand from the
        // extension word. Other modes go through an address register, whose value is unknown here.
        const uint32_t mode = (getFieldValue(_inst, Field_MMM, _op) << 3) | getFieldValue(_inst, Field_RRR, _op);
        if (mode == 0x30 || mode == 0x34) return _nextWord & 0xffffff;
        return BranchTargetDynamic;
    }
    return hasField(_inst, Field_RRR) ? BranchTargetDynamic : BranchTargetNone;
}

void writeDisassemblyListing(std::ostream& _out, Disassembler& _disasm, const uint32_t* _words, const size_t _count) {
    std::set<uint32_t> labels;
    // callers are found in ascending address order, each once: the vectors stay sorted
    std::map<uint32_t, std::vector<uint32_t>> callers;

    // Interrupt vectors take two words each, so every even address from 0 to 0xfe gets a label
    // even when nothing branches to it.
    for (uint32_t a = 0; a < 256; a += 2) labels.insert(a);

    Pass pass{_disasm, _words, _count, {}};

    // first pass: labels and callers
    for (size_t i = 0; i < _count;) {
        const uint32_t len = pass.step(i);
        if (pass.ctx.length) {
            const uint32_t target = getBranchTarget(static_cast<Instruction>(pass.ctx.instruction), pass.ctx.opcode,
                                                    pass.ctx.extensionWord, pass.ctx.pc);
            // An odd target below 256 is the second word of a vector slot and gets no label: 0x21
            // is dropped, while 0x20 and 0x101 are kept.
            if (target != BranchTargetNone && target != BranchTargetDynamic && !(target < 256 && (target & 1))) {
                labels.insert(target);
                callers[target].push_back(static_cast<uint32_t>(i));
            }
        }
        i += len;
    }

    // second pass: one line (or a few) per instruction, written as soon as it is complete
    std::string line;
    uint32_t prevInstruction = DisassemblyContext::NoInstruction;
    bool first = true;

    for (size_t i = 0; i < _count;) {
        const uint32_t len = pass.step(i);
        const DisassemblyContext& ctx = pass.ctx;
        const uint32_t a = ctx.pc;
        const bool isLabel = labels.count(a) != 0;

        line.clear();

        // A label brings its own blank line, so the separator is added only without one, and not
        // at the very top of the listing.
        if (!isLabel && !first && endsStraightLine(prevInstruction)) line += '\n';

        if (isLabel) {
            std::string l = _disasm.getLabel(a);
            l += ':';
            const auto it = callers.find(a);
            if (it != callers.end()) {
                padTo(l, CommentColumn);
                l += "; (callers:";
                for (const uint32_t c : it->second) {
                    std::string name;
                    l += ' ';
                    if (_disasm.getSymbol(SymbolArea_P, c, name))
                        l += name;
                    else {
                        l += '$';
                        hex6(l, c);
                    }
                }
                l += ')';
            }
            line += '\n';
            line += l;
            line += '\n';
        }

        // A one-word zero opcode without a label is left out, which keeps zero-filled memory from
        // flooding the listing. The line may still hold a separator, and the word still becomes
        // the previous instruction.
        if (ctx.opcode != 0 || ctx.length != 1 || isLabel) {
            const size_t start = line.size();
            hex6(line, a);
            line += ": ";
            line += Disassembler::formatLine(ctx);
            // The width is measured from start because line may already hold a separator and a
            // label line; padTo would count those too.
            if (line.size() - start < CommentColumn) line.append(CommentColumn - (line.size() - start), ' ');
            line += "; ";
            const std::string& comment = ctx.streams[DisassemblyContext::StreamComment];
            if (!comment.empty()) {
                line += comment;
                line += ' ';
            }
            hex6(line, ctx.opcode);
            if (ctx.length == 2) {
                line += ' ';
                hex6(line, ctx.extensionWord);
            }
            line += '\n';
        }

        _out << line;

        prevInstruction = ctx.instruction;
        first = false;
        i += len;
    }
}

bool Disassembler::disassembleMemoryBlock(std::string& _text, const std::vector<uint32_t>& _words) {
    // Empty input returns false and leaves _text untouched.
    if (_words.empty()) return false;
    std::ostringstream out;
    writeDisassemblyListing(out, *this, _words.data(), _words.size());
    _text = out.str();
    return true;
}

bool saveAssembly(const std::string& _path, const uint32_t* _p, const uint32_t _pSize, uint32_t _count,
                  const MemorySymbolTable* _symbols, const std::function<void(Disassembler&)>& _registerNames) {
    // The temporary file sits beside the target, so the rename stays within one directory and an
    // existing listing survives a failed write.
    const std::string temp = _path + ".tmp";

    std::ofstream out(temp, std::ios::out | std::ios::trunc);
    if (!out.is_open()) return false;

    const OpcodeMatcher matcher;
    Disassembler disasm(matcher);

    if (_symbols) disasm.addSymbols(*_symbols);
    if (_registerNames) _registerNames(disasm);

    if (_count > _pSize) _count = _pSize;
    // A null _p counts as no words: the result is an empty file, not a failure.
    if (!_p) _count = 0;

    if (_count) writeDisassemblyListing(out, disasm, _p, _count);

    // Closing flushes the buffer, so the check has to follow it to catch a write error that only
    // shows then, such as a full disk.
    out.close();
    if (out.fail()) {
        ::unlink(temp.c_str());
        return false;
    }
    if (std::rename(temp.c_str(), _path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}
}  // namespace dsp56k
