// Calls from generated code into host functions (declared DSP56K_HOSTCALL): the DSP object
// first, then 32-bit arguments; and the emulator functions of the program-control
// instructions that the core runs. Argument registers that hold cached DSP registers are saved
// around the call; the rest of the call (live volatile registers, alignment, shadow space) is
// JitStackHelper::call. Cached registers are not written back here: callers whose function
// reads DSP registers do that first.

#include "dsp56k/core/dsp.h"
#include "dsp56k/interpreter/handlers.h"
#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_offsets.h"
#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/program_control_calls.h"

namespace dsp56k {
void JitOps::emitHostCall(const void* function, uint32_t argument) {
    ArgRegGuard rcx(m_block, 0);
    ArgRegGuard rdx(m_block, 1);
    m_asm.lea(x86::rcx, x86::ptr(x86::rbx, jitOffsets::dspObject));
    m_asm.mov(x86::edx, argument);
    m_block.stack().call(function);
}

void JitOps::emitHostCall2(const void* function, uint32_t argument1, uint32_t argument2) {
    ArgRegGuard rcx(m_block, 0);
    ArgRegGuard rdx(m_block, 1);
    ArgRegGuard r8(m_block, 2);
    m_asm.lea(x86::rcx, x86::ptr(x86::rbx, jitOffsets::dspObject));
    m_asm.mov(x86::edx, argument1);
    m_asm.mov(x86::r8d, argument2);
    m_block.stack().call(function);
}

void JitOps::emitHostCallReg(const void* function, const x86::Gp& reg) {
    ArgRegGuard rcx(m_block, 0);
    ArgRegGuard rdx(m_block, 1);
    if (reg.id() != x86::Gp::kIdDx) m_asm.mov(x86::rdx, x86::gpq(reg.id()));
    m_asm.lea(x86::rcx, x86::ptr(x86::rbx, jitOffsets::dspObject));
    m_block.stack().call(function);
}

void JitOps::emitHostCall3(const void* function, uint32_t argument1, uint32_t argument2, uint32_t argument3) {
    ArgRegGuard rcx(m_block, 0);
    ArgRegGuard rdx(m_block, 1);
    ArgRegGuard r8(m_block, 2);
    ArgRegGuard r9(m_block, 3);
    m_asm.lea(x86::rcx, x86::ptr(x86::rbx, jitOffsets::dspObject));
    m_asm.mov(x86::edx, argument1);
    m_asm.mov(x86::r8d, argument2);
    m_asm.mov(x86::r9d, argument3);
    m_block.stack().call(function);
}

// ---- the program-control instructions run by the core (program_control_calls.h) ----

namespace {
// The interpreter's step around its handler H: the peripherals' due run, the instruction's
// address, PC after its first word (unchanged among the words of a vector), its extension
// word; the interpreter's count of the instruction replaces the block's.
template <void (*H)(DSP&, TWord)>
void runAsInterpreted(DSP* dsp, uint32_t op, uint32_t pc, uint32_t staticCycles) {
    DspRegs& regs = dsp->regs;
    const IPeripherals& px = *dsp->peripheralsX;
    if (dsp->execHook == dsp->execPeripherals && dsp->instructions >= px.nextExec) dsp->execPeripherals(dsp);

    dsp->pcCurrent = pc;
    dsp->srAtStart = regs.sr;
    TWord word, ext;
    dsp->memory.getOpcode(pc, word, ext);
    dsp->extensionWord = ext;
    dsp->extensionWordFetched = true;
    dsp->instructionLength = 1;
    if (dsp->interruptState != 2) regs.pc = (pc + 1) & g_mask24;
    H(*dsp, op);
    if (dsp->pcCurrent == pc) {
        ++dsp->instructions;
        dsp->cycles += dsp->getInstructionCycles(pc);
    }
    dsp->flushLazyCcr();
    dsp->instructions -= 1;
    dsp->cycles -= staticCycles;
}

Instruction instructionOf(DSP& dsp, TWord op) {
    Instruction first, second;
    dsp.getOpcodeMatcher().getInstructionTypes(op, first, second);
    return first;
}

void debugHandler(DSP& dsp, TWord op) {
    if (instructionOf(dsp, op) == Debugcc)
        op_Debugcc(dsp, op);
    else
        op_Debug(dsp, op);
}

void trapHandler(DSP& dsp, TWord op) {
    switch (instructionOf(dsp, op)) {
        case Trapcc: op_Trapcc(dsp, op); break;
        case Illegal: op_Illegal(dsp, op); break;
        default: op_Trap(dsp, op); break;
    }
}
}  // namespace

namespace jitcall {
void DSP56K_HOSTCALL execDebugHost(DSP* dsp, uint32_t op, uint32_t pc, uint32_t staticCycles) {
    runAsInterpreted<debugHandler>(dsp, op, pc, staticCycles);
}
void DSP56K_HOSTCALL execTrapHost(DSP* dsp, uint32_t op, uint32_t pc, uint32_t staticCycles) {
    runAsInterpreted<trapHandler>(dsp, op, pc, staticCycles);
}
void DSP56K_HOSTCALL execStopHost(DSP* dsp, uint32_t op, uint32_t pc, uint32_t staticCycles) {
    runAsInterpreted<op_Stop>(dsp, op, pc, staticCycles);
}
void DSP56K_HOSTCALL execWaitHost(DSP* dsp, uint32_t op, uint32_t pc, uint32_t staticCycles) {
    runAsInterpreted<op_Wait>(dsp, op, pc, staticCycles);
}
void DSP56K_HOSTCALL execResetHost(DSP* dsp, uint32_t op, uint32_t pc, uint32_t staticCycles) {
    runAsInterpreted<op_Reset>(dsp, op, pc, staticCycles);
}
void DSP56K_HOSTCALL execPflushunHost(DSP* dsp, uint32_t op, uint32_t pc, uint32_t staticCycles) {
    runAsInterpreted<op_Pflushun>(dsp, op, pc, staticCycles);
}
void DSP56K_HOSTCALL execPfreeHost(DSP* dsp, uint32_t op, uint32_t pc, uint32_t staticCycles) {
    runAsInterpreted<op_Pfree>(dsp, op, pc, staticCycles);
}
void DSP56K_HOSTCALL execPlockHost(DSP* dsp, uint32_t op, uint32_t pc, uint32_t staticCycles) {
    runAsInterpreted<op_Plock>(dsp, op, pc, staticCycles);
}
}  // namespace jitcall
}  // namespace dsp56k
