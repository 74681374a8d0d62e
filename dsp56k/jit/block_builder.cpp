#include "dsp56k/jit/block_builder.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "dsp56k/core/dsp.h"
#include "dsp56k/jit/block_chain.h"
#include "dsp56k/jit/block_exit.h"
#include "dsp56k/jit/host_abi.h"
#include "dsp56k/jit/jit.h"
#include "dsp56k/jit/jit_offsets.h"
#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/loop_address_ranges.h"

namespace dsp56k {
namespace off = jitOffsets;

namespace {
std::vector<x86::Reg> gpScratchRegs() { return {hostAbi::g_scratchGps.begin(), hostAbi::g_scratchGps.end()}; }
std::vector<x86::Reg> xmmScratchRegs() { return {hostAbi::g_scratchXmm}; }

constexpr uint32_t g_hostAlways = 15;  // jumpToBlock: unconditional
constexpr uint32_t g_hostEqual = 4;
constexpr uint32_t g_srLF = 0x8000;
constexpr RegisterMask g_modeRegisters =
    (RegisterMask(1) << static_cast<uint32_t>(RegMR)) | (RegisterMask(1) << static_cast<uint32_t>(RegEMR));

// A host loop's block that its entry finds without its loop running (LF clear, or the loop that
// runs ends elsewhere) or with its addresses outside their areas: the instructions of one pass in
// the interpreter's steps (run_limits.h), then back to the dispatch loop.
void DSP56K_HOSTCALL jitStepBlock(DSP* dsp, uint32_t start, uint32_t end) {
    static_cast<Jit*>(dsp->jit)->stepInsideBlock(start, start, end);
}

// The LC at which a host loop leaves for the dispatch loop: after the passes whose instructions
// may all start before DSP::blockCycleLimit (run_limits.h; the block's own test found that the
// first pass's may). A pass takes bodyCycles, its instructions but the last cyclesBeforeLast.
// 0: all passes may run.
void DSP56K_HOSTCALL jitSetLoopPassLimit(DSP* dsp, uint32_t cyclesBeforeLast, uint32_t bodyCycles) {
    const uint64_t limit = dsp->blockCycleLimit;
    const uint64_t first = dsp->cycles + cyclesBeforeLast;
    const uint64_t passes = limit > first && bodyCycles ? (limit - 1 - first) / bodyCycles + 1 : 1;
    const uint32_t lc = dsp->regs.lc;
    dsp->loopPassLimit = passes < lc ? static_cast<uint32_t>(lc - passes) : 0;
}

// The passes of a host loop, and the step that counts one (all ones: subtracting it adds one),
// or, where the passes are taken from LC, LC at the latest entry of the loop head.
using hostAbi::g_passCount;
using hostAbi::g_passStep;
}  // namespace

// ---- JitBlockRuntimeData ----

void JitBlockRuntimeData::reset() {
    code = nullptr;
    lastWords = lastOpcode = lastExtensionWord = 0;
    instructionCount = cycleCount = 0;
    text.clear();
    linkTarget = linkFallThrough = g_noAddress;
    codeSize = 0;
    info.reset();
    linkedFrom.clear();
    storesPc = emitting = false;
    listing.clear();
    hostListing.clear();
    withExits = nullptr;
    loopPassPlans.clear();
}

void JitBlockRuntimeData::resolveListing(JitEntryFunc codeAddress, asmjit::CodeHolder& holder) {
    code = codeAddress;
    codeSize = holder.codeSize();
    for (JitListingEntry& e : listing) {
        if (e.begin.isValid() && holder.isLabelBound(e.begin)) e.beginOffset = holder.labelOffset(e.begin);
        if (e.end.isValid() && holder.isLabelBound(e.end)) e.endOffset = holder.labelOffset(e.end);
    }
}

// ---- JitBlock ----

JitBlock::JitBlock(JitEmitter& emitter, DSP& dsp, uint32_t* pendingPWrite, const JitSettings& settings)
    : m_pendingPWrite(pendingPWrite),
      m_emitter(&emitter),
      m_dsp(dsp),
      m_stack(*this),
      m_xmmScratch(xmmScratchRegs()),
      m_gpScratch(gpScratchRegs()),
      m_regFile(*this),
      m_regs(*this),
      m_mem(*this),
      m_settings(settings) {
    m_cyclesPerInstruction.reserve(64);
    m_checkpoints.reserve(16);
}

void JitBlock::reset(const JitSettings& settings) {
    m_settings = settings;
    m_stack.reset();
    m_gpScratch.reset();
    m_xmmScratch.reset();
    m_regFile.reset();
    m_regs.reset();
    raxInUse = rcxInUse = false;
    checkpointRequested = false;
    deferredCode.clear();
    m_checkpoints.clear();
    m_modeOverride = false;
    m_hasMode = false;
    m_mode = 0;
    m_addressesInRange = 0;
    m_addressesProven = 0;
    m_hasIterationState = false;
    m_memoryBase = x86::Gpq();
    m_memoryBasePtr = nullptr;
}

const void* JitBlock::regsAddress() const { return &m_dsp.regs; }

void JitBlock::addToHostMem(const asmjit::Operand& value, const void* host) {
    auto& a = asm_();
    const int64_t d = reinterpret_cast<intptr_t>(host) - reinterpret_cast<intptr_t>(regsAddress());
    x86::Mem m;
    if (fitsInt32(d)) {
        m = x86::qword_ptr(x86::rbx, static_cast<int32_t>(d));
    } else {
        a.mov(x86::rax, asmjit::imm(reinterpret_cast<uint64_t>(host)));
        m = x86::qword_ptr(x86::rax);
    }
    if (value.isImm())
        a.add(m, value.as<asmjit::Imm>());
    else
        a.add(m, x86::gpq(value.as<x86::Reg>().id()));
}

void JitBlock::addCounters(asmjit::BaseNode* position, uint32_t instructions, uint32_t cycles) {
    auto& a = asm_();
    asmjit::BaseNode* const end = a.cursor();
    a.setCursor(position);
    addToHostMem(asmjit::imm(instructions), &m_dsp.instructions);
    addToHostMem(asmjit::imm(cycles), &m_dsp.cycles);
    a.setCursor(end == position ? a.cursor() : end);
}

void JitBlock::loadBlockAddress(const x86::Gpq& reg, const JitBlockRuntimeData& other) {
    auto& a = asm_();
    const int64_t d = reinterpret_cast<intptr_t>(other.code) - reinterpret_cast<intptr_t>(regsAddress());
    if (fitsInt32(d))
        a.lea(reg, x86::ptr(x86::rbx, static_cast<int32_t>(d)));
    else
        a.mov(reg, asmjit::imm(reinterpret_cast<uint64_t>(other.code)));
}

void JitBlock::jumpToBlock(const JitBlockRuntimeData& other, uint32_t hostCondition) {
    auto& a = asm_();
    loadBlockAddress(x86::rdx, other);
    if (hostCondition == g_hostAlways) {
        a.jmp(x86::rdx);
        return;
    }
    const asmjit::Label skip = a.newLabel();
    a.j(static_cast<x86::CondCode>(hostCondition ^ 1), skip);
    a.jmp(x86::rdx);
    a.bind(skip);
}

void JitBlock::jumpToEitherBlock(const JitBlockRuntimeData& taken, const JitBlockRuntimeData& notTaken) {
    auto& a = asm_();
    loadBlockAddress(x86::rdx, taken);
    loadBlockAddress(x86::r8, notTaken);
    a.cmove(x86::r8, x86::rdx);
    a.jmp(x86::r8);
}

void JitBlock::emitLoopTest(const x86::Gp& nextPcReg, const x86::Gp& lcReg, uint32_t pc, const asmjit::Label& target,
                            uint32_t cyclesBeforeLast) {
    auto& a = asm_();
    const asmjit::Label skip = a.newLabel();
    if (m_settings.maxDoIterations) {
        a.test(x86::gpd(lcReg.id()), m_settings.maxDoIterations - 1);
        a.jz(skip);
    }
    a.cmp(x86::gpd(nextPcReg.id()), pc);
    a.jne(skip);
    // the pass goes on in the block where all its instructions may start before the dispatch
    // loop's turn, as the block's test at its entry has it (rcx holds nothing here)
    a.mov(x86::rcx, x86::qword_ptr(x86::rbx, off::dspCycles));
    if (cyclesBeforeLast) a.add(x86::rcx, cyclesBeforeLast);
    a.cmp(x86::rcx, x86::qword_ptr(x86::rbx, off::dspBlockCycleLimit));
    a.jb(target);
    a.bind(skip);
}

bool JitBlock::emitSteppedBlock(JitBlockRuntimeData& r, uint32_t pc, uint32_t nextPc) {
    // the interpreter's step counts the instruction
    auto& a = asm_();
    a.sub(x86::rsp, hostAbi::g_shadowSpace + 8);
    a.lea(x86::rcx, x86::ptr(x86::rbx, off::dspObject));
    a.mov(x86::edx, pc);
    a.mov(x86::r8d, nextPc);
    a.mov(x86::rax, asmjit::imm(reinterpret_cast<uint64_t>(&jitStepBlock)));
    a.call(x86::rax);
    a.add(x86::rsp, hostAbi::g_shadowSpace + 8);
    a.ret();
    TWord op, ext;
    m_dsp.memory.getOpcode(pc, op, ext);
    r.lastOpcode = op;
    r.lastExtensionWord = ext;
    r.lastWords = r.info.words;
    r.instructionCount = 1;
    r.cycleCount = m_cyclesPerInstruction.empty() ? 1 : m_cyclesPerInstruction[0];
    r.storesPc = true;
    m_regs.reset();
    m_runtimeData = nullptr;
    r.emitting = false;
    return true;
}

void JitBlock::noteUnforeseenTime() {
    auto& a = asm_();
    // the counters are exact at the instruction's start (for the rest guard after it)
    checkpointRequested = true;
    m_unforeseenInInstruction = true;
    if (m_inHostLoopBody) a.mov(x86::dword_ptr(x86::rbx, off::dspLoopPassLimit), 0x7FFFFFFF);
    a.mov(x86::qword_ptr(x86::rbx, off::dspBlockCycleLimit), 0);
}

void JitBlock::emitLoopPassLimit(asmjit::BaseNode* at, uint32_t cyclesBeforeLast, uint32_t bodyCycles) {
    auto& a = asm_();
    asmjit::BaseNode* const end = a.cursor();
    a.setCursor(at);
    const asmjit::Label slow = a.newLabel(), none = a.newLabel(), done = a.newLabel();
    // (rax and rcx hold nothing before the loop head; LC in DspRegs is the loop's)
    a.mov(x86::eax, x86::dword_ptr(x86::rbx, off::lc));
    a.sub(x86::eax, 1);
    a.jbe(none);  // one pass at most
    // all LC passes: the last instruction of the last pass starts below the limit
    if (bodyCycles == 1)
        a.mov(x86::rcx, x86::rax);
    else
        a.imul(x86::rcx, x86::rax, bodyCycles);
    a.add(x86::rcx, x86::qword_ptr(x86::rbx, off::dspCycles));
    if (cyclesBeforeLast) a.add(x86::rcx, cyclesBeforeLast);
    a.cmp(x86::rcx, x86::qword_ptr(x86::rbx, off::dspBlockCycleLimit));
    a.jae(slow);
    a.bind(none);
    a.mov(x86::dword_ptr(x86::rbx, off::dspLoopPassLimit), 0);
    a.bind(done);
    a.setCursor(end);
    // the passes that may run, computed by the host (where the loop reaches the limit)
    deferredCode.push_back([this, slow, done, cyclesBeforeLast, bodyCycles] {
        auto& a = asm_();
        a.bind(slow);
        // the volatile registers of the register cache (the head's values) and an aligned stack
        const x86::Gpq saved[] = {x86::rdx, x86::r8, x86::r9, x86::r11};
        for (const x86::Gpq& reg : saved) a.push(reg);
        a.mov(x86::rax, x86::rsp);
        a.and_(x86::rsp, -16);
        a.sub(x86::rsp, hostAbi::g_shadowSpace + 16);
        a.mov(x86::qword_ptr(x86::rsp, hostAbi::g_shadowSpace), x86::rax);
        a.lea(x86::rcx, x86::ptr(x86::rbx, off::dspObject));
        a.mov(x86::edx, cyclesBeforeLast);
        a.mov(x86::r8d, bodyCycles);
        a.mov(x86::rax, asmjit::imm(reinterpret_cast<uint64_t>(&jitSetLoopPassLimit)));
        a.call(x86::rax);
        a.mov(x86::rsp, x86::qword_ptr(x86::rsp, hostAbi::g_shadowSpace));
        for (int i = 3; i >= 0; --i) a.pop(saved[i]);
        a.jmp(done);
    });
}

void JitBlock::emitBlockGuard(asmjit::BaseNode* at, uint32_t pc, uint32_t cyclesBeforeLast, uint32_t end) {
    auto& a = asm_();
    asmjit::BaseNode* const cursor = a.cursor();
    a.setCursor(at);
    const asmjit::Label slow = a.newLabel(), runs = a.newLabel();
    // (the block has just been entered: rax holds nothing)
    a.mov(x86::rax, x86::qword_ptr(x86::rbx, off::dspCycles));
    if (cyclesBeforeLast) a.add(x86::rax, cyclesBeforeLast);
    a.cmp(x86::rax, x86::qword_ptr(x86::rbx, off::dspBlockCycleLimit));
    a.jae(slow);
    a.bind(runs);
    a.setCursor(cursor);
    deferredCode.push_back([this, slow, runs, pc, cyclesBeforeLast, end] {
        auto& a = asm_();
        // entered as a function: rsp is 8 off a multiple of 16 and nothing is pushed
        a.bind(slow);
        a.sub(x86::rsp, hostAbi::g_shadowSpace + 8);
        a.lea(x86::rcx, x86::ptr(x86::rbx, off::dspObject));
        a.mov(x86::edx, pc);
        a.mov(x86::r8d, cyclesBeforeLast);
        a.mov(x86::r9d, end);
        a.mov(x86::rax, asmjit::imm(reinterpret_cast<uint64_t>(&Jit::blockGuard)));
        a.call(x86::rax);
        a.add(x86::rsp, hostAbi::g_shadowSpace + 8);
        a.test(x86::eax, x86::eax);
        a.jnz(runs);
        a.ret();
    });
}

void JitBlock::emitRestGuard(JitBlockRuntimeData& r, uint32_t start, uint32_t next, uint32_t instructions,
                             uint32_t cycles) {
    auto& a = asm_();
    const asmjit::Label runs = a.newLabel();
    // (between two instructions: rax holds nothing) a call left the limit at 0
    a.cmp(x86::qword_ptr(x86::rbx, off::dspBlockCycleLimit), 0);
    a.jne(runs);
    {
        ArgRegGuard g0(*this, 0), g1(*this, 1), g2(*this, 2), g3(*this, 3);
        a.lea(x86::rcx, x86::ptr(x86::rbx, off::dspObject));
        a.mov(x86::edx, instructions);
        a.mov(x86::r8d, cycles);
        a.mov(x86::r9d, 0x7FFFFFFF);
        m_restGuards.push_back({a.cursor(), r.cycleCount});
        m_stack.call(reinterpret_cast<const void*>(&Jit::restGuard));
    }
    a.test(x86::eax, x86::eax);
    a.jnz(runs);
    emitWayOut(r, start, next, instructions, cycles);
    m_unforeseenInInstruction = false;
    a.bind(runs);
}

void JitBlock::emitWayOut(JitBlockRuntimeData& r, uint32_t start, uint32_t next, uint32_t instructions,
                          uint32_t cycles) {
    auto& a = asm_();
    // The way out, which nothing after it shares: the registers and SR in the register block,
    // the instruction before counted, PC at the next one.
    m_regs.pinParkedValues();
    const DspRegisterCache::State state = m_regs.state();
    const uint32_t dirty = m_regFile.ccrDirty();
    {
        JitOps ops(*this, r, m_opsMode);
        ops.ccr_computeDirty(dirty);
    }
    m_regs.writeBackAll();
    a.mov(x86::dword_ptr(x86::rbx, off::pc), next);
    if (instructions) {
        addToHostMem(asmjit::imm(instructions), &m_dsp.instructions);
        addToHostMem(asmjit::imm(cycles), &m_dsp.cycles);
    }
    {
        ArgRegGuard g0(*this, 0), g1(*this, 1), g2(*this, 2);
        a.lea(x86::rcx, x86::ptr(x86::rbx, off::dspObject));
        a.mov(x86::edx, start);
        a.mov(x86::r8d, next);
        m_stack.call(reinterpret_cast<const void*>(&Jit::leaveAt));
    }
    if (!m_restExit.isValid()) m_restExit = a.newLabel();
    a.jmp(m_restExit);
    m_regs.setState(state);
    m_regFile.ccrDirty() = dirty;
}

bool JitBlock::emit(JitBlockRuntimeData& r, JitBlockChain* chain, uint32_t pc, const JitCacheTable* cache,
                    const JitAddressSet& volatileP, const JitLoopMap& doLoops, const JitAddressSet& loopEnds,
                    bool profiling) {
    auto& a = asm_();

    // ---- prologue ----
    r.emitting = true;
    m_profiling = profiling;
    m_runtimeData = &r;
    m_chain = chain;
    m_blockStart = pc;
    m_hasIterationState = false;
    m_inHostLoopBody = false;
    m_leaveMappings.clear();
    m_restGuards.clear();
    m_restExit = asmjit::Label();
    m_fusedBackEdge = nullptr;
    deferredCode.clear();
    if (!m_modeOverride) {
        m_hasMode = chain != nullptr && !m_settings.compileWithoutMode;
        m_mode = m_hasMode ? chain->mode() : 0;
    }
    m_opsMode = pc >= 0x100                           ? JitOpsMode::Normal
                : m_settings.vectorAreaInterruptAware ? JitOpsMode::VectorCheck
                                                      : JitOpsMode::Vector;
    r.text.clear();
    asmjit::BaseNode* prologuePosition = a.cursor();
    // the block's test of its run's limit comes first of all (emitBlockGuard)
    asmjit::BaseNode* const guardPosition = prologuePosition;
    const asmjit::Label loopBegin = a.newLabel();
    a.bind(loopBegin);

    getInfo(r.info, m_dsp, pc, m_settings, cache, volatileP, doLoops, loopEnds, &m_cyclesPerInstruction,
            chain ? &chain->hotEntries() : nullptr, m_tailOf);
    const JitBlockInfo& info = r.info;
    const uint32_t nextPc = (pc + info.words) & g_mask24;
    if (info.kind == BlockKindSteppedLoopEnd) return emitSteppedBlock(r, pc, nextPc);

    // A DO-loop body that is this whole block runs as a host loop: the registers it uses are
    // loaded once before the loop head, and the loop end jumps back to the head while they are
    // still held in the same host registers (otherwise they are stored and the block starts
    // again).
    // A body that may change the mode (a modifier register, a mode bit of SR) does not loop in
    // the block: each pass returns to the dispatch loop, whose entry switches to the chain of the
    // new mode before the next pass.
    const bool modeMayChange = info.flags & BlockFlagModeChange;
    // Nor does a body whose last instruction writes LA or LC (the host loop keeps them where it
    // found them at its entry).
    const bool writesLoopRegisters = info.registersWritten & ((RegisterMask(1) << static_cast<uint32_t>(RegLA)) |
                                                              (RegisterMask(1) << static_cast<uint32_t>(RegLC)));
    // (a block compiled with its exits makes one pass)
    const bool hostLoop = (info.flags & BlockFlagStartsAfterDo) && info.kind == BlockKindLoopEnd &&
                          !(info.flags & BlockFlagForeverLoop) && !modeMayChange && !writesLoopRegisters &&
                          !m_withExits;
    const asmjit::Label loopHead = a.newLabel();
    DspRegisterCache::Mapping headMapping{};
    asmjit::BaseNode* headPosition = nullptr;
    const bool knownUnconditionalBranch = info.branchTarget != g_noAddress && !info.branchConditional;
    m_wroteNextPc = !(m_opsMode == JitOpsMode::Vector || info.kind == BlockKindReturn || knownUnconditionalBranch);
    // The fall-through PC of a host loop is written once before the loop head when nothing in
    // the body writes PC (every instruction translated, none run by the core) and no pass
    // leaves with the loop start as PC (an iteration limit): every way back to the head that
    // changed PC writes it again.
    const bool pcBeforeHead = hostLoop && m_wroteNextPc && m_opsMode == JitOpsMode::Normal &&
                              !m_settings.maxDoIterations && !(info.flags & BlockFlagInterpretedInside);
    // A host loop whose body cannot change LF tests LF once when the block is entered, not in
    // every pass: entered with LF clear (a jump into the body outside its loop) the body runs
    // in the interpreter and the block returns.
    m_lfTestedAtEntry = pcBeforeHead && !(info.registersWritten & g_modeRegisters) &&
                        !(info.flags & BlockFlagRepOrPWrite);
    if (m_lfTestedAtEntry) {
        const asmjit::Label withoutLoop = a.newLabel();
        asmjit::BaseNode* const end = a.cursor();
        a.setCursor(prologuePosition);
        a.test(x86::dword_ptr(x86::rbx, off::sr), g_srLF);
        a.jz(withoutLoop);
        // the loop that is active ends here (not after an ENDDO of an inner loop, for example)
        a.cmp(x86::dword_ptr(x86::rbx, off::la), (nextPc - 1) & g_mask24);
        a.jne(withoutLoop);
        prologuePosition = a.cursor();
        a.setCursor(end);
        deferCallAndReturn(withoutLoop, reinterpret_cast<uint64_t>(&jitStepBlock), {pc, nextPc});
    }
    // Rn + LC at the entry is one past the last address the passes of this run may load
    // through Rn (each pass moves Rn by one and LC by one, so that the sum stays while the
    // loop runs): when it is inside the area for each such Rn, the loads need no test. A modulo
    // Rn stays between its buffer's base and the higher of Rn and the buffer's top.
    // Otherwise (or with LC 0) one pass runs in the interpreter and the block returns.
    uint32_t xRegister = 0;
    m_addressesInRange = m_lfTestedAtEntry ? addressesCheckedAtEntry(pc, xRegister) : 0;
    if (m_addressesInRange) {
        const asmjit::Label outside = a.newLabel();
        asmjit::BaseNode* const end = a.cursor();
        a.setCursor(prologuePosition);
        a.cmp(x86::dword_ptr(x86::rbx, off::lc), 0);
        a.je(outside);
        const Memory& memory = m_dsp.memory;
        for (uint32_t n = 0; n < 8; ++n) {
            if (!(m_addressesInRange & (1u << n))) continue;
            const uint32_t size = memory.size(n == xRegister ? MemArea_X : MemArea_Y);
            if (getModeClass(n) == static_cast<int32_t>(jitMode::Modulo)) {
                // (Rn)+ under a modulo Mn goes up to the buffer's top (base + Mn) or wraps
                // down: the highest address it reaches is Rn or the top, whichever is higher
                a.mov(x86::eax, x86::dword_ptr(x86::rbx, off::moduloMask(n)));
                a.not_(x86::eax);
                a.and_(x86::eax, x86::dword_ptr(x86::rbx, off::r(n)));
                a.add(x86::eax, x86::dword_ptr(x86::rbx, off::m(n)));
                a.cmp(x86::eax, x86::dword_ptr(x86::rbx, off::r(n)));
                a.cmovb(x86::eax, x86::dword_ptr(x86::rbx, off::r(n)));
                a.cmp(x86::eax, size);
                a.jae(outside);
                continue;
            }
            a.mov(x86::eax, x86::dword_ptr(x86::rbx, off::lc));
            a.add(x86::eax, x86::dword_ptr(x86::rbx, off::r(n)));
            a.cmp(x86::eax, size);
            a.ja(outside);
        }
        prologuePosition = a.cursor();
        a.setCursor(end);
        deferCallAndReturn(outside, reinterpret_cast<uint64_t>(&jitStepBlock), {pc, nextPc});
    }
    // Other linear registers of the body: where the passes of this run keep every address
    // through them in plain memory (loop_address_ranges.h), their accesses need no peripheral
    // test and their steps of one no mask. Tested only where it holds for the registers as
    // they are now; where it fails at a later entry, one pass runs in the interpreter.
    m_addressesProven = 0;
    if (m_lfTestedAtEntry && !m_addressesInRange && m_hasMode && !m_settings.extraPeripheralEnd) {
        uint32_t linear = 0;
        for (uint32_t n = 0; n < 8; ++n)
            if (getModeClass(n) == static_cast<int32_t>(jitMode::Linear)) linear |= 1u << n;
        const LoopAddressRanges ranges =
            findLoopAddressRanges(m_dsp.getOpcodeMatcher(), m_dsp.memory, pc, info.words, linear);
        const uint32_t limit = std::min({modeSrBit(SrBit_SC) ? 0xFF80u : 0xFFFF80u,
                                         static_cast<uint32_t>(m_dsp.memory.size(MemArea_X)),
                                         static_cast<uint32_t>(m_dsp.memory.size(MemArea_Y))});
        if (ranges.registers && loopAddressRangesHold(ranges, m_dsp.regs, limit)) {
            const asmjit::Label outside = a.newLabel();
            asmjit::BaseNode* const end = a.cursor();
            a.setCursor(prologuePosition);
            a.cmp(x86::dword_ptr(x86::rbx, off::lc), 0);
            a.je(outside);
            emitLoopAddressRangeTest(a, ranges, limit, outside);
            prologuePosition = a.cursor();
            a.setCursor(end);
            deferCallAndReturn(outside, reinterpret_cast<uint64_t>(&jitStepBlock), {pc, nextPc});
            m_addressesProven = ranges.registers;
        }
    }
    if (hostLoop) {
        // the registers the body uses first, then those of the loop end; two cache registers
        // stay free for the temporaries of the body
        uint32_t slots[slot::Count];
        uint32_t n = 0;
        const RegisterMask used = info.registersRead | info.registersWritten;
        auto add = [&](uint32_t s) {
            if (std::find(slots, slots + n, s) == slots + n) slots[n++] = s;
        };
        for (uint32_t s : {slot::A, slot::B, slot::X0, slot::X1, slot::Y0, slot::Y1})
            if (used & m_regs.registerUseMask(s, false)) add(s);
        for (uint32_t s = slot::R0; s < slot::M0; ++s)
            if (used & m_regs.registerUseMask(s, false)) add(s);
        for (uint32_t s : {slot::SR, slot::LC, slot::PC, slot::LA}) add(s);
        m_regs.preload(slots, n, static_cast<uint32_t>(hostAbi::g_cacheGps.size()) - 2);
        if (pcBeforeHead) {
            m_regs.write(slot::PC, DspValue(*this, static_cast<int32_t>(nextPc), DspValue::Immediate24));
            if (!m_regs.isInGp(slot::PC)) throw std::runtime_error("DSP JIT: the host loop's PC is not in a register");
        }
        headMapping = m_regs.mapping();
        // the X area's base (far from DspRegs) in a register of its own, out of the passes:
        // where the passes' addresses are tested at the entry, or where a cache register is
        // free for it (a body of one instruction) or three are (a longer body keeps two)
        if (m_addressesInRange || m_regs.freeGpCount() >= 1u) {
            const uint32_t* base = m_dsp.memory.base(MemArea_X);
            if (!fitsInt32(reinterpret_cast<intptr_t>(base) - reinterpret_cast<intptr_t>(regsAddress()))) {
                const x86::Gpq reg = m_regs.reserveGp();
                if (reg.isValid()) {
                    a.mov(reg, asmjit::imm(reinterpret_cast<uint64_t>(base)));
                    m_memoryBase = reg;
                    m_memoryBasePtr = base;
                }
            }
        }
        headPosition = a.cursor();
        a.bind(loopHead);
    }
    asmjit::BaseNode* const bodyPosition = a.cursor();

    if (m_wroteNextPc && !pcBeforeHead)
        m_regs.write(slot::PC, DspValue(*this, static_cast<int32_t>(nextPc), DspValue::Immediate24));

    r.cycleCount = 0;
    m_checkpoints.clear();
    uint32_t resultFlags = 0;

    // ---- the instructions ----
    const OpcodeMatcher& matcher = m_dsp.getOpcodeMatcher();
    // a call in a host loop's body ends the loop's run after the pass (noteUnforeseenTime)
    m_inHostLoopBody = hostLoop;
    uint32_t consumed = 0;
    // the steps of the block, and the cycles of all of them but the last
    uint32_t steps = 0, cyclesBeforeLast = 0;
    for (uint32_t i = 0; consumed < info.words; ++i) {
        steps = i + 1;
        cyclesBeforeLast = r.cycleCount;
        const uint32_t address = pc + consumed;
        const asmjit::Label start = a.newLabel();
        a.bind(start);
        asmjit::BaseNode* const position = a.cursor();
        const uint32_t instructionsBefore = r.instructionCount;
        const uint32_t cyclesBefore = r.cycleCount;
        checkpointRequested = false;
        m_unforeseenInInstruction = false;
        TWord op, ext;
        m_dsp.memory.getOpcode(address, op, ext);
        const uint32_t expectedWords = getInstructionWords(m_dsp, address);

        JitListingEntry* listingEntry = nullptr;
        if (profiling) {
            r.listing.push_back(JitListingEntry{address, op, ext, 0, 1, a.newLabel(), a.newLabel(), 0, 0, {}});
            listingEntry = &r.listing.back();
            a.bind(listingEntry->begin);
        }

        if (m_settings.beforeInstruction) m_settings.beforeInstruction(address);
        if (m_withExits && i > 0) {
            // the counters are exact here (every instruction is a checkpoint): the block leaves
            // before this instruction where it may not start before the limit
            checkpointRequested = true;
            const asmjit::Label runs = a.newLabel();
            a.mov(x86::rax, x86::qword_ptr(x86::rbx, off::dspCycles));
            a.cmp(x86::rax, x86::qword_ptr(x86::rbx, off::dspBlockCycleLimit));
            a.jb(runs);
            emitWayOut(r, pc, address, 0, 0);
            a.bind(runs);
        }
        JitOps ops(*this, r, m_opsMode);
        ops.setStaticCycles(i < m_cyclesPerInstruction.size() ? m_cyclesPerInstruction[i] : 1);
        if ((info.flags & BlockFlagBranchAtLoopEnd) && consumed + expectedWords == info.words) {
            ops.emitLoopEnd(info.flags & BlockFlagStartsAfterDo, info.flags & BlockFlagForeverLoop, pc,
                            address + expectedWords);
            ops.setLoopEndEmitted(true);
        }
        if (m_settings.nopAroundInstruction) a.nop();
        if (JitOps::isTranslatable(matcher, op, m_dsp.memory.peek(MemArea_P, address + 1)))
            ops.translateOpcode(address, op, ext);
        else
            ops.interpretOpcode(address, op, ext);
        if (m_settings.nopAroundInstruction) a.nop();

        if (ops.instructionWords() != expectedWords) {
            std::stringstream s;
            s << "DSP JIT: the translation of the word " << std::hex << op << " at P:" << address << " consumed "
              << std::dec << ops.instructionWords() << " words instead of " << expectedWords;
            throw std::runtime_error(s.str());
        }
        if (listingEntry) {
            listingEntry = &r.listing.back();
            listingEntry->words = ops.instructionWords();
            if (isRepeatOpcode(matcher, op)) listingEntry->lines += 1;
            a.bind(listingEntry->end);
        }

        resultFlags |= ops.resultFlags();
        if (checkpointRequested) m_checkpoints.push_back({position, instructionsBefore, cyclesBefore});
        r.lastOpcode = op;
        r.lastExtensionWord = ext;
        r.lastWords = ops.instructionWords();
        consumed += ops.instructionWords();
        r.instructionCount += 1;
        r.cycleCount += i < m_cyclesPerInstruction.size() ? m_cyclesPerInstruction[i] : 1;
        r.info.ccrRead |= ops.ccrRead();
        r.info.ccrWritten |= ops.ccrWritten();
        r.info.ccrWrittenFirst |= ops.ccrWritten() & ~r.info.ccrRead;
        // A call into the emulator (a peripheral access, the time of a REP counted at run time)
        // may have queued an interrupt or moved the next peripheral event, which the block's test
        // at its entry did not see: the interpreter gives the exec hook its turn before the next
        // instruction where it is due, so the rest of the block runs compiled only where the
        // test holds for it.
        // (with exits before every instruction, the next one's test takes its place)
        if (m_unforeseenInInstruction && chain && pc >= 0x100 && consumed < info.words && !m_withExits)
            emitRestGuard(r, pc, pc + consumed, r.instructionCount - instructionsBefore,
                          r.cycleCount - cyclesBefore);
    }
    // the rest's cycles before its last instruction
    for (const RestGuard& g : m_restGuards)
        g.restCycles->as<asmjit::InstNode>()->setOp(1, asmjit::imm(cyclesBeforeLast - g.cyclesAfter));

    // ---- epilogue ----
    // named sections of the profiler's listing
    constexpr size_t noSection = ~size_t(0);
    auto beginSection = [&](const char* name) {
        if (!profiling) return noSection;
        r.listing.push_back(JitListingEntry{g_noAddress, 0, 0, 0, 1, a.newLabel(), a.newLabel(), 0, 0, name});
        a.bind(r.listing.back().begin);
        return r.listing.size() - 1;
    };
    auto endSection = [&](size_t i) {
        if (i != noSection) a.bind(r.listing[i].end);
    };
    const bool loopBlock = (info.flags & BlockFlagStartsAfterDo) && info.kind == BlockKindLoopEnd;
    const bool forever = info.flags & BlockFlagForeverLoop;
    // the next pass of the loop runs in the block itself
    const bool loopsInBlock = loopBlock && !forever && !modeMayChange && !writesLoopRegisters;

    // 1. links
    JitBlockRuntimeData* linkT = nullptr;
    JitBlockRuntimeData* linkF = nullptr;
    bool loopExitLink = false;
    auto usable = [](JitBlockRuntimeData* b) { return b && b->code ? b : nullptr; };
    // (a tail links to nothing: it owns no cells that a link could be undone through)
    if (chain && !m_tailOf && !m_withExits) {
        if (info.kind == BlockKindBranch && !(info.flags & BlockFlagModeChange) && info.branchTarget != g_noAddress) {
            const uint32_t target = info.branchTarget;
            if (target == g_registerTarget) {
                r.linkTarget = g_registerTarget;
            } else if (!(target >= pc && target < pc + consumed)) {
                linkT = usable(chain->getLinkTarget(&r, target, true));
                if (linkT) {
                    linkT->addLinkedFrom(pc);
                    r.linkTarget = target;
                    if (info.branchConditional) {
                        linkF = usable(chain->getLinkTarget(&r, nextPc, true));
                        if (linkF) {
                            linkF->addLinkedFrom(pc);
                            r.linkFallThrough = nextPc;
                        }
                    }
                }
            }
        } else if (!loopBlock && (info.kind == BlockKindCovered || info.kind == BlockKindVolatileP) && pc >= 0x100 &&
                   !resultFlags && !modeMayChange) {
            // (a block that may change the mode returns: its entry switches the chain, and the
            // block that follows runs in the code of the new mode)
            linkF = usable(chain->getLinkTarget(&r, nextPc, false));
            if (linkF) {
                r.linkTarget = nextPc;
                linkF->addLinkedFrom(pc);
            }
        } else if (hostLoop && pc >= 0x100 && !(info.flags & BlockFlagModeChange)) {
            // a finished host loop goes on into the block after the loop; every other way out
            // (the loop continues in a later run, an enclosing loop's start) returns
            linkF = usable(chain->getLinkTarget(&r, nextPc, true));
            if (linkF) {
                r.linkTarget = nextPc;
                linkF->addLinkedFrom(pc);
                loopExitLink = true;
            }
        }
    }

    // A linked jump back (to this block or one before it) may close a ring of linked blocks: it
    // is taken only when the dispatch loop would go on as well (block_exit.h), so that a run
    // ends at its cycle target and the exec hook gets its turn. A chain of forward links ends
    // by itself.
    const uint64_t* const cycleTarget = chain ? chain->jit().trampolines().cycleTargetAddress() : nullptr;
    const uint64_t* const linkLimit = chain ? chain->jit().trampolines().linkCycleLimitAddress() : nullptr;
    // The same for the jump of a finished host loop into the block after it: the loop's passes
    // have tested the dispatch loop's conditions, and so does the way out of it.
    const bool exitCheck = (linkT && r.linkTarget <= pc) || (linkF && nextPc <= pc) || loopExitLink;
    // A block ending in a DO #n (n > 0) enters the loop body itself, through the entry table,
    // when its entry function is its own code and the run has a cycle target it is below.
    const bool enterLoopBody = chain && !linkT && !linkF && !m_withExits && m_settings.dispatchInBlocks && pc >= 0x100 &&
                               nextPc > pc && info.kind == BlockKindLoopRegs &&
                               !(info.flags & (BlockFlagModeChange | BlockFlagWritesLA | BlockFlagMovedLoop)) &&
                               nextPc < m_dsp.memory.size(MemArea_P) && isDoWithCount(matcher, r.lastOpcode);

    // A block of several steps runs only where the interpreter's run loop would start each of
    // them without the exec hook and before the run's limit (run_limits.h); its test comes
    // before everything else. (A block in the vector table runs inside the exec hook, as the
    // interpreter runs a vector's words, and one step needs no test: the dispatch loop made it;
    // but a loop body's block has the test, which works the limit out for its passes.)
    // (the form with exits is run by the test's slow way: it has none of its own)
    const bool guarded = chain && pc >= 0x100 && (steps >= 2 || loopBlock) && !m_withExits;
    if (guarded) emitBlockGuard(guardPosition, pc, cyclesBeforeLast, nextPc);

    // 2. counters (a host loop without checkpoints decides after its loop end, below)
    const uint32_t bodyInstructions = r.instructionCount;
    const uint32_t bodyCycles = r.cycleCount;
    m_inHostLoopBody = false;
    const bool countersDeferred = hostLoop && m_checkpoints.empty();
    if (!countersDeferred) {
        uint32_t lastInstructions = 0, lastCycles = 0;
        bool used = false;
        for (const Checkpoint& cp : m_checkpoints) {
            if (cp.instructions == lastInstructions) continue;
            addCounters(cp.position, cp.instructions - lastInstructions, cp.cycles - lastCycles);
            lastInstructions = cp.instructions;
            lastCycles = cp.cycles;
            used = true;
        }
        const uint32_t ri = r.instructionCount - lastInstructions;
        const uint32_t rc = r.cycleCount - lastCycles;
        if (m_checkpoints.empty() && !used) {
            addCounters(bodyPosition, ri, rc);
        } else {
            addToHostMem(asmjit::imm(ri), &m_dsp.instructions);
            addToHostMem(asmjit::imm(rc), &m_dsp.cycles);
        }
    }

    // 3. loop end
    // A host loop's next pass goes from the loop end's iteration straight to the back-edge.
    const asmjit::Label iterated = hostLoop ? a.newLabel() : asmjit::Label();
    asmjit::BaseNode* iteratedAt = nullptr;
    // A new iteration may leave the pending CCR bits uncomputed only when it writes each of them
    // before anything reads it: the register masks of the analysis do not show every CCR read
    // (NORM reads E, U and Z, ADC, SBC, ROL and ROR read C), the translators' record does.
    const bool srNotReadFirst = (info.flags & BlockFlagSrWrittenFirst) ||
                                !(info.registersRead & ((RegisterMask(7)) << static_cast<uint32_t>(RegEMR)));
    auto iterationRewrites = [&](uint32_t pending) { return srNotReadFirst && !(pending & ~r.info.ccrWrittenFirst); };
    const bool ccrSkippable = !m_regFile.ccrDirty() || iterationRewrites(m_regFile.ccrDirty());
    // Every pass of a counted host loop passes the start of the loop end once: the pass is
    // counted there (the position is kept until the counting is decided).
    asmjit::BaseNode* const loopEndPosition = a.cursor();
    // The iteration of a host loop may be one count-and-branch into the loop head when the
    // head's registers are still in place and no pass limit applies.
    const bool mayFuse = hostLoop && loopBlock && !forever && countersDeferred && ccrSkippable && m_wroteNextPc &&
                         !m_settings.maxDoIterations;
    // A fused loop whose body cannot leave it with LF clear decrements LC exactly once per pass
    // through the loop end: the passes are LC at the head's entry less LC at the fall-through,
    // summed over the entries of the head (no count per pass).
    const bool passesFromLc = mayFuse && m_lfTestedAtEntry;
    bool fused = false;
    // the way out of a host loop to the rest of the block (the counters, the condition codes,
    // the registers' stores): the loop has finished, or it returns to the dispatch loop
    const asmjit::Label leave = a.newLabel();
    if (info.kind == BlockKindLoopEnd)
        fused = emitLoopEndCode(r, loopBlock && !writesLoopRegisters, forever, pc, nextPc, iterated, &iteratedAt,
                                mayFuse ? loopHead : asmjit::Label(), &headMapping, passesFromLc, leave);
    const bool countFromLc = passesFromLc && fused;
    bool hostLoopBack = false;
    const bool loopsBack = fused || (hostLoop && loopBlock && !forever && ccrSkippable && m_regs.isInGp(slot::PC) &&
                                     m_regs.isInGp(slot::LC) && m_regs.canRestore(headMapping));
    // A host loop whose body has no checkpoint counts its passes in a host register and adds
    // the instruction and cycle counts once it leaves: nothing inside the loop reads them.
    const bool countPasses = countersDeferred && loopsBack;
    if (countersDeferred && !countPasses) addCounters(bodyPosition, bodyInstructions, bodyCycles);
    // without the back-edge, the iteration goes on to the PC test like the other paths
    if (iterated.isValid() && !loopsBack) a.bind(iterated);
    if (countPasses) {
        asmjit::BaseNode* const end = a.cursor();
        a.setCursor(headPosition);
        a.pxor(g_passCount, g_passCount);
        if (countFromLc) {
            a.movd(g_passStep, x86::gpd(headMapping.gp[slot::LC]));
        } else {
            a.pcmpeqd(g_passStep, g_passStep);
            a.setCursor(loopEndPosition);
            a.psubq(g_passCount, g_passStep);
        }
        a.setCursor(end);
        m_stack.addUsed(g_passCount);
        m_stack.addUsed(g_passStep);
    }
    // Each pass of a host loop tests what the dispatch loop tests between two blocks (the run's
    // cycle limit, the next peripheral event, a pending interrupt), so that a run ends, and
    // the peripherals and interrupts come, at the pass at which the interpreter's steps have
    // them: LC is compared with the value at which the loop must leave, computed from the
    // counts of a pass when the block is entered (a call in the body, which may change what
    // the dispatch loop would test, makes its pass the last of the run).
    if (loopsBack) emitLoopPassLimit(headPosition, cyclesBeforeLast, bodyCycles);
    asmjit::Label stretches;
    if (countFromLc)
        stretches = emitLoopPasses(headMapping, loopHead, LoopPassKind::LoopFromLc);
    else if (countPasses && hostLoop && m_lfTestedAtEntry)
        stretches = emitLoopPasses(headMapping, loopHead, LoopPassKind::LoopCounted);
    else if (loopsBack && !countersDeferred && hostLoop && m_lfTestedAtEntry)
        stretches = emitLoopPasses(headMapping, loopHead, LoopPassKind::LoopCountedInBody, 0,
                                   {bodyInstructions, bodyCycles});
    if (stretches.isValid() && fused && m_fusedBackEdge) retryStretchAt(m_fusedBackEdge, loopHead, stretches);
    if (loopsBack) {
        // the loop end's other paths test the PC; its iteration comes to iterated
        if (m_addressesInRange) {
            // a new run of the loop from an enclosing loop's end (LC taken again) starts with
            // the block and its check
            a.jmp(leave);
        } else {
            a.cmp(x86::gpd(m_regs.gpRegOf(slot::PC).id()), pc);
            a.jne(leave);
        }
        if (iterated.isValid()) a.bind(iterated);
        // the back-edge, here and once more where the iteration jumps here (which saves it
        // that jump); pcChanged: PC may differ from the fall-through value written before
        // the head
        auto backEdge = [&](bool pcChanged) {
            if (m_settings.maxDoIterations) {
                a.test(x86::gpd(m_regs.gpRegOf(slot::LC).id()), m_settings.maxDoIterations - 1);
                a.jz(leave);
            }
            // (LC has been counted down for the next pass; leaving, the loop goes on from its
            // start in a later run)
            const asmjit::Label toDispatcher = a.newLabel();
            m_leaveMappings.push_back(m_regs.mapping());
            a.cmp(x86::gpd(m_regs.gpRegOf(slot::LC).id()), x86::dword_ptr(x86::rbx, off::dspLoopPassLimit));
            a.jle(toDispatcher);
            const x86::Gpd pcNow = x86::gpd(m_regs.gpRegOf(slot::PC).id());
            // the body writes the fall-through PC before anything reads PC (or it is written
            // below)
            const DspRegisterCache::Mapping now = m_regs.mapping();
            if (!(now == headMapping)) m_regs.emitRestore(headMapping, m_wroteNextPc ? uint64_t(1) << slot::PC : 0);
            if (pcBeforeHead && (pcChanged || now.gp[slot::PC] != headMapping.gp[slot::PC]))
                a.mov(x86::gpd(headMapping.gp[slot::PC]), static_cast<uint32_t>(nextPc));
            // the head is entered again: the passes from here on count from LC now
            if (countFromLc) a.movd(g_passStep, x86::gpd(headMapping.gp[slot::LC]));
            // (or a stretch of passes, where the one before ended at a wrap)
            if (stretches.isValid()) {
                a.cmp(x86::dword_ptr(x86::rbx, off::loopPassesRetry), 0);
                a.jne(stretches);
            }
            a.jmp(loopHead);
            a.bind(toDispatcher);
            a.mov(pcNow, pc);
            a.jmp(leave);
        };
        backEdge(true);
        if (iteratedAt && m_hasIterationState) {
            // the registers of the iteration's path, restored afterwards for the code that
            // follows the loop end
            const DspRegisterCache::State endState = m_regs.state();
            m_regs.setState(m_iterationState);
            asmjit::BaseNode* const end = a.cursor();
            asmjit::BaseNode* at = iteratedAt;
            bool pcChanged = true;
            // the iteration's PC = loop start is dead there unless an iteration limit may leave
            // with it (the body writes PC first)
            if (m_wroteNextPc && !m_settings.maxDoIterations && at->isInst()) {
                const asmjit::InstNode* inst = at->as<asmjit::InstNode>();
                const x86::Gpq pcReg = m_regs.gpRegOf(slot::PC);
                if (inst->id() == x86::Inst::kIdMov && inst->opCount() == 2 && inst->op(0).isReg() &&
                    inst->op(0).as<asmjit::BaseReg>().id() == pcReg.id() && inst->op(1).isImm() && at->prev()) {
                    at = at->prev();
                    a.removeNode(iteratedAt);
                    pcChanged = false;
                }
            }
            a.setCursor(at);
            backEdge(pcChanged);
            a.setCursor(end);
            m_regs.setState(endState);
        }
        hostLoopBack = true;
        // every way to leave comes with the registers where the code after it expects them
        for (const DspRegisterCache::Mapping& m : m_leaveMappings)
            if (!(m == m_regs.mapping()))
                throw std::runtime_error("DSP JIT: the ways out of a host loop hold the registers in different places");
        a.bind(leave);
        if (countPasses) {
            ScratchReg t(*this);
            a.movq(t.r64(), g_passCount);
            if (bodyInstructions != 1) a.imul(t.r64(), t.r64(), bodyInstructions);
            addToHostMem(t.r64(), &m_dsp.instructions);
            a.movq(t.r64(), g_passCount);
            if (bodyCycles != 1) a.imul(t.r64(), t.r64(), bodyCycles);
            addToHostMem(t.r64(), &m_dsp.cycles);
        }
    }

    // 4. condition codes that successors may read (those the linked blocks write first stay
    // pending; a return to the dispatch loop instead of the jump computes them, below)
    uint32_t pendingAtJump = 0;
    {
        const uint32_t pending = m_regFile.ccrDirty();
        uint32_t keep = 0;
        if (linkT && linkF)
            keep = linkT->info.ccrWrittenFirst & linkF->info.ccrWrittenFirst;
        else if (linkT)
            keep = linkT->info.ccrWrittenFirst;
        else if (linkF && !loopExitLink)
            keep = linkF->info.ccrWrittenFirst;
        pendingAtJump = pending & keep;
        if (pending & ~keep) {
            const size_t section = beginSection("ccrUpdate");
            JitOps ops(*this, r, m_opsMode);
            ops.ccr_computeDirty(pending & ~keep);
            endSection(section);
        }
    }

    // 5. release
    const size_t releaseSection = beginSection("release");
    x86::Gp nextPcReg, lcReg;
    ScratchReg lcKeep(*this, false);
    const bool keepNextPc = (linkT && info.branchConditional) || loopBlock;
    if (keepNextPc) {
        nextPcReg = m_regs.get(slot::PC, true, false);
        if (needsSaveInBlockOrRcx(nextPcReg)) {
            a.mov(x86::eax, x86::gpd(nextPcReg.id()));
            raxInUse = true;
            nextPcReg = x86::rax;
        }
    }
    if (loopsInBlock && m_settings.maxDoIterations) {
        lcKeep.acquire();
        const x86::Gpq lc = m_regs.get(slot::LC, true, false);
        a.mov(lcKeep.r32(), x86::gpd(lc.id()));
        lcReg = lcKeep.r64();
    }
    const bool successorsStorePc = linkT ? (linkT->storesPc && (!info.branchConditional || (linkF && linkF->storesPc)))
                                         : (linkF && linkF->storesPc && !loopExitLink);
    if (m_regs.isWritten(slot::PC)) {
        // (a conditional linked branch may return to the dispatch loop before its jump, with
        // the PC it goes to)
        if (successorsStorePc && !(linkT && info.branchConditional)) m_regs.discard(slot::PC);
        r.storesPc = true;
    } else {
        r.storesPc = successorsStorePc;
    }
    m_regs.clear();
    m_memoryBase = x86::Gpq();
    m_memoryBasePtr = nullptr;
    m_addressesProven = 0;
    m_stack.insertPrologue(prologuePosition);
    if (m_restExit.isValid()) {
        deferredCode.push_back([this, pushed = m_stack.pushedRegisters(), bytes = m_stack.pushedBytes()] {
            asm_().bind(m_restExit);
            m_stack.emitPops(pushed, bytes);
            asm_().ret();
        });
    }
    if (loopsInBlock && !hostLoopBack && !m_addressesInRange)
        emitLoopTest(nextPcReg, lcReg, pc, loopBegin, cyclesBeforeLast);
    m_stack.popAll();
    m_stack.reset();
    endSection(releaseSection);

    // 6. before a linked jump: a pending interrupt (with linkInterruptCheck), and the tests of
    // the dispatch loop for a jump back; for a jump forward, that the next instruction starts
    // below DSP::blockCycleLimit (run_limits.h: the dispatch loop would run it without the exec
    // hook; the linked block's own test covers the instructions after it); either returns to
    // the dispatch loop with the PC the jump goes to
    if (linkT || linkF) {
        const asmjit::Label toDispatcher = a.newLabel();
        if (m_settings.linkInterruptCheck) {
            a.cmp(x86::dword_ptr(x86::rbx, off::dspInterruptPending), 0);
            a.jnz(toDispatcher);
        }
        if (exitCheck) {
            blockExit::emitContinueCheck(a, m_dsp, linkLimit, x86::rcx, toDispatcher);
        } else {
            a.mov(x86::rcx, x86::qword_ptr(x86::rbx, off::dspCycles));
            a.cmp(x86::rcx, x86::qword_ptr(x86::rbx, off::dspBlockCycleLimit));
            a.jae(toDispatcher);
        }
        const uint32_t storePc = !(linkT && info.branchConditional) && !loopExitLink ? r.linkTarget : g_noAddress;
        deferredCode.push_back([this, &r, toDispatcher, storePc, pendingAtJump] {
            auto& a = asm_();
            a.bind(toDispatcher);
            if (pendingAtJump) {
                // SR as it is after the block: the bits left for the linked block (from the
                // saved ALU result, which the exit leaves in place)
                m_regFile.ccrDirty() = pendingAtJump;
                {
                    JitOps ops(*this, r, m_opsMode);
                    ops.ccr_computeDirty(pendingAtJump);
                }
                m_regs.clear();
            }
            if (storePc != g_noAddress) a.mov(x86::dword_ptr(x86::rbx, off::pc), storePc);
            a.ret();
        });
    }

    // 7. the jump
    const size_t jumpSection = (linkT || linkF) ? beginSection("jump") : noSection;
    if (linkT && info.branchConditional) {
        a.cmp(x86::gpd(nextPcReg.id()), r.linkTarget);
        if (linkF) {
            jumpToEitherBlock(*linkT, *linkF);
        } else {
            jumpToBlock(*linkT, g_hostEqual);
            a.ret();
        }
    } else if (loopExitLink) {
        a.cmp(x86::gpd(nextPcReg.id()), nextPc);
        jumpToBlock(*linkF, g_hostEqual);
        a.ret();
    } else if (linkT) {
        jumpToBlock(*linkT, g_hostAlways);
    } else if (linkF) {
        jumpToBlock(*linkF, g_hostAlways);
    } else if (enterLoopBody) {
        blockExit::emitEnterEntry(a, m_dsp, cycleTarget, nextPc);
    } else {
        a.ret();
    }
    endSection(jumpSection);

    // 8. code placed after the exit
    for (auto& gen : deferredCode) gen();
    deferredCode.clear();

    // A guarded block's instructions may run as the interpreter's steps and stop before the one
    // that writes a condition code: a block linked into it leaves none to it uncomputed.
    if (guarded) r.info.ccrWrittenFirst = 0;

    // 9.
    m_runtimeData = nullptr;
    lcKeep.release();
    raxInUse = false;
    r.emitting = false;
    return true;
}

uint32_t JitBlock::addressesCheckedAtEntry(uint32_t pc, uint32_t& xRegister) const {
    const JitBlockRuntimeData* r = m_runtimeData;
    if (!r || r->info.instructions != 1 || r->info.words != 1) return 0;
    TWord op, ext;
    m_dsp.memory.getOpcode(pc, op, ext);
    if (!isParallelOpcode(op)) return 0;
    const OpcodeMatcher& matcher = m_dsp.getOpcodeMatcher();
    const OpcodeEntry* move = matcher.findParallelMoveOpcodeInfo(op);
    if (!move || move->instruction != Movexy) return 0;
    if (!JitOps::isTranslatable(matcher, op, m_dsp.memory.peek(MemArea_P, pc + 1))) return 0;
    // both loads, both (Rn)+
    if (!((op >> 15) & 1) || !((op >> 22) & 1) || ((op >> 11) & 3) != 3 || ((op >> 20) & 3) != 3) return 0;
    const uint32_t rx = (op >> 8) & 7;
    const uint32_t ry = rx < 4 ? ((op >> 13) & 3) + 4 : (op >> 13) & 3;
    // linear: its post-increments need no mask; modulo: (Rn)+ stays inside the block of its
    // buffer (24-bit addresses)
    const int32_t linear = static_cast<int32_t>(jitMode::Linear), modulo = static_cast<int32_t>(jitMode::Modulo);
    const uint32_t mask = m_regFile.addressMask(true);
    Jitmem& mem = const_cast<JitBlock*>(this)->m_mem;
    for (const auto& [n, area] : {std::pair{rx, MemArea_X}, std::pair{ry, MemArea_Y}}) {
        const int32_t cls = getModeClass(n);
        if (cls == linear && mem.postIncrementWithoutTest(area, mask)) continue;
        if (cls == modulo && mask == 0xFFFFFF) continue;
        return 0;
    }
    xRegister = rx;
    return (1u << rx) | (1u << ry);
}

void JitBlock::deferCallAndReturn(const asmjit::Label& at, uint64_t function, std::initializer_list<uint32_t> args) {
    const std::vector<uint32_t> values(args);
    deferredCode.push_back([this, at, function, values] {
        auto& a = asm_();
        // entered as a function: rsp is 8 off a multiple of 16 and nothing is pushed
        a.bind(at);
        a.sub(x86::rsp, hostAbi::g_shadowSpace + 8);
        a.lea(x86::rcx, x86::ptr(x86::rbx, off::dspObject));
        const x86::Gpd argument[] = {x86::edx, x86::r8d, x86::r9d};
        for (size_t i = 0; i < values.size() && i < 3; ++i) a.mov(argument[i], values[i]);
        a.mov(x86::rax, asmjit::imm(function));
        a.call(x86::rax);
        a.add(x86::rsp, hostAbi::g_shadowSpace + 8);
        a.ret();
    });
}

bool JitBlock::isDoWithCount(const OpcodeMatcher& matcher, TWord op) {
    if (isParallelOpcode(op)) return false;
    const OpcodeEntry* e = matcher.findNonParallelOpcodeInfo(op);
    const uint32_t count = ((op >> 8) & 0xFF) | ((op & 0xF) << 8);
    return e && (e->instruction == Do_xxx || e->instruction == Dor_xxx) && count != 0;
}

bool JitBlock::needsSaveInBlockOrRcx(const x86::Gp& reg) {
    return hostAbi::needsSaveInBlock(reg.id()) || reg.id() == x86::Gp::kIdCx;
}

bool JitBlock::isRepeatOpcode(const OpcodeMatcher& matcher, TWord op) {
    if (isParallelOpcode(op)) return false;
    const OpcodeEntry* e = matcher.findNonParallelOpcodeInfo(op);
    return e && OpcodeMatcher::isRepeat(*e);
}

bool JitBlock::emitLoopEndCode(JitBlockRuntimeData& r, bool loopBlock, bool forever, uint32_t pc, uint32_t nextPc,
                               const asmjit::Label& iterated, asmjit::BaseNode** iteratedAt,
                               const asmjit::Label& fusedHead, const DspRegisterCache::Mapping* headMapping,
                               bool passesFromLc, const asmjit::Label& leave) {
    auto& a = asm_();
    if (m_profiling) {
        // a named section in the listing
        r.listing.push_back(JitListingEntry{g_noAddress, 0, 0, 0, 1, a.newLabel(), a.newLabel(), 0, 0, "loop"});
        a.bind(r.listing.back().begin);
    }
    const asmjit::Label exit = a.newLabel();
    const asmjit::Label finish = a.newLabel();
    JitOps ops(*this, r, m_opsMode);
    ScratchReg t(*this);
    DspValue sr(*this, slot::SR, true, true);
    // LA is read and written only when the loop finishes: unless the cache holds it already,
    // it stays in DspRegs, so that no pass loads it or stores it
    const bool laCached = m_regs.isCached(slot::LA);
    DspValue la(*this);
    if (laCached) la = DspValue(*this, slot::LA, true, true);
    DspValue lc(*this, slot::LC, true, true);
    DspValue npc(*this, slot::PC, true, true);
    // The iteration as one count-and-branch into the loop head: LC - 1 > 0 is LC > 1 (LC is at
    // most 24 bits); a finishing pass leaves LC - 1, which the pop of the loop's entries
    // replaces before anything reads LC. The loop start as PC is dead: the body writes the
    // fall-through PC, or it is still there from before the head.
    const bool fused = fusedHead.isValid() && headMapping && m_regs.isInGp(slot::PC) && m_regs.isInGp(slot::LC) &&
                       m_regs.canRestore(*headMapping) && m_regs.mapping() == *headMapping;
    // the loop end applies only when the active loop ends here
    const uint32_t last = m_lfTestedAtEntry ? g_noAddress : (nextPc - 1) & g_mask24;
    const x86::Gpd laReg = laCached ? la.r32() : x86::Gpd();
    if (fused) {
        if (!m_lfTestedAtEntry) {
            a.test(sr.r32(), g_srLF);
            a.jz(exit);
            ops.emitLoopEndsHere(laReg, last, exit);
        }
        // the next pass, unless LC has come down to where the loop leaves for the dispatch loop
        // (emitLoopPassLimit)
        a.dec(lc.r32());
        a.cmp(lc.r32(), x86::dword_ptr(x86::rbx, off::dspLoopPassLimit));
        a.jg(fusedHead);
        m_fusedBackEdge = a.cursor();
        if (passesFromLc) {
            a.movd(t.r32(), g_passStep);
            a.sub(t.r32(), lc.r32());
            a.movq(g_passStep, t.r64());
            a.paddq(g_passCount, g_passStep);
        }
        // passes are left: the loop goes on from its start in a later run
        const asmjit::Label finished = a.newLabel();
        a.test(lc.r32(), lc.r32());
        a.jle(finished);
        a.mov(npc.r32(), pc);
        a.jmp(leave);
        m_leaveMappings.push_back(m_regs.mapping());
        a.bind(finished);
    } else {
        ops.emitLoopIterate(sr.r32(), lc.r32(), npc.r64(), laReg, last, forever, loopBlock, pc, finish, exit, iterated,
                            iteratedAt);
        if (iterated.isValid() && iteratedAt && *iteratedAt) {
            // the back-edge of a host loop may be placed at the iteration later: it starts from
            // the registers as they are here, not as the loop exit below leaves them
            m_regs.pinParkedValues();
            m_iterationState = m_regs.state();
            m_hasIterationState = true;
        }
    }
    a.bind(finish);
    ops.do_end(t.r64(), !laCached);
    {
        // The enclosing loop may end at the same address (nested loops with one LA): its end
        // is checked now as well, as the chip does after the inner loop has finished.
        const asmjit::Label iterate = a.newLabel();
        if (laCached) {
            a.lea(t.r32(), x86::ptr(la.r64(), 1));
        } else {
            a.mov(t.r32(), x86::dword_ptr(x86::rbx, off::la));
            a.inc(t.r32());
        }
        a.cmp(t.r32(), nextPc);
        a.jne(exit);
        a.test(sr.r32(), g_srLF);
        a.jz(exit);
        a.test(sr.r32(), 0x10000);
        a.jnz(iterate);
        a.cmp(lc.r32(), 1);
        a.jle(finish);
        a.dec(lc.r32());
        a.bind(iterate);
        m_regFile.getSS(npc.r64());
        a.shr(npc.r64(), 24);
    }
    a.bind(exit);
    if (m_profiling && !r.listing.empty() && r.listing.back().text == "loop") a.bind(r.listing.back().end);
    return fused;
}
}  // namespace dsp56k
