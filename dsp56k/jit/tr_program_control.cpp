// Program control that is neither a loop nor a jump: DEBUG, DEBUGcc, TRAP, TRAPcc, ILLEGAL,
// STOP, RESET, WAIT and the instruction-cache control instructions. They act on what the core
// owns (the debugger hook, the exception vectors, the peripherals, the idle time of WAIT, the
// instruction cache), so their translation calls the core's own handler of the instruction,
// with every register stored and the condition codes exact; the block ends after each of them
// (an exception they queue is taken at that boundary, as in the interpreter). WAIT waits one
// idle step per run: while no interrupt is pending it returns with PC at the WAIT, so that a
// run ends at its target and a stop request is seen. The forms below that have no effect on
// this system's DSP are reported when they are translated.

#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/translator_table.h"

namespace dsp56k {
bool JitOps::endsBlockInCore(Instruction inst) {
    switch (inst) {
        case Debug:
        case Debugcc:
        case Trap:
        case Trapcc:
        case Illegal:
        case Stop:
        case Reset:
        case Wait:
        case Pflushun:
        case Pfree:
        case Plock: return true;
        default: return false;
    }
}

void JitOps::coreHandler(TWord op) { op_Interpret(op); }

void JitOps::op_Debug(TWord op) { coreHandler(op); }
void JitOps::op_Debugcc(TWord op) { coreHandler(op); }
void JitOps::op_Trap(TWord op) { coreHandler(op); }
void JitOps::op_Trapcc(TWord op) { coreHandler(op); }
void JitOps::op_Illegal(TWord op) { coreHandler(op); }
void JitOps::op_Stop(TWord op) { coreHandler(op); }
void JitOps::op_Reset(TWord op) { coreHandler(op); }
void JitOps::op_Wait(TWord op) { coreHandler(op); }
void JitOps::op_Pflushun(TWord op) { coreHandler(op); }
void JitOps::op_Pfree(TWord op) { coreHandler(op); }
void JitOps::op_Plock(TWord op) { coreHandler(op); }

void registerProgramControlTranslators(TranslatorTable& t) {
    t.set(Debug, &JitOps::op_Debug);
    t.set(Debugcc, &JitOps::op_Debugcc);
    t.set(Trap, &JitOps::op_Trap);
    t.set(Trapcc, &JitOps::op_Trapcc);
    t.set(Illegal, &JitOps::op_Illegal);
    t.set(Stop, &JitOps::op_Stop);
    t.set(Reset, &JitOps::op_Reset);
    t.set(Wait, &JitOps::op_Wait);
    t.set(Pflushun, &JitOps::op_Pflushun);
    t.set(Pfree, &JitOps::op_Pfree);
    t.set(Plock, &JitOps::op_Plock);
    t.setNotImplemented(Pflush);
    t.setNotImplemented(Plockr);
    t.setNotImplemented(Punlock);
    t.setNotImplemented(Punlockr);
    t.setNotImplemented(Vsl);
}
}  // namespace dsp56k
