// Interrupt machinery of the DSP object: the pending ring, the injection ring for other
// threads, masking, priority selection and the fast/long interrupt state machine.
//
// interruptState: 0 no interrupt activity; 2 the words of a vector are executing; 1 a fast
// interrupt or an RTI has just finished (the next step restores the exec hook); 3 a long
// interrupt is executing with execHookNop as the hook.

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "dsp56k/core/dsp.h"
#include "dsp56k/core/logging.h"

namespace dsp56k {
namespace {
// VQ4K_IRQBLAT: number of IRQB trace lines per process (0 = off).
int irqbLatLimit() {
    static const int limit = [] {
        const char* v = std::getenv("VQ4K_IRQBLAT");
        return v ? std::atoi(v) : 0;
    }();
    return limit;
}

constexpr uint32_t g_vectorIrqb = 0x12;

// The end of the vector table whose words the recompiler translates as a vector's.
constexpr TWord g_recompiledVectorTableEnd = 0x100;

// Stack errors reported per process, then one closing line.
constexpr uint32_t g_stackErrorReportCap = 16;

// SR bits a subroutine jump inside a vector clears when it makes the interrupt long
// (S0, S1, LF, FV, SA).
constexpr uint32_t g_longInterruptSrClear = 0x38C00;

int hookId(const DSP& dsp) {
    if (dsp.execHook == dsp.execPeripherals) return 0;
    if (dsp.execHook == &DSP::execInterruptHook) return 1;
    if (dsp.execHook == &DSP::restoreExecHook) return 2;
    if (dsp.execHook == &DSP::execHookNop) return 3;
    return 4;
}
}  // namespace

// ---- queueing ----

void DSP::queueInterrupt(uint32_t value) {
    // In priority mode a vector waits at most once.
    if (interruptPriority && value < InterruptFuncBase && hasPendingInterrupt(value)) return;

    if (pendingInterrupts.full()) {
        // Refuse rather than overwrite an entry that still waits.
        ++droppedInterrupts;
        if (droppedInterrupts == 1 || (droppedInterrupts & 1023) == 0)
            DSP56K_LOG_AT(__LINE__, "pending interrupt ring full (" << PendingRingSize << " entries), refused "
                                                                    << DSP56K_HEX(value) << ", " << std::dec
                                                                    << droppedInterrupts << " refused so far");
        return;
    }

    pendingInterrupts.push(value);
    interruptPending = 1;

    const int limit = irqbLatLimit();
    if (limit > 0 && value == g_vectorIrqb && cycles > 300000000ull) {
        static std::atomic<int> lines{0};
        if (lines.fetch_add(1) < limit)
            std::printf("[IRQBLAT] inject c=%llu PC=%06X SR=%06X mode=%d func=%d pending=%u\n",
                        static_cast<unsigned long long>(cycles), pcCurrent, regs.sr, interruptState, hookId(*this),
                        static_cast<unsigned>(pendingInterrupts.size()));
    }

    if (execHook == execPeripherals) execHook = &DSP::execInterruptHook;
}

uint32_t DSP::registerInterruptFunc(InterruptFunc func) {
    interruptFuncs.push_back(std::move(func));
    return static_cast<uint32_t>(interruptFuncs.size() - 1) + InterruptFuncBase;
}

bool DSP::hasPendingInterrupt(uint32_t value) const {
    const size_t n = pendingInterrupts.size();
    for (size_t i = 0; i < n; ++i) {
        if (pendingInterrupts.entry(i) == value) return true;
    }
    return false;
}

void DSP::injectInterrupt(uint32_t vector) {
    injectedInterrupts.waitNotFull();
    injectedInterrupts.push(vector);
}

void DSP::processInjectedInterrupts() {
    while (!injectedInterrupts.empty()) queueInterrupt(injectedInterrupts.pop());
}

// ---- masking ----

bool DSP::isInterruptMasked(uint32_t vector) const {
    const int32_t mask = static_cast<int32_t>((regs.sr >> 8) & 3);
    if (!interruptPriority) {
        const int32_t level = vector < 16 ? 3 : 2;
        return level < mask;
    }
    const int32_t level = interruptPriority(vector).level;
    return level < 0 || (level < 3 && level < mask);
}

// ---- hooks ----

void DSP56K_HOSTCALL DSP::execHookNop(DSP*) {}

void DSP56K_HOSTCALL DSP::restoreExecHook(DSP* dsp) {
    dsp->interruptState = 0;
    dsp->interruptReturnPc = dsp->regs.pc;
    dsp->execHook = dsp->hookAfterInterruptTurn();
}

DSP::ExecHook DSP::hookAfterInterruptTurn() const {
    const bool due = peripheralsX && instructions >= peripheralsX->nextExec;
    return pendingInterrupts.empty() && !due ? execPeripherals : &DSP::execInterruptHook;
}

void DSP::popPending(size_t index) {
    // Removes the entry at index (counted from the oldest), keeping the others in order.
    if (index == 0) {
        pendingInterrupts.pop();
        return;
    }
    for (size_t i = index; i > 0; --i) pendingInterrupts.entryRef(i) = pendingInterrupts.entry(i - 1);
    pendingInterrupts.pop();
}

void DSP::takeEntry(size_t index) {
    const uint32_t value = pendingInterrupts.entry(index);
    if (value < InterruptFuncBase) {
        interruptState = 2;
        popPending(index);
        execInterrupt(value);
        return;
    }

    const uint32_t job = value - InterruptFuncBase;
    if (job < interruptFuncs.size() && interruptFuncs[job]) interruptFuncs[job]();
    interruptState = 0;
    popPending(index);
    execHook = hookAfterInterruptTurn();
}

void DSP56K_HOSTCALL DSP::execInterruptHook(DSP* dsp) {
    if (dsp->interruptPriority) {
        dsp->selectInterruptByPriority();
        return;
    }

    if (dsp->pendingInterrupts.empty()) {
        dsp->execHook = dsp->execPeripherals;
        dsp->execPeripherals(dsp);
        return;
    }

    // Oldest first; a masked vector blocks the ones behind it (and peripheral time).
    const uint32_t value = dsp->pendingInterrupts.front();
    if (value < InterruptFuncBase && dsp->isInterruptMasked(value)) return;
    dsp->takeEntry(0);
}

void DSP::selectInterruptByPriority() {
    const size_t n = pendingInterrupts.size();
    const int32_t mask = static_cast<int32_t>((regs.sr >> 8) & 3);

    bool selected = false;
    size_t sel = 0;
    InterruptPriority selPrio{0, 0};
    bool cleanup = false;

    for (size_t i = 0; i < n; ++i) {
        const uint32_t v = pendingInterrupts.entry(i);
        if (v >= InterruptFuncBase) {
            // A job ends the scan and is the selection.
            selected = true;
            sel = i;
            break;
        }
        const InterruptPriority p = interruptPriority(v);
        if (p.level < 0) {
            cleanup = true;
            continue;
        }
        if (p.level < 3 && p.level < mask) continue;
        if (!selected || p.level > selPrio.level || (p.level == selPrio.level && p.tieBreak < selPrio.tieBreak)) {
            selected = true;
            sel = i;
            selPrio = p;
        }
    }

    if (cleanup) {
        // Drop every vector whose level is now negative; jobs and the others keep their order
        // and the selection keeps pointing at the same entry.
        uint32_t kept[PendingRingSize];
        size_t k = 0;
        size_t newSel = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint32_t v = pendingInterrupts.entry(i);
            if (v < InterruptFuncBase && interruptPriority(v).level < 0) continue;
            if (selected && i == sel) newSel = k;
            kept[k++] = v;
        }
        pendingInterrupts.clear();
        for (size_t i = 0; i < k; ++i) pendingInterrupts.push(kept[i]);
        sel = newSel;
    }

