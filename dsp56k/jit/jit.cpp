/*
 * Compiles DSP program memory on demand, runs the result and discards it when P memory or a DO
 * loop's end changes. setDspMode picks the block chain for the current mode and publishes its
 * entry table to the DSP. The static entry functions recover the Jit from the register pointer,
 * then compile, resume or run the code at pc. Blocks that write P memory, the mode or LA are
 * entered through wrappers that run the code first and do the bookkeeping afterwards. A run that
 * stops inside a block leaves its address in m_resumePc for funcRecreate to pick up. Loop tables
 * and pools are shared by the chains.
 */
#include "dsp56k/jit/jit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "dsp56k/core/debugger.h"
#include "dsp56k/core/dsp.h"
#include "dsp56k/core/logging.h"
#include "dsp56k/jit/jit_offsets.h"
#include "dsp56k/jit/peephole.h"
#include "dsp56k/jit/run_limits.h"

namespace dsp56k {
namespace {
thread_local bool t_insideRecompiler = false;

// Marks the current thread as compiling for the lifetime of the object. The earlier value is
// restored instead of false, so the end of a nested scope does not clear the flag for the outer
// one; the destructor also does this when a translator throws.
struct InsideRecompiler {
    bool previous;
    InsideRecompiler() : previous(t_insideRecompiler) { t_insideRecompiler = true; }
    ~InsideRecompiler() { t_insideRecompiler = previous; }
};

// Base 0 lets strtoul take decimal, 0x hex and leading-zero octal, so "0x10" gives 16 and "010"
// gives 8. Null, empty or non-numeric text returns false and leaves out untouched, which keeps the
// caller's default.
bool parseNumber(const char* s, uint32_t& out) {
    if (!s || !*s) return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(s, &end, 0);
    if (end == s) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

bool Jit::insideRecompiler() { return t_insideRecompiler; }

// Steps back from the register block to the DSP that contains it, so regs must be the one embedded
// in a DSP, not a copy, and that DSP must have a Jit installed.
Jit& Jit::fromRegs(DspRegs* regs) {
    DSP* dsp = reinterpret_cast<DSP*>(reinterpret_cast<uint8_t*>(regs) - jitOffsets::regsInDsp);
    return *static_cast<Jit*>(dsp->jit);
}

// ---- construction ----

Jit::Jit(DSP& dsp) : m_dsp(dsp), m_trampolines(dsp, m_blockRuntime) {
    m_emitterPool.reserve(16);
    m_runtimeDataPool.reserve(65536);

    // The profiler is optional: if its writer cannot be built, the exception ends here,
    // m_sourceWriter stays null and the Jit works on without announcements.
    if (isJitProfilerActive()) {
        try {
            m_sourceWriter = std::make_unique<JitSourceWriter>(m_dsp);
        } catch (const std::exception& e) {
            logLine("Jit", 320, std::string("Failed to create profiler: ") + e.what());
        }
    } else {
        logLine("Jit", 320, "No profiler detected");
    }

    m_trampolines.generateExecLoop();
    m_trampolines.generateExecOne();
    m_trampolines.generateExecUntilCycles();
    if (m_sourceWriter) {
        m_sourceWriter->announceCode("trampolineExecLoop", reinterpret_cast<const void*>(m_trampolines.execLoopFunc()),
                                     m_trampolines.execLoopSize());
        m_sourceWriter->announceCode("trampolineExecUntilCycles",
                                     reinterpret_cast<const void*>(m_trampolines.execUntilCyclesFunc()),
                                     m_trampolines.execUntilCyclesSize());
        m_sourceWriter->announceCode("trampolineExecOne", reinterpret_cast<const void*>(m_trampolines.execOneFunc()),
                                     m_trampolines.execOneSize());
    }

    // Installed last, when the trampolines the DSP will run through have been generated.
    m_dsp.setRecompiler(this);
}

Jit::~Jit() {
    // Another recompiler may have been installed in the meantime; it must not be removed by this
    // one's end.
    if (m_dsp.jit == this) m_dsp.setRecompiler(nullptr);
    m_sourceWriter.reset();
    // Done by hand while the other members still live. Dying blocks look up the loop tables and
    // the remaining chains, and the members declared after m_chains would otherwise be destroyed
    // before it.
    destroyChains();
    m_emitterPool.clear();
    m_runtimeDataPool.clear();
    m_settings.override = nullptr;
}

// Works on a copy and stores it at the end. Nothing is recompiled here, so blocks that already
// exist keep the settings they were built with.
void Jit::applyEnvironmentSwitches() {
    JitSettings s = m_settings;
    s.vectorAreaInterruptAware = 1;
    s.linkBlocks = 0;
    s.linkInterruptCheck = 0;
    if (const char* v = std::getenv("VQ4K_DSPNOVOLATILE"); v && v[0] == '1') s.recordVolatileP = 0;
    if (const char* v = std::getenv("VQ4K_DSPSTEP"); v && v[0] == '1') s.maxInstructionsPerBlock = 1;
    if (uint32_t n; parseNumber(std::getenv("VQ4K_DSPDOITER"), n)) s.maxDoIterations = n;
    if (const char* v = std::getenv("VQ4K_DSPLINK")) {
        // "all" or a text starting with 1 links without the interrupt check, "check" adds it, and
        // "fwd" links but not into the block's own range. Any other text leaves linking off, as
        // set above.
        if (!std::strcmp(v, "all") || v[0] == '1') {
            s.linkBlocks = 1;
        } else if (!std::strcmp(v, "check")) {
            s.linkBlocks = 1;
            s.linkInterruptCheck = 1;
        } else if (!std::strcmp(v, "fwd")) {
            s.linkBlocks = 1;
            s.linkIntoOwnRange = 0;
        } else if (!std::strcmp(v, "off")) {
            s.linkBlocks = 0;
        }
    }
    // Read after VQ4K_DSPSTEP and therefore stronger: with VQ4K_DSPSTEP=1 and VQ4K_DSPBLOCK=8 the
    // limit is 8 instructions, not 1.
    if (uint32_t n; parseNumber(std::getenv("VQ4K_DSPBLOCK"), n)) s.maxInstructionsPerBlock = n;
    s.override = m_settings.override;
    m_settings = s;
}

// An override that returns a value replaces the whole settings object for that block; it is not
// merged with m_settings, so it has to fill in every field it cares about.
JitSettings Jit::settingsFor(uint32_t blockStart) const {
    if (m_settings.override) {
        if (auto s = m_settings.override(blockStart)) return *s;
    }
    return m_settings;
}

// ---- modes ----

void Jit::setDspMode() {
    const DspRegs& r = m_dsp.regs;
    // Most calls find M0-M7 and SR's mode bits as the current chain was chosen for: the
    // comparison is cheaper than classifying the eight modifiers again.
    const uint32_t srBits = r.sr & g_srModeMask;
    if (m_currentChain && srBits == m_modeInputs.srBits && std::memcmp(r.m, m_modeInputs.m, sizeof r.m) == 0) return;
    std::memcpy(m_modeInputs.m, r.m, sizeof r.m);
    m_modeInputs.srBits = srBits;
    const JitDspMode mode = jitMode::compute(r.m, r.sr);
    if (m_currentChain && m_currentChain->mode() == mode) return;
    auto it = m_chains.find(mode);
    if (it != m_chains.end()) {
        m_currentChain = it->second.get();
        // While another chain was current, P writes beyond this one's table did not commit pages
        // in it; m_maxPWritten lets it catch up before its table is used.
        it->second->commitPages(m_maxPWritten);
    } else {
        auto chain = std::make_unique<JitBlockChain>(*this, mode, m_maxPWritten);
        m_currentChain = chain.get();
        m_chains.emplace(mode, std::move(chain));
    }
    m_dsp.entryTable = m_currentChain->entryTable();
}

// setDspMode must follow at once, because the DSP's entry table pointer still refers to the
// destroyed chain until a new one is published.
void Jit::resetChains() {
    destroyChains();
    setDspMode();
}

void Jit::destroyChains() {
    m_currentChain = nullptr;
    // One chain after the other, each taken out of the map first: its dying blocks unregister
    // their DO loops against the chains that still exist (removeLoopOf looks at all of them).
    while (!m_chains.empty()) {
        auto node = m_chains.extract(m_chains.begin());
        node.mapped().reset();
    }
}

JitEntryFunc Jit::currentChainEntry(uint32_t pc) const { return m_currentChain ? m_currentChain->entry(pc) : nullptr; }

// ---- running ----

void Jit::execOne(uint32_t pc, JitEntryFunc f) { m_trampolines.execOne(&m_dsp.regs, pc, f); }

bool Jit::execUntilCycles(uint64_t target) { return m_trampolines.execUntilCycles(&m_dsp, target); }

// Calls the block's own code, not its table entry: the entry wrappers come through here, and going
// by the table would lead back into the wrapper.
void Jit::run(uint32_t pc) {
    if (!m_currentChain) return;
    JitBlockRuntimeData* b = m_currentChain->tailOrBlockAt(pc);
    if (b && b->code) m_trampolines.execOne(&m_dsp.regs, pc, b->code);
}

void Jit::recreate(uint32_t pc) {
    if (m_currentChain) m_currentChain->recreate(pc);
}

// The interpreted instruction may write a modifier register or SR, so the chain is chosen again
// before any compiled code runs.
void Jit::interpretAt(uint32_t pc) {
    m_dsp.stepAt(pc);
    m_dsp.flushLazyCcr();
    setDspMode();
}

uint32_t DSP56K_HOSTCALL Jit::blockGuard(DSP* dsp, uint32_t pc, uint32_t cyclesBeforeLast, uint32_t end) {
    Jit& jit = *static_cast<Jit*>(dsp->jit);
    const uint64_t limit = runLimits::workOutCycleLimit(*dsp, jit.m_trampolines.linkCycleLimit());
    // The last instruction has to start before the limit, though it may end after it. With cycles
    // at 100 and cyclesBeforeLast 6 it starts at 106: a limit of 107 lets the block run, a limit
    // of 106 does not.
    if (dsp->cycles + cyclesBeforeLast < limit) return 1;
    // the block's form with exits runs up to the instruction that may not start (the dispatch
    // loop goes on there, in the block's tail); without one, the interpreter's steps up to the
    // next peripheral event
    if (jit.runWithExits(pc)) return 0;
    jit.stepInsideBlock(pc, pc, end, false, true);
    return 0;
}

// The instruction's own counts are added only for the calculation and taken off again, since the
// generated code has yet to add them. With cycles 100, the instruction taking 2 and restBeforeLast
// 4, the rest runs if the limit is above 106.
uint32_t DSP56K_HOSTCALL Jit::restGuard(DSP* dsp, uint32_t instructions, uint32_t cycles, uint32_t restBeforeLast) {
    Jit& jit = *static_cast<Jit*>(dsp->jit);
    // the counters as the next instruction finds them
    dsp->instructions += instructions;
    dsp->cycles += cycles;
    const uint64_t limit = runLimits::workOutCycleLimit(*dsp, jit.m_trampolines.linkCycleLimit());
    const bool runs = dsp->cycles + restBeforeLast < limit;
    dsp->instructions -= instructions;
    dsp->cycles -= cycles;
    return runs ? 1 : 0;
}

void DSP56K_HOSTCALL Jit::leaveAt(DSP* dsp, uint32_t start, uint32_t next) {
    (void)start;
    static_cast<Jit*>(dsp->jit)->m_resumePc = next;
}

// Runs the instructions through the interpreter and counts them by the difference in the DSP's
// instruction counter, so the count follows what was really executed, not the size of the range.
void Jit::stepInsideBlock(uint32_t start, uint32_t first, uint32_t end, bool hookFirst, bool stopAtEvent) {
    const uint64_t before = m_dsp.instructions;
    const uint32_t pc =
        runLimits::stepInside(m_dsp, m_trampolines.linkCycleLimit(), start, first, end, hookFirst, stopAtEvent);
    m_steppedInstructions += m_dsp.instructions - before;
    // the steps may have changed the mode (a modifier register, a mode bit of SR, a return):
    // the blocks after them are those of the new mode's chain (a run that went on inside the
    // block has no entry function that switches it)
    setDspMode();
    // Only an address strictly inside the block is noted. For a block from 0x200 to 0x208,
    // stopping at 0x204 is remembered; 0x200 is an ordinary entry and 0x208 is already outside, so
    // both store the "none" value.
    m_resumePc = pc > start && pc < end ? pc : 0xFFFFFFFF;
}

bool Jit::resumeInside(uint32_t pc) {
    if (pc != m_resumePc) return false;
    // The note is good for one use. Cleared even if the block has gone, it cannot make a later,
    // genuine jump to this address look like a continuation.
    m_resumePc = 0xFFFFFFFF;
    const JitBlockRuntimeData* b = m_currentChain ? m_currentChain->blockAt(pc) : nullptr;
    if (!b || pc <= b->info.pc || pc >= b->info.pc + b->info.words) return false;
    goOnInside(&m_dsp.regs, *b, pc);
    return true;
}

bool Jit::resumeAfterInterrupt(uint32_t pc) {
    if (pc != m_dsp.interruptReturnPc) return false;
    m_dsp.interruptReturnPc = 0xFFFFFFFF;
    // The block is looked up in the current chain, as the interrupt may have changed the mode or
    // the code. If no block there has pc past its first word, the caller goes on to recreate.
    const JitBlockRuntimeData* b = m_currentChain ? m_currentChain->blockAt(pc) : nullptr;
    if (!b || pc <= b->info.pc || pc >= b->info.pc + b->info.words) return false;
    goOnInside(&m_dsp.regs, *b, pc);
    return true;
}

bool Jit::runWithExits(uint32_t pc) {
    if (!m_currentChain || pc < 0x100) return false;
    JitBlockRuntimeData* w = nullptr;
    {
        // The flag covers compilation only; the scope closes before execOne so that DSP code never
        // runs marked as compiling.
        InsideRecompiler inside;
        try {
            w = m_currentChain->withExitsAt(pc);
        } catch (const std::exception& e) {
            onCompileFailure(pc, e.what());
        }
    }
    if (!w) return false;
    m_trampolines.execOne(&m_dsp.regs, pc, w->code);
    // This form's code is called directly, without an entry wrapper, so a mode change it made has
    // to be picked up here.
    setDspMode();
    return true;
}

void Jit::goOnInside(DspRegs* regs, const JitBlockRuntimeData& b, uint32_t pc) {
    bool made = false;
    {
        InsideRecompiler inside;
        try {
            made = m_currentChain->createTail(pc);
        } catch (const std::exception& e) {
            onCompileFailure(pc, e.what());
        }
    }
    // With no run in progress runCompiled does nothing: the tail has been made, and the next
    // dispatch can run it.
    if (made) {
        runCompiled(regs, pc);
        return;
    }
    stepInsideBlock(b.info.pc, pc, b.info.pc + b.info.words);
}

void Jit::recordFailure(uint32_t pc, const std::string& what) {
    ++m_failures;
    m_lastFailure = what;
    m_lastFailurePc = pc;
}

// Remembering the address keeps funcCreate from trying the same failing compilation on each visit.
// notifyPMemWrite for that address removes it again, so new code there gets another try.
void Jit::onCompileFailure(uint32_t pc, const std::string& what) {
    recordFailure(pc, what);
    m_uncompilable.insert(pc);
}

void DSP56K_HOSTCALL Jit::funcCreate(DspRegs* regs, uint32_t pc) {
    Jit& jit = fromRegs(regs);
    const uint32_t pSize = jit.m_dsp.memory.size(MemArea_P);
    if (pc >= pSize) {
        static thread_local uint64_t count = 0;
        if (every(count, 1024))
            std::fprintf(stderr,
                         "[JIT] funcCreate: pc 0x%06X outside the compiled program window (0x%X) - not compiling\n", pc,
                         pSize);
        return;
    }
    // Known failures go straight to the interpreter, one instruction per call.
    if (jit.m_uncompilable.count(pc)) {
        jit.interpretAt(pc);
        return;
    }
    bool ok = false;
    {
        InsideRecompiler inside;
        try {
            ok = jit.m_currentChain && jit.m_currentChain->create(pc, true);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[JIT-EXC] funcCreate std::exception at pc 0x%06X: %s\n", pc, e.what());
            jit.onCompileFailure(pc, e.what());
        } catch (...) {
            std::fprintf(stderr, "[JIT-EXC] funcCreate unknown exception at pc 0x%06X\n", pc);
            jit.onCompileFailure(pc, "unknown exception");
        }
    }
    // A block that could not be made: the instruction runs in the interpreter, so the DSP
    // goes on (the failure stays visible through failed() and lastFailure()).
    if (!ok && jit.m_uncompilable.count(pc)) jit.interpretAt(pc);
    if (ok) jit.runCompiled(regs, pc);
}

void Jit::runCompiled(DspRegs* regs, uint32_t pc) {
    // Inside a run, the dispatch that compiled the block runs it as well: a dispatch that ran
    // no instruction would give the exec hook a turn of its own between two instructions (an
    // interrupt's end, a peripheral run one instruction away from where the interpreter has it).
    if (m_trampolines.depth() == 0 || !m_dsp.entryTable) return;
    const JitEntryFunc f = m_dsp.entryTable[pc];
    // If the table still holds a compile stub, calling it would lead back here without end; the
    // dispatch loop gets control instead. Other entries are called as they stand, wrapper
    // included, so P writes and mode changes are handled.
    if (!f || f == &funcCreate || f == &funcRecreate) return;
    m_trampolines.execOne(regs, pc, f);
}

void DSP56K_HOSTCALL Jit::funcRecreate(DspRegs* regs, uint32_t pc) {
    Jit& jit = fromRegs(regs);
    const uint32_t pSize = jit.m_dsp.memory.size(MemArea_P);
    if (pc >= pSize) {
        static thread_local uint64_t count = 0;
        if (every(count, 1024))
            std::fprintf(stderr,
                         "[JIT] funcRecreate: pc 0x%06X outside the compiled program window (0x%X) - not recreating\n",
                         pc, pSize);
        return;
    }
    // where the last run ended inside a block: not a jump into it
    if (jit.resumeInside(pc)) return;
    // where an interrupt came back to: not a jump into the block either (the block stays)
    if (jit.resumeAfterInterrupt(pc)) return;
    bool ok = false;
    {
        InsideRecompiler inside;
        try {
            jit.recreate(pc);
            ok = true;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[JIT-EXC] funcRecreate std::exception at pc 0x%06X: %s\n", pc, e.what());
            jit.onCompileFailure(pc, e.what());
        } catch (...) {
            std::fprintf(stderr, "[JIT-EXC] funcRecreate unknown exception at pc 0x%06X\n", pc);
            jit.onCompileFailure(pc, "unknown exception");
        }
    }
    if (ok) jit.runCompiled(regs, pc);
}

void DSP56K_HOSTCALL Jit::entryRun(DspRegs* regs, uint32_t pc) { fromRegs(regs).run(pc); }

void DSP56K_HOSTCALL Jit::entryModeChange(DspRegs* regs, uint32_t pc) {
    Jit& jit = fromRegs(regs);
    jit.run(pc);
    jit.setDspMode();
}

void DSP56K_HOSTCALL Jit::entryPWrite(DspRegs* regs, uint32_t pc) { fromRegs(regs).onGeneratedPWrite(pc); }

void DSP56K_HOSTCALL Jit::entryPWriteModeChange(DspRegs* regs, uint32_t pc) {
    Jit& jit = fromRegs(regs);
    jit.onGeneratedPWrite(pc);
    jit.setDspMode();
}

// The loop check comes last because it can destroy blocks in every chain, including the one that
// has just run.
void DSP56K_HOSTCALL Jit::entryModeChangeStack(DspRegs* regs, uint32_t pc) {
    Jit& jit = fromRegs(regs);
    jit.run(pc);
    jit.setDspMode();
    jit.checkLoopEndsOnStack();
}

// The first match wins, so the combined P write and mode change case is tested before the plain P
// write. A block with none of these traits is entered at its own code, with no wrapper cost.
JitEntryFunc Jit::selectEntryFunction(const JitBlockRuntimeData& b) const {
    const uint32_t kind = b.info.kind, flags = b.info.flags;
    if (kind == BlockKindPWrite && (flags & BlockFlagModeChange)) return &entryPWriteModeChange;
    if (kind == BlockKindPWrite) return &entryPWrite;
    if (flags & (BlockFlagWritesLA | BlockFlagMovedLoop)) return &entryModeChangeStack;
    if (flags & BlockFlagModeChange) return &entryModeChange;
    return b.code;
}

// ---- P memory ----

void DSP56K_HOSTCALL Jit::noteEarlierPWrite(DspRegs* regs, uint32_t address) {
    fromRegs(regs).m_earlierPWrites.push_back(address);
}

// Invalidation waits until the block has returned, since it may have overwritten its own words. If
// one run changes 0x300, 0x301 and 0x302, the first two are in m_earlierPWrites and 0x302 is in
// the pending record; 0xFFFFFFFF there means nothing was changed.
void Jit::onGeneratedPWrite(uint32_t pc) {
    m_pendingPWrite[0] = 0xFFFFFFFF;
    m_earlierPWrites.clear();
    run(pc);
    // every changed word, not only the last: a repeated P write changes several
    for (uint32_t a : m_earlierPWrites) invalidateGeneratedPWrite(a);
    m_earlierPWrites.clear();
    const uint32_t a = m_pendingPWrite[0];
    if (a == 0xFFFFFFFF) return;
    invalidateGeneratedPWrite(a);
}

void Jit::invalidateGeneratedPWrite(uint32_t a) {
    // Must look before notifyPMemWrite, which may remove the block that shows this address was
    // compiled code. A block in one chain is enough to mark it volatile.
    if (m_settings.recordVolatileP) {
        for (const auto& [mode, chain] : m_chains) {
            if (chain->blockAt(a)) {
                m_volatileP.insert(a);
                break;
            }
        }
    }
    notifyPMemWrite(a);
    m_dsp.invalidateOpcodeCacheEntry(a);
}

void Jit::notifyPMemWrite(uint32_t a) {
    m_uncompilable.erase(a);
    for (const auto& [mode, chain] : m_chains) {
        const bool current = chain.get() == m_currentChain;
        if (a > 0xFEFFFF) {
            // Beyond this chain's table there is no entry to invalidate; only the current chain
            // commits pages now, the others when setDspMode selects them.
            if (a >= chain->tableSize()) {
                if (current) chain->commitPages(a);
                continue;
            }
            static thread_local uint64_t count = 0;
            if (every(count, 1024))
                std::fprintf(stderr, "[JIT] notifyPMemWrite INTO THE BOOTSTRAP AREA: addr=0x%06X\n", a);
        }
        chain->notifyPMemWrite(a, current);
    }
    if (a > m_maxPWritten) m_maxPWritten = a;
}

void Jit::destroyCoveringBlocks(uint32_t address) {
    for (const auto& [mode, chain] : m_chains) chain->destroyCovering(address);
}

void Jit::destroyCoveringBlocksNotStartingAt(uint32_t address) {
    for (const auto& [mode, chain] : m_chains) chain->destroyCoveringNotStartingAt(address);
}

// The sixteenth recreation makes pc a forced block boundary. From then on the early return holds,
// so the count stays at 16 and the message appears once.
void Jit::noteRecreate(uint32_t pc) {
    if (m_hotEntries.count(pc)) return;
    if (++m_recreateCounts[pc] == 16) {
        m_hotEntries.insert(pc);
        std::fprintf(stderr, "[JIT] hot entry: pc 0x%06X recreated %u times - forced block boundary added\n", pc, 16u);
    }
}

uint32_t Jit::recreateCount(uint32_t pc) const {
    const auto it = m_recreateCounts.find(pc);
    return it == m_recreateCounts.end() ? 0 : it->second;
}

// ---- DO loops ----

void Jit::addLoop(uint32_t doAddress, uint32_t end) {
    if (m_doLoops.count(doAddress)) return;
    m_doLoops[doAddress] = end;
    const bool newEnd = m_loopEnds.insert(end).second;
    if (!newEnd) return;
    // A block compiled before the loop was known may run across its end; it must end there.
    for (const auto& [mode, chain] : m_chains) {
        // Finds the block holding the loop's last word. With end 0x120, a block covering 0x118 to
        // 0x127 contains 0x11F but ends at 0x128, so it is destroyed. The loop's own block and
        // blocks still being generated are spared.
        JitBlockRuntimeData* b = chain->blockAt((end - 1) & g_mask24);
        if (b && b->info.pc + b->info.words != end && b->info.loopStart != doAddress && !chain->isBeingGenerated(b) &&
            !b->emitting)
            chain->destroyBlock(b);
    }
}

void Jit::removeLoop(uint32_t doAddress) {
    const auto it = m_doLoops.find(doAddress);
    if (it == m_doLoops.end()) return;
    const uint32_t end = it->second;
    m_doLoops.erase(it);
    // Loops may share an end: if those at 0x100 and 0x110 both end at 0x120, removing one must
    // leave 0x120 a block boundary for the other.
    for (const auto& [a, e] : m_doLoops)
        if (e == end) return;  // another loop ends there too
    m_loopEnds.erase(end);
}

// Loops are shared while blocks are per mode, so the entry goes only when no chain has another
// block for this DO.
void Jit::removeLoopOf(uint32_t doAddress, const JitBlockRuntimeData* destroyed) {
    if (!m_doLoops.count(doAddress)) return;
    for (const auto& [mode, chain] : m_chains) {
        const JitBlockRuntimeData* b = chain->blockAt(doAddress);
        if (b && b != destroyed && b->info.loopStart == doAddress) return;
    }
    removeLoop(doAddress);
}

// Walks the hardware stack from the top down to slot 1 for the innermost known loop, the one LA
// belongs to. A return address of 0x102 names the two-word DO at 0x100, and LA 0x11F means end
// 0x120. Values of 0 and 1 are skipped, as subtracting 2 would wrap. With SP's low four bits zero
// there is nothing to search.
void Jit::checkLoopEndsOnStack() {
    const DspRegs& r = m_dsp.regs;
    for (uint32_t i = r.sp & 15; i >= 1; --i) {
        const uint32_t ssh = hiword(r.ss[i]);
        if (ssh <= 1) continue;
        const auto it = m_doLoops.find(ssh - 2);
        if (it == m_doLoops.end()) continue;
        const uint32_t newEnd = (r.la + 1) & g_mask24;
        if (newEnd != it->second) moveLoopEnd(it->first, newEnd);
        return;
    }
}

void Jit::moveLoopEnd(uint32_t doAddress, uint32_t newEnd) {
    const auto it = m_doLoops.find(doAddress);
    const uint32_t oldEnd = it == m_doLoops.end() ? 0 : it->second;
    // Refused before anything is changed, so the tables and the compiled blocks keep the old end.
    if (m_loopEnds.count(newEnd)) {
        std::stringstream s;
        s << "LA write moves the loop starting at " << DSP56K_HEX(doAddress) << " to end at " << DSP56K_HEX(newEnd)
          << ", where another loop ends already, ignored";
        logLine("moveLoopEnd", 629, s.str());
        return;
    }
    m_loopEnds.erase(oldEnd);
    m_loopEnds.insert(newEnd);
    // The tables take the new end before blocks are destroyed, because a dying block that holds
    // this DO removes the loop by the end recorded here.
    m_doLoops[doAddress] = newEnd;
    destroyCoveringBlocks(oldEnd - 1);
    destroyCoveringBlocks(newEnd - 1);
    destroyCoveringBlocks(doAddress);
    for (const auto& [mode, chain] : m_chains)
        for (uint32_t a : {oldEnd - 1, oldEnd - 2, newEnd - 1, newEnd - 2, doAddress}) chain->clearParkedBlocks(a);
    // Destroying the DO's own block may have unregistered the loop; it still runs with the new
    // end, so it is put back.
    if (!m_doLoops.count(doAddress)) addLoop(doAddress, newEnd);
}

// ---- pools ----

Jit::EmitterBundle* Jit::acquireEmitter(uint32_t blockStart) {
    const JitSettings s = settingsFor(blockStart);
    std::unique_ptr<EmitterBundle> bundle;
    if (!m_emitterPool.empty()) {
        bundle = std::move(m_emitterPool.back());
        m_emitterPool.pop_back();
    } else {
        bundle = std::make_unique<EmitterBundle>();
    }
    bundle->code.reset();
    bundle->emitter = std::make_unique<JitEmitter>();
    if (!bundle->block)
        bundle->block = std::make_unique<JitBlock>(*bundle->emitter, m_dsp, m_pendingPWrite, s);
    else
        bundle->block->setEmitter(*bundle->emitter);
    bundle->block->reset(s);
    bundle->block->setCaptureListing(m_captureListings);
    return bundle.release();
}

void Jit::releaseEmitter(EmitterBundle* bundle) { m_emitterPool.emplace_back(bundle); }

JitBlockRuntimeData* Jit::acquireRuntimeData() {
    std::unique_ptr<JitBlockRuntimeData> r;
    if (!m_runtimeDataPool.empty()) {
        r = std::move(m_runtimeDataPool.back());
        m_runtimeDataPool.pop_back();
    } else {
        r = std::make_unique<JitBlockRuntimeData>();
    }
    r->reset();
    return r.release();
}

// Takes ownership back. The old contents stay in the record until acquireRuntimeData resets it.
void Jit::releaseRuntimeData(JitBlockRuntimeData* record) { m_runtimeDataPool.emplace_back(record); }

void Jit::setSourceWriter(std::unique_ptr<JitSourceWriter> writer) { m_sourceWriter = std::move(writer); }

void Jit::runPeepholePasses(JitEmitter& emitter) { m_peepholeChanges += peepholeAll(emitter); }

// ---- notifications ----

void Jit::onBlockCompiled(JitDspMode mode, const JitBlockRuntimeData& block) {
    ++m_compiledBlocks;
    if (m_dsp.debugger) m_dsp.debugger->onJitBlockCompiled(mode, block);
}

void Jit::onBlockDestroyed(JitDspMode mode, const JitBlockRuntimeData& block) {
    ++m_destroyedBlocks;
    if (m_dsp.debugger) m_dsp.debugger->onJitBlockDestroyed(mode, block.info.pc);
}

// Walks each chain address by address. A block covers several words, so comparing with the
// previous hit reports it once instead of once per word.
void Jit::forEachBlock(const std::function<void(JitDspMode, const JitBlockRuntimeData&)>& visitor) const {
    const uint32_t pSize = m_dsp.memory.size(MemArea_P);
    for (const auto& [mode, chain] : m_chains) {
        const JitBlockRuntimeData* last = nullptr;
        for (uint32_t a = 0; a < pSize; ++a) {
            if (!chain->cache().isCommitted(a)) {
                // Jumps to the last entry of the uncommitted page and lets ++a step into the next.
                // With 512 entries per page, a = 512 becomes 1023, then 1024.
                a = static_cast<uint32_t>((a / MmuArray<JitCacheEntry>::elementsPerPage + 1) *
                                          MmuArray<JitCacheEntry>::elementsPerPage) -
                    1;
                last = nullptr;
                continue;
            }
            const JitBlockRuntimeData* b = chain->blockAt(a);
            if (b && b != last) visitor(mode, *b);
            last = b;
        }
    }
}

void Jit::announceBlocks(DspDebugger& debugger) {
    forEachBlock([&](JitDspMode mode, const JitBlockRuntimeData& b) { debugger.onJitBlockCompiled(mode, b); });
}
}  // namespace dsp56k
