// Single-bit test and modify (BCHG, BCLR, BSET, BTST) and the bit-test branches, jumps and
// subroutine calls (BRCLR, BRSET, BSCLR, BSSET, JCLR, JSET, JSCLR, JSSET) in their five
// operand forms: X or Y memory through an effective address (peripherals in the peripheral
// window), a short absolute address, a pp or qq peripheral register, or a register.

#include "dsp56k/interpreter/handlers.h"
#include "dsp56k/interpreter/operands.h"
#include "dsp56k/peripherals/poll_skip.h"

namespace dsp56k {
namespace {
enum class Form { Ea, Aa, Pp, Qq, Reg };

// Where an operand word lives, resolved once per instruction so that the write goes
// back to the same place.
struct Place {
    enum Kind { Memory, MemoryOrPeriph, Periph, Register, Immediate } kind;
    EMemArea area;
    TWord address;  // memory or peripheral address, register code
};

template <Instruction I, Form F>
Place locate(DSP& dsp, TWord op) {
    const EMemArea area = memAreaFromS(op);
    if constexpr (F == Form::Ea) {
        if (isImmediateEa<I>(op)) return {Place::Immediate, area, 0};
        return {Place::MemoryOrPeriph, area, effectiveAddress<I>(dsp, op)};
    } else if constexpr (F == Form::Aa)
        return {Place::Memory, area, getAaaaaa<I>(op)};
    else if constexpr (F == Form::Pp)
        return {Place::Periph, area, getPpAddress<I>(op)};
    else if constexpr (F == Form::Qq)
        return {Place::Periph, area, getQqAddress<I>(op)};
    else
        return {Place::Register, area, getFieldValue<I, Field_DDDDDD>(op)};
}

template <Instruction I>
TWord readPlace(DSP& dsp, const Place& p) {
    switch (p.kind) {
        case Place::Memory: return readMem(dsp, p.area, p.address);
        case Place::MemoryOrPeriph: return readMemOrPeriph<I>(dsp, p.area, p.address);
        case Place::Periph: return readPeriph<I>(dsp, p.area, p.address);
        case Place::Register: return readDDDDDD(dsp, p.address);
        default: return fetchExtWord(dsp);
    }
}

void writePlace(DSP& dsp, const Place& p, TWord value) {
    switch (p.kind) {
        case Place::Memory: writeMem(dsp, p.area, p.address, value); break;
        case Place::MemoryOrPeriph: writeMemOrPeriph(dsp, p.area, p.address, value); break;
        case Place::Periph: writePeriph(dsp, p.area, p.address, value); break;
        case Place::Register: writeDDDDDD(dsp, p.address, value); break;
        default: break;
    }
}

enum class Modify { Change, Clear, Set, Test };

// C = bit b of the word; then the modified word goes back to where it came from. With
// SR as the register the write replaces the whole SR, so C ends as the write sets it.
template <Instruction I, Form F, Modify M>
void bitModify(DSP& dsp, TWord op) {
    const uint32_t bit = getFieldValue<I, Field_bbbbb>(op);
    const Place p = locate<I, F>(dsp, op);
    TWord w = readPlace<I>(dsp, p);
    dsp.regFile.setCcr(SR_C, bitTest(w, bit));
    if constexpr (M == Modify::Test)
        return;
    else {
        if constexpr (M == Modify::Change)
            bitWrite(w, bit, !bitTest(w, bit));
        else if constexpr (M == Modify::Clear)
            bitClear(w, bit);
        else
            bitSet(w, bit);
        writePlace(dsp, p, w);
    }
}

// The bit-test branches (Relative) and jumps: the extension word first, then the
// operand; when the bit is clear (WhenSet false) or set, optionally push, then jump.
template <Instruction I, Form F, bool WhenSet, bool Relative, bool Subroutine>
void bitBranch(DSP& dsp, TWord op) {
    const TWord ext = fetchExtWord(dsp);
    const uint32_t bit = getFieldValue<I, Field_bbbbb>(op);
    // a wait on a serial port's flag, branching to itself: idle passes are skipped first
    if constexpr (I == Brclr_qq || I == Brset_qq || I == Jclr_qq || I == Jset_qq) {
        const bool self = Relative ? ext == 0 : ext == dsp.pcCurrent;
        if (self) {
            if (const PollSkipFunction skip = selectPollSkip(dsp.getPeripherals(0), I, op, true)) skip(&dsp);
        }
    }
    Place p{Place::Memory, memAreaFromS(op), g_invalid24};
    // the ea forms take the address-register modes only: the extension word is the
    // displacement or target, never an address or immediate operand
    if (F != Form::Ea || getFieldValue<I, Field_MMM>(op) != 6) p = locate<I, F>(dsp, op);
    const TWord w = readPlace<I>(dsp, p);
    if (bitTest(w, bit) != WhenSet) return;
    const TWord target = Relative ? relativeTarget(dsp, signExtend24(ext)) : ext;
    if constexpr (Subroutine)
        dsp.regFile.jsr(target);
    else
        dsp.setPC(target);
}
}  // namespace

#define DSP56K_BIT_MODIFY(NAME, FORM, M) \
    void op_##NAME(DSP& dsp, TWord op) { bitModify<NAME, Form::FORM, Modify::M>(dsp, op); }

DSP56K_BIT_MODIFY(Bchg_ea, Ea, Change)
DSP56K_BIT_MODIFY(Bchg_aa, Aa, Change)
DSP56K_BIT_MODIFY(Bchg_pp, Pp, Change)
DSP56K_BIT_MODIFY(Bchg_qq, Qq, Change)
DSP56K_BIT_MODIFY(Bchg_D, Reg, Change)
DSP56K_BIT_MODIFY(Bclr_ea, Ea, Clear)
DSP56K_BIT_MODIFY(Bclr_aa, Aa, Clear)
DSP56K_BIT_MODIFY(Bclr_pp, Pp, Clear)
DSP56K_BIT_MODIFY(Bclr_qq, Qq, Clear)
DSP56K_BIT_MODIFY(Bclr_D, Reg, Clear)
DSP56K_BIT_MODIFY(Bset_ea, Ea, Set)
DSP56K_BIT_MODIFY(Bset_aa, Aa, Set)
DSP56K_BIT_MODIFY(Bset_pp, Pp, Set)
DSP56K_BIT_MODIFY(Bset_qq, Qq, Set)
DSP56K_BIT_MODIFY(Bset_D, Reg, Set)
DSP56K_BIT_MODIFY(Btst_ea, Ea, Test)
DSP56K_BIT_MODIFY(Btst_aa, Aa, Test)
DSP56K_BIT_MODIFY(Btst_pp, Pp, Test)
DSP56K_BIT_MODIFY(Btst_qq, Qq, Test)
DSP56K_BIT_MODIFY(Btst_D, Reg, Test)

#undef DSP56K_BIT_MODIFY

#define DSP56K_BIT_BRANCH(NAME, FORM, SET, REL, SUB) \
    void op_##NAME(DSP& dsp, TWord op) { bitBranch<NAME, Form::FORM, SET, REL, SUB>(dsp, op); }
#define DSP56K_BIT_BRANCH_FORMS(BASE, SET, REL, SUB) \
    DSP56K_BIT_BRANCH(BASE##_ea, Ea, SET, REL, SUB)  \
    DSP56K_BIT_BRANCH(BASE##_aa, Aa, SET, REL, SUB)  \
    DSP56K_BIT_BRANCH(BASE##_pp, Pp, SET, REL, SUB)  \
    DSP56K_BIT_BRANCH(BASE##_qq, Qq, SET, REL, SUB)  \
    DSP56K_BIT_BRANCH(BASE##_S, Reg, SET, REL, SUB)

DSP56K_BIT_BRANCH_FORMS(Brclr, false, true, false)
DSP56K_BIT_BRANCH_FORMS(Brset, true, true, false)
DSP56K_BIT_BRANCH_FORMS(Bsclr, false, true, true)
DSP56K_BIT_BRANCH_FORMS(Bsset, true, true, true)
DSP56K_BIT_BRANCH_FORMS(Jclr, false, false, false)
DSP56K_BIT_BRANCH_FORMS(Jset, true, false, false)
DSP56K_BIT_BRANCH_FORMS(Jsclr, false, false, true)
DSP56K_BIT_BRANCH_FORMS(Jsset, true, false, true)

#undef DSP56K_BIT_BRANCH_FORMS
#undef DSP56K_BIT_BRANCH
}  // namespace dsp56k