    if (!selected) {
        interruptPending = 0;
        if (pendingInterrupts.empty()) execHook = execPeripherals;
        // The peripherals keep running while every waiting interrupt is masked.
        execPeripherals(this);
        return;
    }

    // Move the selection to the head, the entries before it one back, then take it.
    if (sel) {
        const uint32_t v = pendingInterrupts.entry(sel);
        for (size_t i = sel; i > 0; --i) pendingInterrupts.entryRef(i) = pendingInterrupts.entry(i - 1);
        pendingInterrupts.entryRef(0) = v;
    }
    takeEntry(0);
}

// ---- stack errors ----

void DSP::onStackError(bool underflow) {
    static std::atomic<uint32_t> reports{0};
    const uint32_t n = reports.fetch_add(1);
    if (n < g_stackErrorReportCap)
        DSP56K_LOG_AT(__LINE__, "system stack " << (underflow ? "underflow" : "overflow") << " at P:"
                                                << DSP56K_HEX(pcCurrent) << " (SP " << DSP56K_HEX(regs.sp & g_mask24)
                                                << "), the stack-error interrupt is taken");
    else if (n == g_stackErrorReportCap)
        DSP56K_LOG_AT(__LINE__,
                      "STACK ERROR REPORT CAP REACHED after "
                          << std::dec << g_stackErrorReportCap
                          << " lines - FURTHER STACK ERRORS ARE NOT SHOWN AND THIS IS NOT AN ABSENCE OF THEM");
    queueInterrupt(VectorStackError);
}

