// Calls from generated code into host functions (declared DSP56K_HOSTCALL): the DSP object
// first, then 32-bit arguments. Argument registers that hold cached DSP registers are saved
// around the call; the rest of the call (live volatile registers, alignment, shadow space) is
// JitStackHelper::call. Cached registers are not written back here: callers whose function
// reads DSP registers do that first.

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_offsets.h"
#include "dsp56k/jit/jit_ops.h"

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
}  // namespace dsp56k
