// Operand syntax of every instruction family: plain instructions and the move part of
// parallel instructions (the ALU part has its own writer in disassembler.cpp).

#include "dsp56k/core/disassembler.h"

#include "dsp56k/core/disassembler_tables.h"
#include "dsp56k/core/decoder.h"

namespace dsp56k {
namespace {
// Extracts bits _hi down to _lo, both included: bits(op, 10, 8) is (op >> 8) & 7. The span must
// stay below 32 bits, or the shift that builds the mask is undefined.
constexpr uint32_t bits(uint32_t _op, uint32_t _hi, uint32_t _lo) {
    return (_op >> _lo) & ((1u << (_hi - _lo + 1)) - 1);
}

// The one-bit space selector of many encodings: 0 is X, 1 is Y.
constexpr uint32_t xy(uint32_t _bit) { return _bit ? MemArea_Y : MemArea_X; }

// register first when the memory is the destination, memory first when it is the source
std::string ordered(bool _memoryFirst, const std::string& _reg, const std::string& _mem) {
    // Operands are printed source first. Callers pass the direction bit, which is 1 when memory is
    // read into the register.
    return _memoryFirst ? _mem + "," + _reg : _reg + "," + _mem;
}

// position of a bit-manipulation form within its family of five rows
enum BitForm { BitEa, BitAa, BitPp, BitQq, BitReg };

// bitOperands gets its form by subtracting the first row of a family from the instruction, so each
// family must list ea, aa, pp, qq and the register form in that order. A reordered enum should
// fail here rather than print wrong operands.
static_assert(Bchg_D - Bchg_ea == BitReg && Bclr_D - Bclr_ea == BitReg && Bset_D - Bset_ea == BitReg &&
              Btst_D - Btst_ea == BitReg);
static_assert(Brclr_S - Brclr_ea == BitReg && Brset_S - Brset_ea == BitReg && Bsclr_S - Bsclr_ea == BitReg &&
              Bsset_S - Bsset_ea == BitReg);
static_assert(Jclr_S - Jclr_ea == BitReg && Jset_S - Jset_ea == BitReg && Jsclr_S - Jsclr_ea == BitReg &&
              Jsset_S - Jsset_ea == BitReg);
static_assert(Bchg_pp - Bchg_ea == BitPp && Jsset_qq - Jsset_ea == BitQq && Bsset_aa - Bsset_ea == BitAa);
}  // namespace

// Appends the operands of one table row to the given stream and returns the instruction length in
// words, or 0 when the row has no operand form here. m_ctx.mnemonic must already hold the stem,
// and m_extWordCount must be 0 on entry.
uint32_t Disassembler::writeOperands(const uint32_t _stream, const OpcodeEntry& _entry, const uint32_t _op,
                                     const uint32_t _next) {
    using namespace disasm;

    const Instruction instEnum = _entry.instruction;
    const uint32_t inst = static_cast<uint32_t>(instEnum);

    auto f = [&](const Field _f) { return getFieldValue(instEnum, _f, _op); };
    // Joins two separate fields into one number, the first forming the upper bits.
    auto f2 = [&](const Field _hi, const Field _lo) { return getFieldValue(instEnum, _hi, _lo, _op); };

    std::string& s = stream(_stream);
    // Completes the mnemonic, not the operands: stem "b" with condition 10 becomes "beq".
    auto cc = [&]() { m_ctx.mnemonic += getConditionName(f(Field_CCCC)); };
    auto d = [&]() { return ab(f(Field_d)); };
    auto D = [&]() { return ab(f(Field_D)); };
    // Valid only after ea has run, because ea counts the extension word it uses. Evaluated earlier
    // it would report 1 for a two-word instruction.
    auto ext = [&]() { return 1 + m_extWordCount; };
    // Rebuilds the six-bit mode code that ea expects, in which 0x30 and 0x34 refer to the
    // extension word.
    auto mmmrrr = [&]() { return (f(Field_MMM) << 3) | f(Field_RRR); };

    // the two operands of a bit-manipulation, bit-test branch or bit-test jump form
    auto bitOperands = [&](const BitForm _form) {
        const uint32_t n = f(Field_bbbbb);
        const uint32_t area = xy(f(Field_S));
        switch (_form) {
            case BitEa: {
                const uint32_t mode = mmmrrr();
                // Bit names are stored per address. Register modes have no address known here, so
                // -1 makes bit() fall back to the number.
                const int64_t address = (mode == 0x30 || mode == 0x34) ? static_cast<int64_t>(_next) : -1;
                const std::string b = bit(n, area, address);
                s += b + "," + ea(mode, area, true, true, false, _next);
            } break;
            case BitAa: {
                // The short field is itself the address, so it serves for both the bit name and
                // the operand.
                const uint32_t a = f(Field_aaaaaa);
                s += bit(n, area, a) + "," + abs(area, a, false, true);
            } break;
            case BitPp: {
                // The six-bit field is an offset into the top 64 words: 5 means 0xffffc5. The same
                // full address must go to bit() and io(), or the register and its bit would be
                // named from different places.
                const uint32_t p = f(Field_pppppp);
                s += bit(n, area, 0xffffc0 + p) + "," + io(area, 0xffffc0, p);
            } break;
            case BitQq: {
                // As the pp form, but for the 64 words below it, 0xffff80 to 0xffffbf.
                const uint32_t q = f(Field_qqqqqq);
                s += bit(n, area, 0xffff80 + q) + "," + io(area, 0xffff80, q);
            } break;
            // A register has no address, so its bits can have no bit symbol and the number goes
            // through imm directly.
            case BitReg: s += imm("#", n) + "," + DDDDDD(f(Field_DDDDDD)); break;
        }
    };

    // MOVEP: memory operand, peripheral operand, direction and the annotation of a write
    auto movep = [&](const std::string& _mem, const uint32_t _memMode, const uint32_t _perArea, const std::string& _per,
                     const uint32_t _perAddress, const bool _write, const bool _annotate) {
        // A write has the peripheral as destination, hence last.
        s += _write ? _mem + "," + _per : _per + "," + _mem;
        if (_write && _annotate) {
            // With mode 0x34 the extension word is the immediate being written, so its bits can be
            // listed. For register modes the value is unknown, and 0xffffffff makes bitAnnotation
            // return without text.
            const uint32_t value = (_memMode == 0x30 || _memMode == 0x34) ? _next : 0xffffffff;
            bitAnnotation(value, _perArea, _perAddress);
        }
    };

    switch (instEnum) {
        // data ALU with immediates
        case Add_xx:
        case And_xx:
        case Cmp_xxS2:
        case Eor_xx:
        case Or_xx:
        // "#<" marks the short immediate held in the opcode itself, hence one word.
        case Sub_xx: s += imm("#<", f(Field_iiiiii)) + "," + d(); return 1;
        case Add_xxxx:
        case And_xxxx:
        case Cmp_xxxxS2:
        case Eor_xxxx:
        case Or_xxxx:
        // "#>" marks the long immediate, which fills the extension word. ea is not involved, so
        // the length is given directly.
        case Sub_xxxx: s += imm("#>", _next) + "," + d(); return 2;
        case Andi:
        case Ori: s += imm("#", f(Field_iiiiiiii)) + "," + g_EE[f(Field_EE)]; return 1;

        // shifts
        case Asl_ii:
        // Shift count, source accumulator, destination accumulator; S and D are separate fields
        // and may name different accumulators.
        case Asr_ii: s += imm("#", f(Field_iiiiii)) + "," + ab(f(Field_S)) + "," + D(); return 1;
        case Asl_S1S2D:
        case Asr_S1S2D: s += std::string(g_sss[f(Field_sss)]) + "," + ab(f(Field_S)) + "," + D(); return 1;
        case Lsl_ii:
        case Lsr_ii: s += imm("#", f(Field_iiiii)) + "," + D(); return 1;
        case Lsl_SD:
        case Lsr_SD: s += std::string(g_sss[f(Field_sss)]) + "," + D(); return 1;

        // conditional branches
        case Bcc_xxxx:
        case Bscc_xxxx:
            cc();
            // The displacement counts from the address of this instruction, not from the following
            // one, as labelRel adds it to m_pc.
            s += labelRel(disasm::signExtendTo24(_next, 24));
            return 2;
        case Bcc_xxx:
        case Bscc_xxx:
            cc();
            // The nine-bit displacement is split into four upper and five lower bits. 0x1fe
            // sign-extends to 0xfffffe, that is -2, so at pc 0x200 the target is 0x1fe and prints
            // as "func_0001fe" when it has no name.
            s += labelRel(disasm::signExtendTo24(f2(Field_aaaa, Field_aaaaa), 9));
            return 1;
        case Bcc_Rn:
        case Bscc_Rn:
            cc();
            s += rn(f(Field_RRR));
            return 1;

        // bit manipulation and bit test
        case Bchg_ea:
        case Bchg_aa:
        case Bchg_pp:
        case Bchg_qq:
        // Of the five forms just ea can need an extension word; the others fit in the opcode.
        case Bchg_D: bitOperands(static_cast<BitForm>(inst - Bchg_ea)); return inst == Bchg_ea ? ext() : 1;
        case Bclr_ea:
        case Bclr_aa:
        case Bclr_pp:
        case Bclr_qq:
        case Bclr_D: bitOperands(static_cast<BitForm>(inst - Bclr_ea)); return inst == Bclr_ea ? ext() : 1;
        case Bset_ea:
        case Bset_aa:
        case Bset_pp:
        case Bset_qq:
        case Bset_D: bitOperands(static_cast<BitForm>(inst - Bset_ea)); return inst == Bset_ea ? ext() : 1;
        case Btst_ea:
        case Btst_aa:
        case Btst_pp:
        case Btst_qq:
        case Btst_D: bitOperands(static_cast<BitForm>(inst - Btst_ea)); return inst == Btst_ea ? ext() : 1;

        // unconditional branches
        case Bra_xxxx:
        case Bsr_xxxx: s += labelRel(disasm::signExtendTo24(_next, 24)); return 2;
        case Bra_xxx:
        // Same split nine-bit displacement as in the conditional short branches.
        case Bsr_xxx: s += labelRel(disasm::signExtendTo24(f2(Field_aaaa, Field_aaaaa), 9)); return 1;
        case Bra_Rn:
        case Bsr_Rn: s += rn(f(Field_RRR)); return 1;

        // bit-test branches
        case Brclr_ea:
        case Brclr_aa:
        case Brclr_pp:
        case Brclr_qq:
        case Brclr_S:
        case Brset_ea:
        case Brset_aa:
        case Brset_pp:
        case Brset_qq:
        case Brset_S:
        case Bsclr_ea:
        case Bsclr_aa:
        case Bsclr_pp:
        case Bsclr_qq:
        case Bsclr_S:
        case Bsset_ea:
        case Bsset_aa:
        case Bsset_pp:
        case Bsset_qq:
        case Bsset_S: {
            // Finds the family by testing from the highest base down, which relies on the enum
            // order Brclr, Brset, Bsclr, Bsset. Brset_pp lies at or above Brset_ea but below
            // Bsclr_ea, so the base is Brset_ea and the difference 2 is BitPp.
            const uint32_t base = inst >= Bsset_ea   ? Bsset_ea
                                  : inst >= Bsclr_ea ? Bsclr_ea
                                  : inst >= Brset_ea ? Brset_ea
                                                     : Brclr_ea;
            bitOperands(static_cast<BitForm>(inst - base));
            // The extension word holds the branch displacement, so the length is 2 for each form.
            s += "," + labelRel(disasm::signExtendTo24(_next, 24));
            return 2;
        }

        // bit-test jumps
        case Jclr_ea:
        case Jclr_aa:
        case Jclr_pp:
        case Jclr_qq:
        case Jclr_S:
        case Jsclr_ea:
        case Jsclr_aa:
        case Jsclr_pp:
        case Jsclr_qq:
        case Jsclr_S:
        case Jset_ea:
        case Jset_aa:
        case Jset_pp:
        case Jset_qq:
        case Jset_S:
        case Jsset_ea:
        case Jsset_aa:
        case Jsset_pp:
        case Jsset_qq:
        case Jsset_S: {
            // The order differs from the branches: here the enum runs Jclr, Jsclr, Jset, Jsset,
            // and the tests must follow it.
            const uint32_t base = inst >= Jsset_ea   ? Jsset_ea
                                  : inst >= Jset_ea  ? Jset_ea
                                  : inst >= Jsclr_ea ? Jsclr_ea
                                                     : Jclr_ea;
            bitOperands(static_cast<BitForm>(inst - base));
            // Jumps carry an absolute target, so the word is used as it stands instead of being
            // added to m_pc.
            s += "," + label(_next);
            return 2;
        }

        // The condition becomes part of the mnemonic and the operand stream stays empty.
        case BRKcc:
        case Debugcc:
        case Trapcc: cc(); return 1;

        case Clb: s += std::string(ab(f(Field_S))) + "," + D(); return 1;

        case Cmpu_S1S2: {
            const uint32_t g = f(Field_ggg);
            // Code 0 means the accumulator that is not the destination: with d = 1 (b) the source
            // is a. Codes 1 to 3 have no register here and print "?".
            const char* src = g == 0   ? (f(Field_d) ? "a" : "b")
                              : g == 4 ? "x0"
                              : g == 5 ? "y0"
                              : g == 6 ? "x1"
                              : g == 7 ? "y1"
                                       : "?";
            s += std::string(src) + "," + d();
            return 1;
        }

        case Dec:
        case Inc: s += d(); return 1;

        case Div: s += std::string(g_qq[f(Field_JJ)]) + "," + d(); return 1;

        case Dmac:
            // Bit 6 makes both factors unsigned and bit 8 alone just the second: neither gives
            // "ss", bit 8 gives "su", bit 6 gives "uu". These letters lead the operand stream,
            // unlike the suffix of Mac_su, which joins the mnemonic.
            s += (_op & 0x40) ? 'u' : 's';
            s += (_op & 0x140) ? 'u' : 's';
            s += ' ';
            if (f(Field_k)) s += '-';
            s += std::string(g_QQQQ[f(Field_QQQQ)]) + "," + d();
            return 1;

        // hardware loops
        case Do_ea:
        case Dor_ea:
            s += ea(mmmrrr(), xy(f(Field_S)), true, true, false, _next) + ",";
            // The extension word holds the address of the last word of the loop, while assembler
            // source names the address after it, hence the + 1: 0x0001ff is shown as $200. DO
            // stores an absolute address, masked so that it wraps at 24 bits; DOR stores a
            // displacement, which rel prints as a name or relative to '*'.
            s += inst == Do_ea ? abs(MemArea_P, (_next + 1) & 0xffffff, true, true) : rel(_next + 1);
            return 2;
        case Do_aa:
        case Dor_aa:
            s += abs(xy(f(Field_S)), f(Field_aaaaaa), false, true) + ",";
            s += inst == Do_aa ? abs(MemArea_P, (_next + 1) & 0xffffff, true, false) : rel(_next + 1);
            return 2;
        case Do_xxx:
        case Dor_xxx:
            // The 12-bit loop count has its upper four bits in hhhh: 1 and 0x20 make 0x120,
            // printed as "#<$120".
            s += imm("#<", f2(Field_hhhh, Field_iiiiiiii)) + ",";
            s += inst == Do_xxx ? abs(MemArea_P, (_next + 1) & 0xffffff, true, false) : rel(_next + 1);
            return 2;
        case Do_S:
        case Dor_S:
            s += std::string(DDDDDD(f(Field_DDDDDD))) + ",";
            s += inst == Do_S ? abs(MemArea_P, (_next + 1) & 0xffffff, true, false) : rel(_next + 1);
            return 2;
        // No count to print, so the loop end is the sole operand.
        case DoForever: s += abs(MemArea_P, (_next + 1) & 0xffffff, true, false); return 2;
        case DorForever: s += rel(_next + 1); return 2;

        // REP has no loop end word, so the extension word is free for the operand address and the
        // length depends on the mode.
        case Rep_ea: s += ea(mmmrrr(), xy(f(Field_S)), true, true, false, _next); return ext();
        case Rep_aa: s += abs(xy(f(Field_S)), f(Field_aaaaaa), false, true); return 1;
        case Rep_xxx: s += imm("#<", f2(Field_hhhh, Field_iiiiiiii)); return 1;
        case Rep_S: s += DDDDDD(f(Field_dddddd)); return 1;

        // no operands
        case Debug:
        case Enddo:
        case Illegal:
        case Nop:
        case Pflush:
        case Pflushun:
        case Pfree:
        case Reset:
        case Rti:
        case Rts:
        case Stop:
        case Trap:
        // The mnemonic says it all; the return of 1 is still needed, since 0 would turn the line
        // into dc.
        case Wait: return 1;

        // bit fields
        case Extract_S1S2:
        // The control value that selects the bit field comes from a register here, and from the
        // extension word in the CoS2 forms, which therefore take two words.
        case Extractu_S1S2: s += std::string(g_sss[f(Field_SSS)]) + "," + ab(f(Field_s)) + "," + D(); return 1;
        case Extract_CoS2:
        case Extractu_CoS2: s += imm("#", _next) + "," + ab(f(Field_s)) + "," + D(); return 2;
        case Insert_S1S2: s += std::string(g_sss[f(Field_SSS)]) + "," + g_qqq[f(Field_qqq)] + "," + D(); return 1;
        case Insert_CoS2: s += imm("#", _next) + "," + g_qqq[f(Field_qqq)] + "," + D(); return 2;
        case Merge: s += std::string(g_sss[f(Field_SSS)]) + "," + D(); return 1;

        case Ifcc:
        case Ifcc_U:
            // The condition goes into the move stream because the mnemonic belongs to the ALU
            // operation beside it; cc() would rename that operation. Condition 10 gives "ifeq", or
            // "ifeq.u" for the second row.
            s += std::string("if") + getConditionName(f(Field_CCCC));
            if (inst == Ifcc_U) s += ".u";
            return 1;

        // jumps
        case Jcc_xxx:
        case Jscc_xxx:
            cc();
            // The 12-bit field is an absolute program address, so it goes to label without sign
            // extension.
            s += label(f(Field_aaaaaaaaaaaa));
            return 1;
        case Jcc_ea:
        case Jscc_ea:
            cc();
            // With the label flag set, mode 0x30 prints the target as a label; register modes
            // print as "(rN)" and the like without a prefix.
            s += ea(mmmrrr(), MemArea_P, false, false, true, _next);
            return ext();
        case Jmp_ea:
        case Jsr_ea: s += ea(mmmrrr(), MemArea_P, false, false, true, _next); return ext();
        case Jmp_xxx:
        case Jsr_xxx: s += label(f(Field_aaaaaaaaaaaa)); return 1;

        // address calculation
        case Lra_Rn: s += rn(f(Field_RRR)) + "," + DDDDD(f(Field_ddddd)); return 1;
        case Lra_xxxx: s += rel(_next) + "," + DDDDD(f(Field_ddddd)); return 2;
        case Lua_ea:
            // The mode comes from the short MM field, which covers the modes that step the
            // register, so ea reads no extension word and the length stays 1.
            s += ea((f(Field_MM) << 3) | f(Field_RRR), MemArea_P, false, true, false, _next) + "," +
                 DDDDD(f(Field_ddddd));
            return ext();
        case Lua_Rn: {
            const uint32_t dddd = f(Field_dddd);
            // The seven-bit offset is split into three upper and four lower bits; 0x7f is -1 and
            // prints as "-$1". Destination codes 0 to 7 are r0 to r7 and 8 to 15 are n0 to n7, so
            // 9 is n1.
            s += rnoff(f(Field_RRR), disasm::signExtendTo24(f2(Field_aaa, Field_aaaa), 7)) + "," +
                 (dddd < 8 ? "r" : "n") + std::to_string(dddd & 7);
            return 1;
        }

        // multiply forms outside the parallel encoding
        case Mac_Sn:
        case Macr_Sn:
        case Mpy_Sn:
        case Mpyr_Sn:
            if (f(Field_k)) s += '-';
            // The last source is a plain number from the opcode, and k puts a minus sign in front
            // of the product.
            s += std::string(g_QQ[f(Field_QQ)]) + "," + imm("#", f(Field_sssss)) + "," + d();
            return 1;
        case Maci:
        case Macri:
        case Mpyi:
        case Mpyri:
            if (f(Field_k)) s += '-';
            s += imm("#>", _next) + "," + g_qq[f(Field_qq)] + "," + d();
            return 2;
        case Mac_su:
        case Mpy_su:
            // Signedness is part of the mnemonic, for example "macsu" or "mpyuu"; the minus sign
            // still belongs to the operands.
            m_ctx.mnemonic += f(Field_s) ? "uu" : "su";
            if (f(Field_k)) s += '-';
            s += std::string(g_QQQQ[f(Field_QQQQ)]) + "," + d();
            return 1;

        case Norm: s += rn(f(Field_RRR)) + "," + ab(bits(_op, 3, 3)); return 1;
        // Source register in bits 3-1, destination accumulator in bit 0.
        case Normf: s += std::string(g_sss[bits(_op, 3, 1)]) + "," + ab(bits(_op, 0, 0)); return 1;

        // cache control
        case Plock:
        case Punlock: s += ea(mmmrrr(), MemArea_P, false, false, false, _next); return ext();
        case Plockr:
        // The relative forms take a displacement in the extension word, so the length is fixed at
        // 2.
        case Punlockr: s += rel(_next); return 2;

        // transfers
        case Tcc_S1D1:
            cc();
            // Source in bits 6-4 and accumulator in bit 3, the same layout as the ALU byte in
            // writeAlu. jjj needs the accumulator bit too, to resolve sources that depend on it.
            s += std::string(jjj(bits(_op, 6, 4), bits(_op, 3, 3))) + "," + ab(bits(_op, 3, 3));
            return 1;
        case Tcc_S1D1S2D2:
            cc();
            // Adds a second transfer between address registers, source in bits 10-8 and
            // destination in bits 2-0, set off by a space from the first pair.
            s += std::string(jjj(bits(_op, 6, 4), bits(_op, 3, 3))) + "," + ab(bits(_op, 3, 3)) + " " +
                 rn(bits(_op, 10, 8)) + "," + rn(bits(_op, 2, 0));
            return 1;
        case Tcc_S2D2:
            cc();
            s += rn(bits(_op, 10, 8)) + "," + rn(bits(_op, 2, 0));
            return 1;

        case Vsl:
            // The digit between accumulator and address is bit 4 itself, 0 or 1. "l:" is written
            // here since areaPrefix does not know L.
            s += std::string(ab(bits(_op, 16, 16))) + "," + std::to_string(bits(_op, 4, 4)) +
                 ",l:" + ea(mmmrrr(), DisasmArea_L, false, true, false, _next);
            return ext();

        // data moves
        case Move_xx: s += imm("#", f(Field_iiiiiiii)) + "," + DDDDD(f(Field_ddddd)); return 1;
        case Mover: s += std::string(DDDDD(f(Field_eeeee))) + "," + DDDDD(f(Field_ddddd)); return 1;
        // An address register update without a data transfer: the step is printed alone and needs
        // no extension word.
        case Move_ea: s += ea((f(Field_MM) << 3) | f(Field_RRR), MemArea_P, false, true, false, _next); return 1;

        case Movex_ea:
        case Movey_ea: {
            // The register code is split over the opcode, with dd above ddd.
            const std::string reg = DDDDDD(f2(Field_dd, Field_ddd));
            // Must come before ext(), because ea records whether an absolute address or immediate
            // used the extension word.
            const std::string mem = ea(mmmrrr(), inst == Movex_ea ? MemArea_X : MemArea_Y, true, true, false, _next);
            s += ordered(f(Field_W), reg, mem);
            return ext();
        }
        case Movex_aa:
        case Movey_aa: {
            const std::string reg = DDDDDD(f2(Field_dd, Field_ddd));
            const std::string mem = abs(inst == Movex_aa ? MemArea_X : MemArea_Y, f(Field_aaaaaa), false, true);
            s += ordered(f(Field_W), reg, mem);
            return 1;
        }
        case Movex_Rnxxxx:
        case Movey_Rnxxxx: {
            const std::string reg = DDDDDD(bits(_op, 5, 0));
            // The whole extension word is the offset; rnoff reads it as signed, so 0xfffffe
            // appears as "-$2".
            const std::string mem = (inst == Movex_Rnxxxx ? "x:" : "y:") + rnoff(f(Field_RRR), _next);
            s += ordered(bits(_op, 6, 6), reg, mem);
            return 2;
        }
        case Movex_Rnxxx:
        case Movey_Rnxxx: {
            const std::string reg = DDDDD(bits(_op, 3, 0));
            // The seven-bit offset has its upper six bits in 16-11 and its lowest in bit 6. All
            // ones above and 0 below give 0x7e, which sign-extends to -2.
            const uint32_t offset = (bits(_op, 16, 11) << 1) | bits(_op, 6, 6);
            const std::string mem =
                (inst == Movex_Rnxxx ? "x:" : "y:") + rnoff(f(Field_RRR), disasm::signExtendTo24(offset, 7));
            s += ordered(bits(_op, 4, 4), reg, mem);
            return 1;
        }
        case Movexr_ea: {
            // Two transfers happen at once, so each gets its own stream and formatLine can align
            // them. Here the X memory move is first and the accumulator to y0 or y1 transfer
            // second.
            std::string& s1 = stream(DisassemblyContext::StreamMove);
            std::string& s2 = stream(DisassemblyContext::StreamMove2);
            s1 +=
                ordered(bits(_op, 15, 15), g_ffX[bits(_op, 19, 18)], ea(mmmrrr(), MemArea_X, true, true, false, _next));
            s2 += std::string(ab(bits(_op, 17, 17))) + "," + (bits(_op, 16, 16) ? "y1" : "y0");
            return ext();
        }
        case Movexr_A: {
            std::string& s1 = stream(DisassemblyContext::StreamMove);
            std::string& s2 = stream(DisassemblyContext::StreamMove2);
            // One accumulator serves both halves: its value goes to memory while x0 is loaded into
            // it.
            const char* acc = ab(bits(_op, 16, 16));
            s1 += std::string(acc) + "," + ea(mmmrrr(), MemArea_X, true, true, false, _next);
            s2 += std::string("x0,") + acc;
            return ext();
        }
        case Moveyr_ea: {
            std::string& s1 = stream(DisassemblyContext::StreamMove);
            std::string& s2 = stream(DisassemblyContext::StreamMove2);
            // The mirror of the X form: the register transfer comes first and the Y memory move
            // fills the second stream.
            s1 += std::string(ab(bits(_op, 19, 19))) + "," + (bits(_op, 18, 18) ? "x1" : "x0");
            s2 +=
                ordered(bits(_op, 15, 15), g_ffY[bits(_op, 17, 16)], ea(mmmrrr(), MemArea_Y, true, true, false, _next));
            return ext();
        }
        case Moveyr_A: {
            std::string& s1 = stream(DisassemblyContext::StreamMove);
            std::string& s2 = stream(DisassemblyContext::StreamMove2);
            const char* acc = ab(bits(_op, 16, 16));
            s1 += std::string("y0,") + acc;
            s2 += std::string(acc) + "," + ea(mmmrrr(), MemArea_Y, true, true, false, _next);
            return ext();
        }
        case Movel_ea: {
            const std::string reg = g_LLL[f2(Field_L, Field_LL)];
            // DisasmArea_L makes ea search the L names; the prefix is written here because
            // areaPrefix has none for that area.
            const std::string mem = "l:" + ea(mmmrrr(), DisasmArea_L, false, true, false, _next);
            s += ordered(f(Field_W), reg, mem);
            return ext();
        }
        case Movel_aa: {
            const std::string reg = g_LLL[f2(Field_L, Field_LL)];
            const std::string mem = "l:" + shortAddr(DisasmArea_L, f(Field_aaaaaa));
            s += ordered(f(Field_W), reg, mem);
            return 1;
        }
        case Movexy: {
            std::string& s1 = stream(DisassemblyContext::StreamMove);
            std::string& s2 = stream(DisassemblyContext::StreamMove2);
            const uint32_t rx = bits(_op, 10, 8);
            // The Y address register has just two bits and comes from the half of r0-r7 that the X
            // side does not use. With rx = 1 a field of 2 means r6; with rx = 5 it means r2.
            const uint32_t ry = bits(_op, 14, 13) + (rx < 4 ? 4 : 0);
            const std::string memX = "x:" + mm(bits(_op, 12, 11), rx);
            const std::string memY = "y:" + mm(bits(_op, 21, 20), ry);
            // Each half has its own direction bit, 15 for X and 22 for Y, so one can load while
            // the other stores.
            s1 += ordered(bits(_op, 15, 15), g_ffX[bits(_op, 19, 18)], memX);
            s2 += ordered(bits(_op, 22, 22), g_ffY[bits(_op, 17, 16)], memY);
            return 1;
        }
        case Movec_ea: {
            const std::string mem = ea(mmmrrr(), xy(bits(_op, 6, 6)), true, true, false, _next);
            // Control registers have their own five-bit code, resolved by pcr instead of DDDDDD.
            s += ordered(f(Field_W), pcr(bits(_op, 4, 0)), mem);
            return ext();
        }
        case Movec_aa: {
            const std::string mem = abs(xy(bits(_op, 6, 6)), f(Field_aaaaaa), false, true);
            s += ordered(f(Field_W), pcr(bits(_op, 4, 0)), mem);
            return 1;
        }
        case Movec_S1D2: {
            const std::string reg = DDDDDD(bits(_op, 13, 8));
            const std::string ctl = pcr(bits(_op, 4, 0));
            // W set means the control register is written, so it stands last.
            s += f(Field_W) ? reg + "," + ctl : ctl + "," + reg;
            return 1;
        }
        case Movec_xx: s += imm("#", bits(_op, 15, 8)) + "," + pcr(bits(_op, 4, 0)); return 1;
        case Movem_ea: {
            const std::string mem = ea(mmmrrr(), MemArea_P, true, true, false, _next);
            s += ordered(f(Field_W), DDDDDD(bits(_op, 5, 0)), mem);
            return ext();
        }
        case Movem_aa: {
            // shortAddr gives "<" and the name or number without an area, so "p:" has to be added.
            const std::string mem = "p:" + shortAddr(MemArea_P, f(Field_aaaaaa));
            s += ordered(f(Field_W), DDDDDD(bits(_op, 5, 0)), mem);
            return 1;
        }

        // peripheral moves
        case Movep_ppea: {
            const uint32_t mode = mmmrrr();
            const std::string mem = ea(mode, xy(bits(_op, 6, 6)), true, true, false, _next);
            const uint32_t perArea = xy(bits(_op, 16, 16));
            const uint32_t p = f(Field_pppppp);
            // Passes the full peripheral address besides its text, as bitAnnotation looks up bit
            // names by address.
            movep(mem, mode, perArea, io(perArea, 0xffffc0, p), 0xffffc0 + p, f(Field_W), true);
            return ext();
        }
        case Movep_Xqqea:
        case Movep_Yqqea: {
            const uint32_t mode = mmmrrr();
            const std::string mem = ea(mode, xy(bits(_op, 6, 6)), true, true, false, _next);
            // The peripheral space is fixed by the instruction row here, while bit 6 selects the
            // space of the memory operand.
            const uint32_t perArea = inst == Movep_Xqqea ? MemArea_X : MemArea_Y;
            const uint32_t q = f(Field_qqqqqq);
            movep(mem, mode, perArea, io(perArea, 0xffff80, q), 0xffff80 + q, f(Field_W), true);
            return ext();
        }
        case Movep_ppP: {
            const uint32_t mode = mmmrrr();
            const std::string mem = ea(mode, MemArea_P, true, true, false, _next);
            const uint32_t perArea = xy(bits(_op, 16, 16));
            const uint32_t p = f(Field_pppppp);
            movep(mem, mode, perArea, io(perArea, 0xffffc0, p), 0xffffc0 + p, f(Field_W), true);
            return ext();
        }
        case Movep_qqP: {
            const uint32_t mode = mmmrrr();
            const std::string mem = ea(mode, MemArea_P, true, true, false, _next);
            const uint32_t perArea = xy(bits(_op, 6, 6));
            const uint32_t q = f(Field_qqqqqq);
            // In this encoding the direction is in bit 14 and bit 6 selects the peripheral space.
            // The last argument switches the bit annotation off.
            movep(mem, mode, perArea, io(perArea, 0xffff80, q), 0xffff80 + q, bits(_op, 14, 14), false);
            return ext();
        }
        case Movep_Spp: {
            const std::string reg = DDDDDD(bits(_op, 13, 8));
            const uint32_t perArea = xy(bits(_op, 16, 16));
            const std::string per = io(perArea, 0xffffc0, f(Field_pppppp));
            s += f(Field_W) ? reg + "," + per : per + "," + reg;
            return 1;
        }
        case Movep_SXqq:
        case Movep_SYqq: {
            const std::string reg = DDDDDD(bits(_op, 13, 8));
            const uint32_t perArea = inst == Movep_SXqq ? MemArea_X : MemArea_Y;
            // The six-bit offset is split: bit 6 is its top bit and bits 4-0 the rest. Bit 6 set
            // with 3 below gives 0x23, hence address 0xffffa3.
            const std::string per = io(perArea, 0xffff80, (bits(_op, 6, 6) << 5) | bits(_op, 4, 0));
            s += f(Field_W) ? reg + "," + per : per + "," + reg;
            return 1;
        }

        // The 0 makes disassembleInto drop any text and answer with a dc line.
        default:
            // the ALU-only entries, MOVE without a move, and the internal entries
            return 0;
    }
}
}  // namespace dsp56k
