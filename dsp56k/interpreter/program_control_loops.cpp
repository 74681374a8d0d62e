// Hardware loops (DO, DOR, DO FOREVER, DOR FOREVER, ENDDO, BRKcc) and REP. DO enters the
// loop through the DSP and returns; the DSP's step ends each iteration (dsp_stepping.cpp).
// REP repeats the next instruction through the DSP's repeat runner.

#include "dsp56k/interpreter/handlers.h"
#include "dsp56k/interpreter/operands.h"

namespace dsp56k {
namespace {
// The ea forms of DO and REP take the address-register modes only; a mode-6 code names
// no address.
template <Instruction I>
TWord registerModeAddress(DSP& dsp, TWord op) {
    if (getFieldValue<I, Field_MMM>(op) == 6) return g_invalid24;
    return effectiveAddress<I>(dsp, op);
}

// DO: the extension word is LA; DOR: it is a displacement from the DO address.
template <bool Relative>
TWord loopAddress(DSP& dsp) {
    const TWord ext = fetchExtWord(dsp);
    return Relative ? relativeTarget(dsp, signExtend24(ext)) : ext;
}

template <Instruction I, bool Relative>
void doEa(DSP& dsp, TWord op) {
    const TWord la = loopAddress<Relative>(dsp);
    const TWord address = registerModeAddress<I>(dsp, op);
    const TWord count = readMemOrPeriph<I>(dsp, memAreaFromS(op), address);
    dsp.doLoop(count, la);
}
template <Instruction I, bool Relative>
void doAa(DSP& dsp, TWord op) {
    const TWord la = loopAddress<Relative>(dsp);
    dsp.doLoop(readMem(dsp, memAreaFromS(op), getAaaaaa<I>(op)), la);
}
template <bool Relative>
void doImmediate(DSP& dsp, TWord op) {
    const TWord la = loopAddress<Relative>(dsp);
    dsp.doLoop(getLoopCount12(op), la);
}
template <Instruction I, bool Relative>
void doRegister(DSP& dsp, TWord op) {
    const TWord la = loopAddress<Relative>(dsp);
    dsp.doLoop(readDDDDDD(dsp, getFieldValue<I, Field_DDDDDD>(op)) & g_mask24, la);
}
template <bool Relative>
void doForever(DSP& dsp) {
    const TWord la = loopAddress<Relative>(dsp);
    dsp.doLoop(-1, la);
}
}  // namespace

void op_Do_ea(DSP& dsp, TWord op) { doEa<Do_ea, false>(dsp, op); }
void op_Do_aa(DSP& dsp, TWord op) { doAa<Do_aa, false>(dsp, op); }
void op_Do_xxx(DSP& dsp, TWord op) { doImmediate<false>(dsp, op); }
void op_Do_S(DSP& dsp, TWord op) { doRegister<Do_S, false>(dsp, op); }
void op_DoForever(DSP& dsp, TWord) { doForever<false>(dsp); }

void op_Dor_ea(DSP& dsp, TWord op) { doEa<Dor_ea, true>(dsp, op); }
void op_Dor_aa(DSP& dsp, TWord op) { doAa<Dor_aa, true>(dsp, op); }
void op_Dor_xxx(DSP& dsp, TWord op) { doImmediate<true>(dsp, op); }
void op_Dor_S(DSP& dsp, TWord op) { doRegister<Dor_S, true>(dsp, op); }
void op_DorForever(DSP& dsp, TWord) { doForever<true>(dsp); }

void op_Enddo(DSP& dsp, TWord) { dsp.finishDoLoop(); }

void op_Brkcc(DSP& dsp, TWord op) {
    if (!dsp.regFile.evalCondition(getFieldValue<BRKcc, Field_CCCC>(op))) return;
    dsp.setPC(dsp.regs.la + 1);
    dsp.finishDoLoop();
}

// REP: the count from X or Y memory (never the peripherals), a short address, the 12-bit
// immediate or a register.
void op_Rep_ea(DSP& dsp, TWord op) {
    const TWord address = registerModeAddress<Rep_ea>(dsp, op);
    dsp.repeatNext(readMem(dsp, memAreaFromS(op), address));
}
void op_Rep_aa(DSP& dsp, TWord op) { dsp.repeatNext(readMem(dsp, memAreaFromS(op), getAaaaaa<Rep_aa>(op))); }
void op_Rep_xxx(DSP& dsp, TWord op) { dsp.repeatNext(getLoopCount12(op)); }
void op_Rep_S(DSP& dsp, TWord op) {
    dsp.repeatNext(readDDDDDD(dsp, getFieldValue<Rep_S, Field_dddddd>(op)) & g_mask24);
}
}  // namespace dsp56k
