// Program control that is neither a loop nor a jump: DEBUG, DEBUGcc, TRAP, TRAPcc, ILLEGAL,
// STOP, RESET, WAIT and the instruction-cache control instructions. They act on what the core
// owns (the debugger hook, the exception vectors, the peripherals, the idle time of WAIT, the
// instruction cache), so their translation calls an emulator function (program_control_calls.h)
// with every register stored and the condition codes exact; the block ends after each of them
// (an exception they queue is taken at that boundary, as in the interpreter). WAIT waits one
// idle step per run: while no interrupt is pending it returns with PC at the WAIT, so that a
// run ends at its target and a stop request is seen.

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/program_control_calls.h"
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

// The function sees exact condition codes and every register in DspRegs, and PC is what it
// leaves (the block's fall-through value is not stored over it).
void JitOps::coreHandler(TWord op, const void* function) {
    // the counters are up to this instruction: WAIT and STOP read and move them
    prepareInterpretedCall();
    emitHostCall3(function, op, m_pc, m_staticCycles);
}

#define DSP56K_JIT_CORE_CALL(NAME, FUNCTION) \
    void JitOps::op_##NAME(TWord op) { coreHandler(op, reinterpret_cast<const void*>(&jitcall::FUNCTION)); }

DSP56K_JIT_CORE_CALL(Debug, execDebugHost)
DSP56K_JIT_CORE_CALL(Debugcc, execDebugHost)
DSP56K_JIT_CORE_CALL(Trap, execTrapHost)
DSP56K_JIT_CORE_CALL(Trapcc, execTrapHost)
DSP56K_JIT_CORE_CALL(Illegal, execTrapHost)
DSP56K_JIT_CORE_CALL(Stop, execStopHost)
DSP56K_JIT_CORE_CALL(Reset, execResetHost)
DSP56K_JIT_CORE_CALL(Wait, execWaitHost)
DSP56K_JIT_CORE_CALL(Pflushun, execPflushunHost)
DSP56K_JIT_CORE_CALL(Pfree, execPfreeHost)
DSP56K_JIT_CORE_CALL(Plock, execPlockHost)

#undef DSP56K_JIT_CORE_CALL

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
