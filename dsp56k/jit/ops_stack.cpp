// The system stack, jumps, subroutine jumps and returns. A jump stores its target in the next-PC
// slot (34); the block ends after it and its exit continues there.

#include "dsp56k/core/dsp.h"
#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_offsets.h"
#include "dsp56k/jit/jit_ops.h"

namespace dsp56k {
namespace off = jitOffsets;

namespace {
// SR bits a subroutine jump in the vector table clears when it makes the interrupt long
constexpr uint32_t g_longInterruptSrKeep = ~0x38C00u & 0xFFFFFF;

// A push onto the full stack or a pop from the empty one: the DSP reports it and queues the
// stack-error interrupt, as the interpreter does (the push or pop itself still happens). The
// block analysis ends a block after every instruction that moves SSH, so that the interrupt is
// taken at the same instruction boundary as in the interpreter.
void DSP56K_HOSTCALL stackErrorFromJit(DSP* dsp, uint32_t underflow, uint32_t pc) {
    dsp->pcCurrent = pc;
    dsp->onStackError(underflow != 0);
}
}  // namespace

void JitOps::checkStackError(bool underflow) {
    auto& a = m_asm;
    const asmjit::Label fine = a.newLabel();
    a.cmp(x86::dword_ptr(x86::rbx, off::sp), underflow ? 0 : static_cast<int32_t>(g_spFull));
    a.jne(fine);
    emitHostCall2(reinterpret_cast<const void*>(&stackErrorFromJit), underflow ? 1 : 0, m_pc);
    a.bind(fine);
}

void JitOps::incSP() {
    checkStackError(false);
    m_asm.inc(x86::dword_ptr(x86::rbx, off::sp));
    m_asm.inc(x86::byte_ptr(x86::rbx, off::sc));
}

void JitOps::decSP() {
    checkStackError(true);
    m_asm.dec(x86::dword_ptr(x86::rbx, off::sp));
    m_asm.dec(x86::byte_ptr(x86::rbx, off::sc));
}

void JitOps::setSSHSSL(DspValue& ssh, DspValue& ssl) {
    incSP();
    auto& a = m_asm;
    const bool sshImm = ssh.isImmediate();
    const bool sslImm = ssl.isImmediate();
    const x86::Gpq sshReg = sshImm ? x86::Gpq() : x86::gpq(ssh.reg().id());
    const x86::Gpq sslReg = sslImm ? x86::Gpq() : x86::gpq(ssl.reg().id());
    const uint64_t sshValue = sshImm ? (ssh.imm() & 0xFFFFFF) << 24 : 0;
    const uint32_t sslValue = sslImm ? static_cast<uint32_t>(ssl.imm() & 0xFFFFFF) : 0;
    m_dspRegFile.modifySS(
        [&](const x86::Gpq& e) {
            if (sshImm) {
                a.mov(e, asmjit::imm(sshValue | sslValue));
            } else {
                a.rotateRight(e, sshReg, 40);
                if (sslImm && sslValue) a.or_(e, sslValue);
            }
            if (!sslImm) a.or_(e, sslReg);
        },
        false);
}

void JitOps::pushPCSR() {
    DspValue pc(m_block);
    if (m_loopEndEmitted || m_mode == JitOpsMode::Vector) {
        pc = DspValue(m_block, slot::PC, true, false);
    } else if (m_mode == JitOpsMode::VectorCheck) {
        pc.makeTemp(DspValue::Temp24);
        m_asm.mov(pc.r32(), m_pc + m_instructionWords);
        ScratchReg s(m_block);
        getInterruptState(s.r64());
        const asmjit::Label skip = m_asm.newLabel();
        m_asm.cmp(s.r32(), 2);
        m_asm.jne(skip);
        m_block.regs().read(s.r64(), slot::PC);
        m_asm.mov(pc.r32(), s.r32());
        m_asm.bind(skip);
    } else {
        pc.setImm24(static_cast<int32_t>((m_pc + m_instructionWords) & 0xFFFFFF));
    }
    m_ccrRead |= ccr::All;
    ccr_computeAll();
    DspValue sr(m_block, slot::SR, true, false);
    setSSHSSL(pc, sr);
}

void JitOps::jmp(DspValue& target) { m_dspRegFile.setPC(target); }

void JitOps::jmp(uint32_t target) {
    DspValue t(m_block, static_cast<int32_t>(target & 0xFFFFFF), DspValue::Immediate24);
    jmp(t);
}

void JitOps::jsr(DspValue& target) {
    pushPCSR();
    m_dspRegFile.setPC(target);
    if (m_mode == JitOpsMode::Normal) return;
    DspRegisterCache& cache = m_block.regs();
    DspRegHandle sr(m_block, static_cast<int32_t>(slot::SR), true, true);
    const asmjit::Label skip = m_asm.newLabel();
    if (m_mode == JitOpsMode::VectorCheck) {
        ScratchReg s(m_block);
        getInterruptState(s.r64());
        m_asm.cmp(s.r32(), 2);
        m_asm.jnz(skip);
    }
    m_asm.and_(x86::gpd(sr.get().id()), g_longInterruptSrKeep);
    setInterruptState(3);
    m_asm.bind(skip);
    (void)cache;
}

void JitOps::jsr(uint32_t target) {
    DspValue t(m_block, static_cast<int32_t>(target & 0xFFFFFF), DspValue::Immediate24);
    jsr(t);
}

void JitOps::rts() {
    DspValue pc(m_block, slot::PC, false, true);
    m_dspRegFile.getSS(pc.r64());
    m_asm.shr(pc.r64(), 24);
    decSP();
}

void JitOps::rti() {
    {
        DspValue sr(m_block, slot::SR, false, true);
        m_dspRegFile.getSS(sr.r64());
        m_asm.and_(sr.r32(), 0xFFFFFF);
    }
    m_ccrWritten |= ccr::All;
    m_ccrDirty = 0;
    rts();
}

void JitOps::getInterruptState(const x86::Gp& reg) {
    m_asm.mov(x86::gpd(reg.id()), x86::dword_ptr(x86::rbx, off::dspInterruptState));
}

void JitOps::setInterruptState(uint32_t state) {
    auto& a = m_asm;
    a.mov(x86::dword_ptr(x86::rbx, off::dspInterruptState), state);
    DSP::ExecHook hook = nullptr;
    if (state == 1) hook = &DSP::restoreExecHook;
    if (state == 3) hook = &DSP::execHookNop;
    if (!hook) return;
    ScratchReg t(m_block);
    a.mov(t.r64(), asmjit::imm(reinterpret_cast<uint64_t>(hook)));
    a.mov(x86::qword_ptr(x86::rbx, off::dspExecHook), t.r64());
}
}  // namespace dsp56k
