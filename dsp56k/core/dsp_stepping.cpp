// Execution of the DSP object: the step, the run loop up to a cycle target, the hardware
// loops (DO, DOR, ENDDO, BRKcc), REP, the idle time of WAIT and of a PC outside P memory.
//
// The rules of the hardware loops live here and only here:
//  - DO enters a loop (pushes LA:LC and PC:SR, sets LA, LC, LF and FV; doLoop and execDoLoop
//    in dsp.h) and returns: the body
//    runs in the following steps, so nesting costs the DSP's system stack, never the host's.
//  - A step ends an iteration when its words include LA while LF is set (loopStepEnds):
//    the instruction at LA, the last word of a two-word instruction whose extension word is
//    at LA, or a REP at or just before LA with its repeated instruction. Arriving at LA + 1 by
//    any other path (a jump, a subroutine or an interrupt routine placed there) ends nothing.
//  - At the end of an iteration a counted loop with LC of 2 or more counts down and starts
//    over at the address in SSH; with LC below 2 it is left (finishDoLoop) and execution goes
//    on where the step left PC. A loop of the same LA around it then ends its own iteration
//    in the same step. A DO FOREVER loop always starts over.

#include <cstdio>

#include "dsp56k/core/dsp.h"
#include "dsp56k/core/logging.h"

