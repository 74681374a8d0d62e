#include "dsp56k/jit/block_exit.h"

#include <cstdint>

#include "dsp56k/core/dsp.h"
#include "dsp56k/jit/jit_offsets.h"

namespace dsp56k::blockExit {
namespace off = jitOffsets;

namespace {
// scratch = the cycle target of the run: rbx-relative when it lies near enough to the register
// block (the recompiler and its DSP do not move)
void loadCycleTarget(JitEmitter& a, const DSP& dsp, const uint64_t* cycleTarget, const x86::Gpq& scratch) {
    const int64_t d = reinterpret_cast<intptr_t>(cycleTarget) - reinterpret_cast<intptr_t>(&dsp.regs);
    if (d >= INT32_MIN && d <= INT32_MAX) {
        a.mov(scratch, x86::qword_ptr(x86::rbx, static_cast<int32_t>(d)));
        return;
    }
    a.mov(scratch, asmjit::imm(reinterpret_cast<uint64_t>(cycleTarget)));
    a.mov(scratch, x86::qword_ptr(scratch));
}
}  // namespace

void emitContinueCheck(JitEmitter& a, const DSP& dsp, const uint64_t* cycleTarget, const x86::Gpq& scratch,
                       const asmjit::Label& toDispatcher) {
    const IPeripherals* px = dsp.peripheralsX;
    if (!px || !cycleTarget) {
        a.jmp(toDispatcher);
        return;
    }
    // the cycle target of the run (0 outside execUntilCycles)
    loadCycleTarget(a, dsp, cycleTarget, scratch);
    a.cmp(x86::qword_ptr(x86::rbx, off::dspCycles), scratch);
    a.jae(toDispatcher);
    // the exec hook: only the peripheral hook, and only before the next peripheral event
    a.mov(scratch, x86::qword_ptr(x86::rbx, off::dspExecHook));
    a.cmp(scratch, x86::qword_ptr(x86::rbx, off::dspExecPeripherals));
    a.jne(toDispatcher);
    const auto nextExec = static_cast<int32_t>(reinterpret_cast<const char*>(&px->nextExec) -
                                               reinterpret_cast<const char*>(px));
    a.mov(scratch, x86::qword_ptr(x86::rbx, off::dspPeripheralsX));
    a.mov(scratch, x86::qword_ptr(scratch, nextExec));
    a.cmp(scratch, x86::qword_ptr(x86::rbx, off::dspInstructions));
    a.jbe(toDispatcher);
}

void emitEnterEntry(JitEmitter& a, const DSP& dsp, const uint64_t* cycleTarget, uint32_t pc) {
    const asmjit::Label toDispatcher = a.newLabel();
    if (!cycleTarget || pc >= dsp.memory.size(MemArea_P)) {
        a.ret();
        return;
    }
    // the tests of the dispatch loop before a block: the run's target, the exec hook's work
    emitContinueCheck(a, dsp, cycleTarget, x86::rcx, toDispatcher);
    a.mov(x86::r8, x86::qword_ptr(x86::rbx, off::dspEntryTable));
    a.mov(x86::r8, x86::qword_ptr(x86::r8, static_cast<int32_t>(pc * 8)));
    a.mov(x86::rcx, x86::rbx);
    a.mov(x86::edx, pc);
    a.jmp(x86::r8);
    a.bind(toDispatcher);
    a.ret();
}
}  // namespace dsp56k::blockExit
