#include "dsp56k/peripherals/timers.h"

#include <algorithm>
#include <sstream>
#include <string>

#include "dsp56k/peripherals/core_access.h"

namespace dsp56k {
namespace {

// Modes that load the count from TLR when the timer is enabled.
bool loadsAtEnable(uint32_t tc) { return tc <= 3 || tc == 9 || tc == 10; }

// Reload mode in every mode but 7 (PWM) reloads at the compare.
bool reloadsAtCompare(uint32_t tcsr) {
    return (tcsr & TimerUnit::TCSR_TRM) && ((tcsr & TimerUnit::TCSR_TC) >> TimerUnit::TCSR_TC_SHIFT) != 7;
}

constexpr const char* RegisterNames[4] = {"M_TCSR", "M_TLR", "M_TCPR", "M_TCR"};
}  // namespace

TimerUnit::TimerUnit(IPeripherals& owner, uint32_t vectorBase) : owner(&owner), vectorBase(vectorBase) {}

void TimerUnit::setDSP(DSP* d) {
    dsp = d;
    cycleCounter = d ? &dspCycles(*d) : nullptr;
}

uint64_t TimerUnit::now() const { return dsp ? dspCycles(*dsp) : 0; }

void TimerUnit::raise(uint32_t vector) {
    if (!dsp) return;
    // One request per source waits at a time.
    if (dsp->hasPendingInterrupt(vector)) return;
    dspQueueInterrupt(*dsp, vector);
}

void TimerUnit::compare(Timer& t, uint32_t index) {
    if (t.TCSR & TCSR_TCIE) raise(compareVector(index));
    t.TCSR |= TCSR_TCF;
}

void TimerUnit::overflow(Timer& t, uint32_t index) {
    if (t.TCSR & TCSR_TOIE)
        raise(overflowVector(index));
    else
        t.TCSR |= TCSR_TOF;
}

void TimerUnit::advance(Timer& t, uint64_t ticks, uint32_t index) {
    const uint32_t tc = (t.TCSR & TCSR_TC) >> TCSR_TC_SHIFT;
    const bool trm = (t.TCSR & TCSR_TRM) != 0;
    const bool reloadAtCompare = reloadsAtCompare(t.TCSR);
    const bool reloadAtWrap = trm && tc == 7;

    if (t.loadAtFirstClock) {
        t.loadAtFirstClock = false;
        t.TCR = t.TLR & g_mask24;
        --ticks;
        if (t.TCR == t.TCPR) compare(t, index);
    }
    while (ticks) {
        if (reloadAtCompare && t.TCR == t.TCPR) {
            if (t.TLR <= t.TCPR) {
                // From here every period of TCPR - TLR + 1 clocks ends with a compare: whole
                // periods add one (the request waits once, TCF is set) and nothing else.
                const uint64_t period = uint64_t(t.TCPR) - t.TLR + 1;
                if (ticks >= period) {
                    compare(t, index);
                    ticks %= period;
                    if (!ticks) break;
                }
            }
            t.TCR = t.TLR;
            --ticks;
            if (t.TCR == t.TCPR) compare(t, index);
            continue;
        }
        const uint64_t toWrap = 0x1000000ull - t.TCR;
        const uint32_t gap = (t.TCPR - t.TCR) & g_mask24;
        const uint64_t toCompare = gap ? gap : 0x1000000ull;
        const uint64_t step = std::min(ticks, std::min(toWrap, toCompare));
        t.TCR = static_cast<uint32_t>((t.TCR + step) & g_mask24);
        ticks -= step;
        if (step == toWrap) {
            overflow(t, index);
            if (reloadAtWrap) t.TCR = t.TLR & g_mask24;
        }
        if (step == toCompare) compare(t, index);
    }
}

bool TimerUnit::prescalerUsed() const {
    for (const Timer& tm : timers) {
        if ((tm.TCSR & TCSR_TE) && (tm.TCSR & TCSR_PCE)) return true;
    }
    return false;
}

void TimerUnit::catchUp() {
    const uint64_t t = now();
    if (t < lastAdvance) {
        // the DSP's counters were reset: count on from the new origin
        lastAdvance = t;
        return;
    }
    // The timer clock runs at half the core clock; an odd cycle waits for the next clock.
    const uint64_t ticks = (t - lastAdvance) / 2;
    if (!ticks) return;
    lastAdvance += 2 * ticks;

    uint64_t prescaled = 0;
    if (prescalerUsed()) {
        const uint64_t total = ticks + prescalerAcc;
        const uint64_t div = prescalerDivisor();
        prescalerAcc = static_cast<uint32_t>(total % div);
        TPCR = static_cast<uint32_t>(div - prescalerAcc - 1);
        prescaled = total / div;
    }

    for (uint32_t i = 0; i < TimerCount; ++i) {
        Timer& tm = timers[i];
        if (!(tm.TCSR & TCSR_TE)) continue;
        const uint64_t inc = (tm.TCSR & TCSR_PCE) ? prescaled : ticks;
        if (inc != 0) advance(tm, inc, i);
    }
}

uint64_t TimerUnit::ticksToEvent(const Timer& t) const {
    const bool wantCompare = (t.TCSR & TCSR_TCIE) != 0;
    const bool wantOverflow = (t.TCSR & TCSR_TOIE) != 0;
    if (!wantCompare && !wantOverflow) return 0;
    const bool reload = reloadsAtCompare(t.TCSR);

    uint64_t lead = 0;
    uint32_t count = t.TCR;
    if (t.loadAtFirstClock || (reload && count == t.TCPR)) {
        // the next clock loads TLR
        lead = 1;
        count = t.TLR & g_mask24;
        if (count == t.TCPR) return wantCompare ? 1 : 0;
    }
    const uint32_t gap = (t.TCPR - count) & g_mask24;
    const uint64_t toCompare = gap ? gap : 0x1000000ull;
    const uint64_t toWrap = 0x1000000ull - count;
    uint64_t d = wantCompare ? toCompare : 0;
    // in reload mode a count below the compare value never reaches the wrap
    if (wantOverflow && !(reload && toCompare < toWrap)) d = d ? std::min(d, toWrap) : toWrap;
    return d ? lead + d : 0;
}

uint32_t TimerUnit::execEnabled() {
    catchUp();
    uint64_t best = 0;
    for (const Timer& tm : timers) {
        if (!(tm.TCSR & TCSR_TE)) continue;
        uint64_t d = ticksToEvent(tm);
        if (!d) continue;
        // prescaled clocks: the first comes when the prescaler's remainder fills up
        if (tm.TCSR & TCSR_PCE) d = d * prescalerDivisor() - prescalerAcc;
        best = best ? std::min(best, d) : d;
    }
    if (!best || !dsp) return NoEvent;
    const uint64_t cycles = 2 * best - (now() - lastAdvance);
    // A far event is looked at again half way there, so that a change of the program's
    // cycles per instruction is seen before it is due (a few more execs per event, each
    // one cheap).
    const uint64_t ahead = cycles > 32 ? cycles / 2 : cycles;
    return rate.toInstructions(ahead, dspInstructions(*dsp), dspCycles(*dsp));
}

void TimerUnit::writeTCSR(uint32_t timer, uint32_t value) {
    catchUp();
    Timer& t = timers[timer];
    const uint32_t old = t.TCSR;
    const bool wasEnabled = (old & TCSR_TE) != 0;
    const bool enables = (value & TCSR_TE) != 0;

    if (!wasEnabled && enables && loadsAtEnable((old & TCSR_TC) >> TCSR_TC_SHIFT)) {
        t.TCR = t.TLR;
        t.loadAtFirstClock = true;
    }
    if (!enables) t.loadAtFirstClock = false;

    constexpr uint32_t flags = TCSR_TOF | TCSR_TCF;
    // Write one to clear; a written 0 keeps the flag.
    uint32_t keptFlags = old & flags & ~value;
    if (wasEnabled && !enables) keptFlags = 0;

    t.TCSR = (value & ~flags & g_mask24) | keptFlags;
    rescheduled();
}

void TimerUnit::writeTCPR(uint32_t timer, uint32_t value) {
    catchUp();
    timers[timer].TCPR = value;
    rescheduled();
}

void TimerUnit::rescheduled() {
    if (dsp) owner->scheduleExec(0);
}

void TimerUnit::writeTLR(uint32_t timer, uint32_t value) {
    catchUp();
    timers[timer].TLR = value;
    rescheduled();
    std::ostringstream ss;
    ss << "Write Timer " << timer << " TLR: " << hex6(value);
    peripheralLog("writeTLR", 143, ss.str());
}

void TimerUnit::writeTCR(uint32_t timer, uint32_t value) {
    catchUp();
    timers[timer].TCR = value;
    timers[timer].loadAtFirstClock = false;  // the written value is the count
    rescheduled();
    std::ostringstream ss;
    ss << "Write Timer " << timer << " TCR: " << hex6(value);
    peripheralLog("writeTCR", 155, ss.str());
}

void TimerUnit::writeTPLR(uint32_t value) {
    catchUp();
    TPLR = value;
    rescheduled();
    std::ostringstream ss;
    ss << "Write Timer TPLR "
       << ": " << hex6(value);
    peripheralLog("writeTPLR", 161, ss.str());
}

void TimerUnit::writeTPCR(uint32_t value) {
    std::ostringstream ss;
    ss << "Write Timer TPCR "
       << ": " << hex6(value) << ", ignored, the register is read only";
    peripheralLog("writeTPCR", 169, ss.str());
}

template <typename Unit>
auto* TimerUnit::registerOf(Unit& unit, uint32_t address) {
    if (address == M_TPCR) return &unit.TPCR;
    if (address == M_TPLR) return &unit.TPLR;
    const uint32_t off = M_TCSR0 - address;
    auto& t = unit.timers[off / 4];
    switch (off & 3) {
        case 0: return &t.TCSR;
        case 1: return &t.TLR;
        case 2: return &t.TCPR;
        default: return &t.TCR;
    }
}

namespace {
// Registers whose value moves with the time.
bool isCountingRegister(uint32_t address) {
    if (address == TimerUnit::M_TPCR) return true;
    if (address == TimerUnit::M_TPLR) return false;
    const uint32_t r = (TimerUnit::M_TCSR0 - address) & 3;
    return r == 0 || r == 3;  // TCSR, TCR
}
}  // namespace

uint32_t TimerUnit::read(uint32_t address) {
    if (isCountingRegister(address)) catchUp();
    return *registerOf(*this, address);
}

void TimerUnit::write(uint32_t address, uint32_t value) {
    if (address == M_TPCR) return writeTPCR(value);
    if (address == M_TPLR) return writeTPLR(value);
    const uint32_t off = M_TCSR0 - address;
    const uint32_t n = off / 4;
    switch (off & 3) {
        case 0: return writeTCSR(n, value);
        case 1: return writeTLR(n, value);
        case 2: return writeTCPR(n, value);
        default: return writeTCR(n, value);
    }
}

uint32_t* TimerUnit::getRegisterPointer(uint32_t address) {
    return isCountingRegister(address) ? nullptr : registerOf(*this, address);
}

void TimerUnit::setSymbols(Disassembler& disasm) const {
    for (uint32_t i = 0; i < TimerCount; ++i) {
        for (uint32_t r = 0; r < 4; ++r)
            addRegisterSymbol(disasm, M_TCSR0 - 4 * i - r, RegisterNames[r] + std::to_string(i));
    }
    addRegisterSymbol(disasm, M_TPLR, "M_TPLR");
    addRegisterSymbol(disasm, M_TPCR, "M_TPCR");

    for (uint32_t i = 0; i < TimerCount; ++i) {
        addVectorSymbol(disasm, compareVector(i), "int_timer" + std::to_string(i) + "_compare");
        addVectorSymbol(disasm, overflowVector(i), "int_timer" + std::to_string(i) + "_overflow");
    }
}
}  // namespace dsp56k
