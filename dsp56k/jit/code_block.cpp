#include "dsp56k/jit/code_block.h"

#include <cstdio>

#include "dsp56k/core/dsp.h"
#include "dsp56k/jit/jit_offsets.h"

namespace dsp56k {
namespace off = jitOffsets;

namespace {
// The non-volatile general-purpose registers, in the order the trampolines push them.
const x86::Gpq g_saved[] = {x86::rbx, x86::r12, x86::r13, x86::rsi, x86::rbp, x86::rdi, x86::r14, x86::r15};

// Frame slots of execLoop and execUntilCycles (after the pushes and sub rsp, 104). The last 32
// bytes of every frame keep xmm6 and xmm7, which blocks use (a host loop's pass counter) and
// the caller expects back.
constexpr int32_t g_slotDsp = 32;
constexpr int32_t g_slotArg = 40;
constexpr int32_t g_slotPeripheralHook = 48;
constexpr int32_t g_slotNextExec = 56;
constexpr uint32_t g_loopFrame = 104;
constexpr uint32_t g_oneFrame = 72;
constexpr uint32_t g_xmmSaveBytes = 32;
}  // namespace

JitTrampolines::JitTrampolines(DSP& dsp, asmjit::JitRuntime& blockRuntime) : m_dsp(dsp), m_blockRuntime(blockRuntime) {}

JitTrampolines::~JitTrampolines() {
    for (void* p : m_deferredReleases) m_blockRuntime.release(p);
}

void JitTrampolines::initCodeHolder(asmjit::CodeHolder& code) {
    code.init(m_runtime.environment());
    if (m_validate) code.setLogger(&m_logger);
    code.setErrorHandler(&m_errorHandler);
}

template <typename F>
F JitTrampolines::add(asmjit::CodeHolder& code) {
    F fn = nullptr;
    if (m_runtime.add(&fn, &code) != asmjit::kErrorOk) return nullptr;
    return fn;
}

void JitTrampolines::emitPrologue(JitEmitter& a, uint32_t frame) {
    for (const auto& r : g_saved) a.push(r);
    a.sub(x86::rsp, frame);
    saveXmm(a, frame);
}

void JitTrampolines::saveXmm(JitEmitter& a, uint32_t frame) {
    const int32_t at = static_cast<int32_t>(frame - g_xmmSaveBytes);
    a.movdqu(x86::xmmword_ptr(x86::rsp, at), x86::xmm6);
    a.movdqu(x86::xmmword_ptr(x86::rsp, at + 16), x86::xmm7);
}

void JitTrampolines::emitEpilogue(JitEmitter& a, uint32_t frame) {
    const int32_t at = static_cast<int32_t>(frame - g_xmmSaveBytes);
    a.movdqu(x86::xmm6, x86::xmmword_ptr(x86::rsp, at));
    a.movdqu(x86::xmm7, x86::xmmword_ptr(x86::rsp, at + 16));
    a.add(x86::rsp, frame);
    for (int i = 7; i >= 0; --i) a.pop(g_saved[i]);
    a.ret();
}

// One dispatch: the exec hook when it is not the peripheral hook or when the next peripheral
// event is due, then the entry table's function for PC (rcx = DspRegs, edx = PC).
void JitTrampolines::emitDispatch(JitEmitter& a, bool windowCheck, const asmjit::Label& exit) {
    const asmjit::Label callHook = a.newLabel();
    const asmjit::Label noHook = a.newLabel();
    a.mov(x86::r8, x86::qword_ptr(x86::rbx, off::dspExecHook));
    a.cmp(x86::r8, x86::qword_ptr(x86::rsp, g_slotPeripheralHook));
    a.jne(callHook);
    a.mov(x86::r10, x86::qword_ptr(x86::rsp, g_slotNextExec));
    a.mov(x86::r11, x86::qword_ptr(x86::r10));
    a.cmp(x86::r11, x86::qword_ptr(x86::rbx, off::dspInstructions));
    a.ja(noHook);
    a.bind(callHook);
    // (the hook of a long interrupt's routine does nothing: not called)
    a.mov(x86::r10, asmjit::imm(reinterpret_cast<uint64_t>(&DSP::execHookNop)));
    a.cmp(x86::r8, x86::r10);
    a.je(noHook);
    a.mov(x86::rcx, x86::qword_ptr(x86::rsp, g_slotDsp));
    a.call(x86::r8);
    // what the hook did (an interrupt taken, the next peripheral event moved) is for the next
    // block's guard to work out
    a.mov(x86::qword_ptr(x86::rbx, off::dspBlockCycleLimit), 0);
    a.bind(noHook);
    a.mov(x86::r8, x86::qword_ptr(x86::rbx, off::dspEntryTable));
    a.mov(x86::edx, x86::dword_ptr(x86::rbx, off::pc));
    if (windowCheck) {
        a.cmp(x86::edx, m_dsp.memory.size(MemArea_P));
        a.jae(exit);
    }
    a.mov(x86::r8, x86::qword_ptr(x86::r8, x86::rdx, 3));
    a.mov(x86::rcx, x86::rbx);
    a.call(x86::r8);
}

void JitTrampolines::generateExecLoop() {
    asmjit::CodeHolder code;
    initCodeHolder(code);
    JitEmitter a(&code);
    a.addDiagnosticOptions(asmjit::DiagnosticOptions::kValidateIntermediate |
                           asmjit::DiagnosticOptions::kValidateAssembler);
    emitPrologue(a, g_loopFrame);
    a.mov(x86::qword_ptr(x86::rsp, g_slotDsp), x86::rcx);
    a.mov(x86::dword_ptr(x86::rsp, g_slotArg), x86::edx);
    a.mov(x86::rax, asmjit::imm(reinterpret_cast<uint64_t>(m_dsp.execPeripherals)));
    a.mov(x86::qword_ptr(x86::rsp, g_slotPeripheralHook), x86::rax);
    a.mov(x86::rax, asmjit::imm(reinterpret_cast<uint64_t>(&m_dsp.peripheralsX->nextExec)));
    a.mov(x86::qword_ptr(x86::rsp, g_slotNextExec), x86::rax);
    a.lea(x86::rbx, x86::ptr(x86::rcx, static_cast<int32_t>(off::regsInDsp)));
    const asmjit::Label head = a.newNamedLabel("beginExec8times");
    const asmjit::Label exit = a.newLabel();
    a.align(asmjit::AlignMode::kCode, 64);
    a.bind(head);
    for (int i = 0; i < 8; ++i) emitDispatch(a, false, exit);
    a.dec(x86::dword_ptr(x86::rsp, g_slotArg));
    a.jnz(head);
    a.bind(exit);
    emitEpilogue(a, g_loopFrame);
    a.finalize();
    m_execLoop = add<ExecLoopFunc>(code);
    m_execLoopSize = code.codeSize();
}

void JitTrampolines::generateExecOne() {
    asmjit::CodeHolder code;
    initCodeHolder(code);
    JitEmitter a(&code);
    a.addDiagnosticOptions(asmjit::DiagnosticOptions::kValidateIntermediate |
                           asmjit::DiagnosticOptions::kValidateAssembler);
    for (const auto& r : g_saved) a.push(r);
    a.mov(x86::rbx, x86::rcx);
    a.sub(x86::rsp, g_oneFrame);
    saveXmm(a, g_oneFrame);
    a.call(x86::r8);
    emitEpilogue(a, g_oneFrame);
    a.finalize();
    m_execOne = add<ExecOneFunc>(code);
    m_execOneSize = code.codeSize();
}

void JitTrampolines::generateExecUntilCycles() {
    asmjit::CodeHolder code;
    initCodeHolder(code);
    JitEmitter a(&code);
    a.addDiagnosticOptions(asmjit::DiagnosticOptions::kValidateIntermediate |
                           asmjit::DiagnosticOptions::kValidateAssembler);
    emitPrologue(a, g_loopFrame);
    a.mov(x86::qword_ptr(x86::rsp, g_slotDsp), x86::rcx);
    a.mov(x86::qword_ptr(x86::rsp, g_slotArg), x86::rdx);
    a.mov(x86::rax, asmjit::imm(reinterpret_cast<uint64_t>(m_dsp.execPeripherals)));
    a.mov(x86::qword_ptr(x86::rsp, g_slotPeripheralHook), x86::rax);
    a.mov(x86::rax, asmjit::imm(reinterpret_cast<uint64_t>(&m_dsp.peripheralsX->nextExec)));
    a.mov(x86::qword_ptr(x86::rsp, g_slotNextExec), x86::rax);
    a.lea(x86::rbx, x86::ptr(x86::rcx, static_cast<int32_t>(off::regsInDsp)));
    const asmjit::Label head = a.newNamedLabel("beginExecUntilCycles");
    const asmjit::Label exit = a.newLabel();
    a.align(asmjit::AlignMode::kCode, 64);
    a.bind(head);
    emitDispatch(a, true, exit);
    a.mov(x86::r10, x86::qword_ptr(x86::rsp, g_slotArg));
    a.cmp(x86::qword_ptr(x86::rbx, off::dspCycles), x86::r10);
    a.jb(head);
    a.bind(exit);
    emitEpilogue(a, g_loopFrame);
    a.finalize();
    m_execUntilCycles = add<ExecUntilCyclesFunc>(code);
    m_execUntilCyclesSize = code.codeSize();
}

void JitTrampolines::printAddresses() {
    std::fprintf(stderr, "[TRAMP] genDspAddr=%p execLoop=%p execOne=%p execUntilCycles=%p funcRecreate=%p\n",
                 static_cast<void*>(&m_dsp), reinterpret_cast<void*>(m_execLoop), reinterpret_cast<void*>(m_execOne),
                 reinterpret_cast<void*>(m_execUntilCycles), nullptr);
}

void JitTrampolines::dump() {
    generateExecLoop();
    generateExecOne();
    generateExecUntilCycles();
    printAddresses();
}

namespace {
// The cycle target and link limit of a run, put back when the run ends (runs nest: an entry
// function may run a block through execOne inside a run of execUntilCycles).
struct CycleTargetScope {
    uint64_t& target;
    uint64_t& limit;
    const uint64_t savedTarget, savedLimit;
    CycleTargetScope(uint64_t& t, uint64_t& l, uint64_t targetValue, uint64_t limitValue)
        : target(t), limit(l), savedTarget(t), savedLimit(l) {
        target = targetValue;
        limit = limitValue;
    }
    ~CycleTargetScope() {
        target = savedTarget;
        limit = savedLimit;
    }
};
}  // namespace

void JitTrampolines::execOne(DspRegs* regs, uint32_t pc, JitEntryFunc entry) {
    // A run of its own; a block run from inside another run (by an entry's wrapper, or right
    // after it was compiled) is part of that run and keeps its target and limit.
    const bool nested = m_depth != 0;
    CycleTargetScope target(m_cycleTarget, m_linkCycleLimit, nested ? m_cycleTarget : 0,
                            nested ? m_linkCycleLimit : m_dsp.cycles + g_stepLinkCycles);
    if (!nested) m_dsp.blockCycleLimit = 0;
    ++m_depth;
    m_execOne(regs, pc, entry);
    leave();
}

bool JitTrampolines::execUntilCycles(DSP* dsp, uint64_t targetCycles) {
    if (!m_execUntilCycles) return false;
    CycleTargetScope target(m_cycleTarget, m_linkCycleLimit, targetCycles, targetCycles);
    m_dsp.blockCycleLimit = 0;
    ++m_depth;
    m_execUntilCycles(dsp, targetCycles);
    leave();
    return true;
}

bool JitTrampolines::execLoop(DSP* dsp, uint32_t passes) {
    if (!m_execLoop || !passes) return false;
    CycleTargetScope target(m_cycleTarget, m_linkCycleLimit, 0, m_dsp.cycles + g_stepLinkCycles);
    m_dsp.blockCycleLimit = 0;
    ++m_depth;
    m_execLoop(dsp, passes);
    leave();
    return true;
}

void JitTrampolines::releaseCode(void* code) {
    if (!code) return;
    if (m_depth == 0)
        m_blockRuntime.release(code);
    else
        m_deferredReleases.push_back(code);
}

void JitTrampolines::leave() {
    if (--m_depth != 0) return;
    for (void* p : m_deferredReleases) m_blockRuntime.release(p);
    m_deferredReleases.clear();
}
}  // namespace dsp56k