// ---- taking a vector ----

void DSP::execInterrupt(uint32_t vector) {
    const TWord address = vectorAddress(vector);
    pcCurrent = address;
    interruptState = 2;
    if (vector < 256) ++vectorCounts[vector];

    const int limit = irqbLatLimit();
    if (limit > 0 && vector == g_vectorIrqb && cycles > 300000000ull) {
        static std::atomic<int> lines{0};
        if (lines.fetch_add(1) < limit)
            std::printf("[IRQBLAT] taken  c=%llu SR=%06X\n", static_cast<unsigned long long>(cycles), regs.sr);
    }

    const TWord interruptedPc = regs.pc;
    InterruptTaken taken{};
    if (interruptObserver)
        taken = {vector, interruptedPc, regFile.srWithDeferredBits(), cycles, instructions, false, 0, 0};

    // a vector outside P runs nothing in either engine (reported, no idle time). The recompiler
    // translates a vector's two words as such only in the table at P:$0-$FF (its blocks there end
    // after two words and leave PC at the interrupted program): a table that VBA moved elsewhere
    // is ordinary code to it, so those words run in the interpreter.
    if (engine == Engine::Recompiler && jit && entryTable && address < g_recompiledVectorTableEnd &&
        address < memory.size(MemArea_P))
        execOneEnsureRun(address);
    else
        runVectorInterpreted(address);

    if (interruptState == 3) {
        // Long interrupt: the vector jumped to a service routine.
        if (jit) jit->setDspMode();
        if (interruptPriority) setInterruptMaskFromPriority(vector);
        if (interruptObserver) {
            taken.isLong = true;
            taken.pushedPc = regFile.ssh();
            taken.pushedSr = regFile.ssl();
            interruptObserver(taken);
        }
        return;
    }

    // Fast interrupt: back to the interrupted program.
    interruptState = 1;
    execHook = &DSP::restoreExecHook;
    regs.pc = interruptedPc;
    if (interruptObserver) interruptObserver(taken);
}

void DSP::runVectorInterpreted(TWord address) {
    // The two words of the vector run with PC still at the interrupted program's next
    // address: an extension-word fetch does not advance it while interruptState is 2, and a
    // subroutine jump pushes that address. A subroutine jump (a push) makes the interrupt
    // long, as the recompiler does for code in the vector area.
    TWord addr = address;
    for (uint32_t words = 0; words < 2 && interruptState == 2;) {
        if (addr >= opcodeCache.size()) {
            reportOutsideP(addr);
            return;
        }
        const uint32_t spBefore = regs.sp;
        executeCachedOpcode(fetchAt(addr));

        if (interruptState == 2 && regs.sp == spBefore + 1) {
            regs.sr &= ~g_longInterruptSrClear;
            interruptState = 3;
            execHook = &DSP::execHookNop;
            return;
        }

        words += instructionLength;
        addr = (addr + instructionLength) & g_mask24;
    }
}

void DSP::setInterruptMaskFromPriority(uint32_t vector) {
    const int32_t level = interruptPriority(vector).level;
    interruptState = 0;
    uint32_t mask;
    if (level < 1)
        mask = 1;
    else if (level <= 2)
        mask = static_cast<uint32_t>(level) + 1;
    else
        mask = 3;
    regs.sr = (regs.sr & ~(SR_I0 | SR_I1)) | (mask << 8);
    execHook = hookAfterInterruptTurn();
}

bool DSP::runInterrupt(uint32_t vector) {
    if (isInterruptMasked(vector)) return false;
    execInterrupt(vector);
    while (interruptState != 0) {
        execHook(this);
        execOneEnsureRun(regs.pc);
    }
    return true;
}

// ---- WAIT ----

void DSP56K_HOSTCALL execWaitHost(DSP* dsp, uint32_t) { dsp->op_Wait(); }
}  // namespace dsp56k