namespace dsp56k {
namespace {
// Distinct PCs outside P reported per process, then one closing line.
constexpr uint32_t g_outsidePReportCap = 16;

}  // namespace

// ---- single steps ----

void DSP::exec() {
    execHook(this);
    execOneEnsureRun(regs.pc);
}

void DSP::execOneEnsureRun(TWord pc) {
    const TWord pSize = memory.size(MemArea_P);
    if (pc >= pSize) {
        idleOutsideP(pc);
        return;
    }

    if (engine != Engine::Recompiler || !jit || !entryTable) {
        // pc is inside P and so inside the opcode cache, which has one slot per P word
        stepAt(pc);
        return;
    }

    JitEntryFunc f = entryTable[pc];

    // Generated code reads SR from the register block: the deferred bits of the interpreter's
    // steps before it (a run that ended inside a block, an interrupt taken between two steps)
    // go there first.
    flushLazyCcr();

    // A stub that only compiles is followed by a run of the block it produced. An entry that
    // executed code (it counted instructions) ends the step, even when the entry at pc changed
    // meanwhile (a block that destroyed itself by a P write, or a mode change that switched
    // tables): running again would execute its instructions twice.
    for (uint32_t run = 0; run < 16 && f; ++run) {
        const uint64_t before = instructions;
        jit->execOne(pc, f);
        if (instructions != before) return;
        const JitEntryFunc g = entryTable[pc];
        if (g == f || !g) return;
        f = g;
    }
}

void DSP::interpretOne() {
    execHook(this);
    const TWord pc = regs.pc;
    if (pc >= opcodeCache.size()) {
        idleOutsideP(pc);
        return;
    }
    stepAt(pc);
}

TWord DSP::fetchAt(TWord pc) {
    TWord op;
    memory.getOpcode(pc, op, extensionWord);
    extensionWordFetched = true;
    pcCurrent = pc;
    srAtStart = regs.sr;
    return op;
}

void DSP::stepAt(TWord pc) {
    const TWord op = fetchAt(pc);
    regs.pc = (pc + 1) & g_mask24;
    executeCachedOpcode(op);
    if (regs.sr & SR_LF) endLoopStep(pc);
}

void DSP::executeCachedOpcode(TWord op) {
    const TWord pc = pcCurrent;
    instructionLength = 1;
    const Handler h = opcodeCache[pc].handler;
    (h ? h : resolveHandler)(*this, op);
    if (pcCurrent == pc) {
        ++instructions;
        cycles += getInstructionCycles(pc);
    }
}

TWord DSP::fetchOpcode() {
    TWord op, ext;
    memory.getOpcode(regs.pc, op, ext);
    extensionWord = ext;
    extensionWordFetched = true;
    regs.pc = (regs.pc + 1) & g_mask24;
    return op;
}

// ---- runs up to a cycle target ----

void DSP::execUntil(uint64_t targetCycles) {
    if (cycles >= targetCycles) return;
    if (engine == Engine::Recompiler && jit) {
        // The trampoline hands back a PC outside P (nothing is compiled there): that time is
        // idle, as in the interpreter, and the run goes on until its target.
        const TWord pSize = static_cast<TWord>(opcodeCache.size());
        while (cycles < targetCycles && !terminated) {
            if (regs.pc >= pSize) {
                execHook(this);  // an interrupt may take the PC back into P
                if (regs.pc >= pSize) idleOutsideP(regs.pc);
                continue;
            }
            const uint64_t before = cycles;
            const TWord pcBefore = regs.pc;
            flushLazyCcr();
            if (!jit->execUntilCycles(targetCycles)) break;
            if (cycles == before && regs.pc == pcBefore) break;  // no progress: the steps below
        }
        if (cycles >= targetCycles || terminated) return;
    }
    if (engine == Engine::Recompiler && jit && entryTable) {
        while (cycles < targetCycles && !terminated) {
            execHook(this);
            execOneEnsureRun(regs.pc);
        }
        return;
    }
    if (debugger || traceFlags) {
        // diagnostics that look at every step: the plain steps
        while (cycles < targetCycles && !terminated) interpretOne();
        return;
    }
    interpretUntil(targetCycles);
}

// The interpreter's run loop: the same steps as interpretOne, with what does not change
// during a run kept at hand, and the exec hook called only when it has work (its contract:
// a peripheral hook does nothing while the instruction counter is below the X side's
// nextExec, which is at most 16,384 instructions ahead).
void DSP::interpretUntil(uint64_t targetCycles) {
    if (terminated) return;
    const TWord pSize = static_cast<TWord>(opcodeCache.size());
    const TWord* const p = memory.p();
    OpcodeSlot* const slots = opcodeCache.data();
    const IPeripherals& px = *peripheralsX;

    const ExecHook peripheralHook = execPeripherals;

    while (cycles < targetCycles) {
        if (execHook != peripheralHook || instructions >= px.nextExec) [[unlikely]] {
            // terminate() is looked at here: at least every 16,384 instructions
            if (terminated) return;
            execHook(this);
        }

        const TWord pc = regs.pc;
        if (pc >= pSize) [[unlikely]] {
            idleOutsideP(pc);
            continue;
        }
        // (srAtStart is the single steps' record: nothing reads it)
        pcCurrent = pc;
        extensionWordFetched = false;
        regs.pc = (pc + 1) & g_mask24;
        instructionLength = 1;
        const Handler h = slots[pc].handler;
        (h ? h : resolveHandler)(*this, p[pc]);
        if (pcCurrent == pc) [[likely]] {
            ++instructions;
            const uint32_t c = slots[pc].cycles;
            cycles += c ? c : getInstructionCycles(pc);
        }
        const TWord sr = regs.sr;
        if (sr & SR_LF) {
            // a step spans at most g_maxStepWords words from its start: only one that starts
            // that close before LA can end an iteration (endLoopStep, written out)
            const TWord toLa = (regs.la - pc) & g_mask24;
            if (toLa < g_maxStepWords) {
                const TWord span = (pcCurrent + instructionLength - pc) & g_mask24;
                if (toLa < span) {
                    if (!(sr & SR_FV) && regs.lc >= 2) {
                        --regs.lc;
                        regs.pc = hiword(regs.ss[regs.sp & 15]);
                    } else {
                        endLoopIteration(pc, (pc + span) & g_mask24);
                    }
                }
            }
        }
    }
}

// ---- hardware loops (doLoop, execDoLoop and finishDoLoop are inline in dsp.h) ----

void DSP::endLoopIteration(TWord first, TWord end) {
    while ((regs.sr & SR_LF) && loopStepEnds(first, end, regs.la)) {
        if (!(regs.sr & SR_FV)) {
            if (regs.lc < 2) {
                finishDoLoop();
                continue;
            }
            --regs.lc;
        }
        regs.pc = regFile.ssh();
        return;
    }
}

// ---- REP ----

void DSP::repeatNext(TWord count) {
    const TWord repAddress = pcCurrent;
    ++instructions;
    cycles += getInstructionCycles(repAddress);

    if (repeating) {
        // A REP as the instruction of a REP: the family's programs may not do this, and
        // repeating it would nest without bound. It does nothing.
        reportNestedRepeat(repAddress);
        return;
    }

    // The repeated instruction, fetched once.
    const TWord pc = regs.pc;
    if (pc >= opcodeCache.size()) return;  // the next step idles outside P and reports it

    const TWord savedLc = regs.lc;
    const TWord op = fetchAt(pc);
    regs.pc = (pc + 1) & g_mask24;
    regs.lc = count > 1 ? count - 1 : 0;
    repeating = true;
    executeCachedOpcode(op);
    const TWord pcAfter = regs.pc;

    while (regs.lc > 0) {
        --regs.lc;
        pcCurrent = pc;
        regs.pc = (pc + 1) & g_mask24;
        executeCachedOpcode(op);
    }
    repeating = false;

    regs.pc = pcAfter;
    regs.lc = savedLc;
}

void DSP::reportNestedRepeat(TWord address, const char* what) {
    static uint32_t reports = 0;
    if (reports > g_outsidePReportCap) return;
    if (reports++ < g_outsidePReportCap)
        DSP56K_LOG_AT(__LINE__, what << " at P:" << DSP56K_HEX(address) << " is the instruction of a REP and does nothing");
    else
        DSP56K_LOG_AT(__LINE__, "REP REPORT CAP REACHED after "
                                    << std::dec << g_outsidePReportCap
                                    << " lines - FURTHER REPEATED REPS ARE NOT SHOWN AND THIS IS NOT "
                                       "AN ABSENCE OF THEM");
}

// ---- idle time: WAIT and a PC outside P ----

void DSP::idleToNextEvent() {
    const uint64_t next = peripheralsX->nextExec;
    const uint64_t d = next - instructions;
    const uint64_t step = (instructions < next && d > 31) ? d : 32;
    instructions += step;
    cycles += step;
    execPeripherals(this);
}

void DSP::op_Wait() {
    while (pendingInterrupts.empty()) {
        idleToNextEvent();
        if (terminated) break;
    }
    execHook = &DSP::execInterruptHook;
}

void DSP::waitStep() {
    if (pendingInterrupts.empty()) {
        idleToNextEvent();
        // (a WAIT among the words of a vector ends with its one advance: the vector's words
        // run within one step)
        if (pendingInterrupts.empty() && !terminated && interruptState != 2) {
            // Still waiting: the step has not completed the WAIT. It runs again at the next
            // step (after the exec hook), counted once when an interrupt ends it.
            regs.pc = pcCurrent;
            instructionLength = 0;
            --instructions;
            cycles -= getInstructionCycles(pcCurrent);
            return;
        }
    }
    execHook = &DSP::execInterruptHook;
}

void DSP::idleOutsideP(TWord pc) {
    reportOutsideP(pc);
    idleToNextEvent();
}

void DSP::reportOutsideP(TWord pc) {
    if (pc != outsidePReported) {
        outsidePReported = pc;
        static uint32_t reports = 0;
        if (reports <= g_outsidePReportCap) {
            if (reports++ < g_outsidePReportCap)
                DSP56K_LOG_AT(
                    __LINE__,
                    "PC " << DSP56K_HEX(pc) << " lies outside P memory (" << DSP56K_HEX(memory.size(MemArea_P))
                          << " words): nothing runs there, the DSP idles until an interrupt or a reset moves it");
            else
                DSP56K_LOG_AT(__LINE__,
                              "OUTSIDE-P REPORT CAP REACHED after "
                                  << std::dec << g_outsidePReportCap
                                  << " lines - FURTHER PCS OUTSIDE P ARE NOT SHOWN AND THIS IS NOT AN ABSENCE OF THEM");
        }
    }
}
}  // namespace dsp56k
