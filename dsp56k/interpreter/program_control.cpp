// Branches, jumps, subroutine calls and returns, conditional transfers, traps, DEBUG, STOP,
// RESET, ILLEGAL and the instruction-cache control instructions.

#include "dsp56k/core/logging.h"
#include "dsp56k/core/threads.h"
#include "dsp56k/interpreter/handlers.h"
#include "dsp56k/interpreter/operands.h"

namespace dsp56k {
namespace {
inline bool condition(DSP& dsp, uint32_t cc) { return dsp.regFile.evalCondition(cc); }

inline void jumpTo(DSP& dsp, TWord target) { dsp.setPC(target); }
// PC (already past the whole instruction) and SR onto the stack, then jump: the register
// file's jsr on the DSP's own register block (the stack error of a full stack through it).
inline void callTo(DSP& dsp, TWord target) {
    DspRegs& r = dsp.regs;
    LazyCcr& ccr = dsp.lazyCcr;
    if (const uint32_t d = ccr.dirty) {
        ccr.dirty = 0;
        const uint32_t m = d & (SR_E | SR_U | SR_N);
        r.sr = (r.sr & ~m) | (deferredFlags(ccr.result, r.sr) & m);
    }
    if (isStackOverflowPush(r.sp)) [[unlikely]] {
        dsp.regFile.incSP();
    } else {
        ++r.sp;
        ++r.sc;
    }
    r.ss[r.sp & 15] = makeReg48(r.pc, r.sr);
    r.pc = target & g_mask24;
}

// Target of the relative forms: the current-instruction address plus a displacement.
inline TWord relativeExt(DSP& dsp) { return relativeTarget(dsp, fetchExtWordSigned(dsp)); }
template <Instruction I>
TWord relativeRn(DSP& dsp, TWord op) {
    return relativeTarget(dsp, signExtend24(dsp.regs.r[getFieldValue<I, Field_RRR>(op)]));
}
}  // namespace

// ---- Bcc, BRA, BScc, BSR ----

void op_Bcc_xxxx(DSP& dsp, TWord op) {
    const TWord target = relativeExt(dsp);
    if (condition(dsp, getFieldValue<Bcc_xxxx, Field_CCCC>(op))) jumpTo(dsp, target);
}
void op_Bcc_xxx(DSP& dsp, TWord op) {
    if (condition(dsp, getFieldValue<Bcc_xxx, Field_CCCC>(op))) jumpTo(dsp, relativeTarget(dsp, getRelativeShort(op)));
}
void op_Bcc_Rn(DSP& dsp, TWord op) {
    if (condition(dsp, getFieldValue<Bcc_Rn, Field_CCCC>(op))) jumpTo(dsp, relativeRn<Bcc_Rn>(dsp, op));
}

void op_Bra_xxxx(DSP& dsp, TWord) { jumpTo(dsp, relativeExt(dsp)); }
void op_Bra_xxx(DSP& dsp, TWord op) { jumpTo(dsp, relativeTarget(dsp, getRelativeShort(op))); }
void op_Bra_Rn(DSP& dsp, TWord op) { jumpTo(dsp, relativeRn<Bra_Rn>(dsp, op)); }

void op_Bscc_xxxx(DSP& dsp, TWord op) {
    const TWord target = relativeExt(dsp);
    if (condition(dsp, getFieldValue<Bscc_xxxx, Field_CCCC>(op))) callTo(dsp, target);
}
void op_Bscc_xxx(DSP& dsp, TWord op) {
    if (condition(dsp, getFieldValue<Bscc_xxx, Field_CCCC>(op))) callTo(dsp, relativeTarget(dsp, getRelativeShort(op)));
}
void op_Bscc_Rn(DSP& dsp, TWord op) {
    if (condition(dsp, getFieldValue<Bscc_Rn, Field_CCCC>(op))) callTo(dsp, relativeRn<Bscc_Rn>(dsp, op));
}

void op_Bsr_xxxx(DSP& dsp, TWord) { callTo(dsp, relativeExt(dsp)); }
void op_Bsr_xxx(DSP& dsp, TWord op) { callTo(dsp, relativeTarget(dsp, getRelativeShort(op))); }
void op_Bsr_Rn(DSP& dsp, TWord op) { callTo(dsp, relativeRn<Bsr_Rn>(dsp, op)); }

// ---- Jcc, JMP, JScc, JSR: the effective address (and its Rn update) comes first ----

void op_Jcc_xxx(DSP& dsp, TWord op) {
    if (condition(dsp, getFieldValue<Jcc_xxx, Field_CCCC>(op))) jumpTo(dsp, getAbsolute12(op));
}
void op_Jcc_ea(DSP& dsp, TWord op) {
    const TWord target = effectiveAddress<Jcc_ea>(dsp, op);
    if (condition(dsp, getFieldValue<Jcc_ea, Field_CCCC>(op))) jumpTo(dsp, target);
}

void op_Jmp_ea(DSP& dsp, TWord op) { jumpTo(dsp, effectiveAddress<Jmp_ea>(dsp, op)); }
void op_Jmp_xxx(DSP& dsp, TWord op) { jumpTo(dsp, getAbsolute12(op)); }

void op_Jscc_xxx(DSP& dsp, TWord op) {
    if (condition(dsp, getFieldValue<Jscc_xxx, Field_CCCC>(op))) callTo(dsp, getAbsolute12(op));
}
void op_Jscc_ea(DSP& dsp, TWord op) {
    const TWord target = effectiveAddress<Jscc_ea>(dsp, op);
    if (condition(dsp, getFieldValue<Jscc_ea, Field_CCCC>(op))) callTo(dsp, target);
}

void op_Jsr_ea(DSP& dsp, TWord op) { callTo(dsp, effectiveAddress<Jsr_ea>(dsp, op)); }
void op_Jsr_xxx(DSP& dsp, TWord op) { callTo(dsp, getAbsolute12(op)); }

// ---- returns ----

void op_Rts(DSP& dsp, TWord) {
    DspRegs& r = dsp.regs;
    r.pc = hiword(r.ss[r.sp & 15]);
    if (isStackUnderflowPop(r.sp)) [[unlikely]] {
        dsp.regFile.decSP();
    } else {
        --r.sp;
        --r.sc;
    }
}

// RTI: PC and SR from the stack (the restored SR is final); the next instruction restores
// the exec hook.
void op_Rti(DSP& dsp, TWord) {
    dsp.regFile.popPCSR();
    dsp.interruptState = 1;
    dsp.execHook = &DSP::restoreExecHook;
}

// ---- Tcc ----

void op_Tcc_S1D1(DSP& dsp, TWord op) {
    constexpr Instruction I = Tcc_S1D1;
    if (!condition(dsp, getFieldValue<I, Field_CCCC>(op))) return;
    const uint32_t d = getFieldValue<I, Field_d>(op);
    dsp.regFile.acc(d) = dsp.regFile.readJJJ(getFieldValue<I, Field_JJJ>(op), d ^ 1);
}
void op_Tcc_S1D1S2D2(DSP& dsp, TWord op) {
    constexpr Instruction I = Tcc_S1D1S2D2;
    if (!condition(dsp, getFieldValue<I, Field_CCCC>(op))) return;
    const uint32_t d = getFieldValue<I, Field_d>(op);
    dsp.regFile.acc(d) = dsp.regFile.readJJJ(getFieldValue<I, Field_JJJ>(op), d ^ 1);
    dsp.regs.r[getFieldValue<I, Field_TTT>(op)] = dsp.regs.r[getFieldValue<I, Field_ttt>(op)];
}
void op_Tcc_S2D2(DSP& dsp, TWord op) {
    constexpr Instruction I = Tcc_S2D2;
    if (!condition(dsp, getFieldValue<I, Field_CCCC>(op))) return;
    dsp.regs.r[getFieldValue<I, Field_TTT>(op)] = dsp.regs.r[getFieldValue<I, Field_ttt>(op)];
}

// ---- TRAP, ILLEGAL: their exception (level 3, from VBA), and into an attached native
// debugger first; DEBUG: the debugger hook or a native debugger ----

void op_Trap(DSP& dsp, TWord) {
    debugBreakIfDebuggerPresent();
    dsp.queueInterrupt(DSP::VectorTrap);
}
void op_Trapcc(DSP& dsp, TWord op) {
    if (condition(dsp, getFieldValue<Trapcc, Field_CCCC>(op))) op_Trap(dsp, op);
}
void op_Illegal(DSP& dsp, TWord) {
    debugBreakIfDebuggerPresent();
    dsp.queueInterrupt(DSP::VectorIllegal);
}

void op_Debug(DSP& dsp, TWord) { dsp.op_Debug(); }
void op_Debugcc(DSP& dsp, TWord op) {
    if (!condition(dsp, getFieldValue<Debugcc, Field_CCCC>(op))) return;
    DSP56K_LOG_AT(249, "Entering DEBUG mode because condition is met");
    if (dsp.debugger)
        dsp.debugger->onDebug();
    else
        debugBreakIfDebuggerPresent();
}

// ---- STOP, RESET ----

// STOP keeps the DSP at its address: every further step executes it again. It logs once
// per entry into the stopped state: not again while the previous step was this same STOP.
void op_Stop(DSP& dsp, TWord) {
    const bool repeated = dsp.stopState.address == dsp.pcCurrent && dsp.stopState.instruction + 1 == dsp.instructions;
    if (!repeated) DSP56K_LOG_AT(546, "STOP instruction at PC " << DSP56K_HEX(dsp.pcCurrent));
    dsp.stopState.address = dsp.pcCurrent;
    dsp.stopState.instruction = dsp.instructions;
    dsp.setPC(dsp.pcCurrent);
}

// RESET: the peripherals of both sides (once when both sides are the same object).
void op_Reset(DSP& dsp, TWord) {
    dsp.peripheralsX->reset();
    if (dsp.peripheralsY != dsp.peripheralsX) dsp.peripheralsY->reset();
}

// ---- instruction cache control ----

void op_Plock(DSP& dsp, TWord op) {
    const TWord address = effectiveAddress<Plock>(dsp, op);
    dsp.instructionCache.lock(address);
}
void op_Pfree(DSP& dsp, TWord) { dsp.instructionCache.unlockAll(); }
void op_Pflushun(DSP&, TWord) {}
void op_Pflush(DSP& dsp, TWord) { dsp.errNotImplemented("PFLUSH"); }
void op_Plockr(DSP& dsp, TWord) { dsp.errNotImplemented("PLOCKR"); }
void op_Punlock(DSP& dsp, TWord) { dsp.errNotImplemented("PUNLOCK"); }
void op_Punlockr(DSP& dsp, TWord) { dsp.errNotImplemented("PUNLOCKR"); }
}  // namespace dsp56k
