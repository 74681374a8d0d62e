#include "dsp56k/jit/run_limits.h"

#include <algorithm>

#include "dsp56k/core/dsp.h"

namespace dsp56k::runLimits {

uint64_t workOutCycleLimit(DSP& dsp, uint64_t runLimit) {
    uint64_t limit;
    if (dsp.execHook == dsp.execPeripherals && dsp.peripheralsX) {
        const uint64_t next = dsp.peripheralsX->nextExec;
        const uint64_t ahead = next > dsp.instructions ? next - dsp.instructions : 0;
        limit = std::min(runLimit, dsp.cycles + ahead);
    } else if (dsp.execHook == &DSP::execHookNop) {
        // a long interrupt's routine: the hook does nothing until its RTI
        limit = runLimit;
    } else {
        // the hook has work before every instruction (an interrupt pending, one ended)
        limit = dsp.cycles;
    }
    dsp.blockCycleLimit = limit;
    return limit;
}

uint32_t stepInside(DSP& dsp, uint64_t runLimit, uint32_t start, uint32_t first, uint32_t end, bool hookFirst,
                    bool stopAtEvent) {
    const TWord pSize = dsp.memory.size(MemArea_P);
    TWord pc = first;
    dsp.regs.pc = first;
    for (bool firstStep = !hookFirst;; firstStep = false) {
        if (!firstStep) {
            if (dsp.cycles >= runLimit || dsp.terminated) break;
            const IPeripherals* px = dsp.peripheralsX;
            const bool hookDue = dsp.execHook != dsp.execPeripherals || (px && dsp.instructions >= px->nextExec);
            // (not while an interrupt is pending: a masked one keeps the hook due before every
            // instruction, which the steps go on through)
            if (hookDue && stopAtEvent &&
                (dsp.execHook == dsp.execPeripherals || dsp.execHook == &DSP::restoreExecHook))
                break;
            if (hookDue) dsp.execHook(&dsp);
            // (an interrupt the hook took moved PC: its first instruction is this step's)
            pc = dsp.regs.pc;
            if (pc >= pSize) break;
        }
        dsp.stepAt(pc);
        pc = dsp.regs.pc;
        if (pc < start || pc >= end || pc == start) break;
    }
    dsp.flushLazyCcr();
    // what the hook did is for the next block's test to work out
    dsp.blockCycleLimit = 0;
    return pc;
}
}  // namespace dsp56k::runLimits
