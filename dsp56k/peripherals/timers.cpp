#include "dsp56k/peripherals/timers.h"

#include <sstream>
#include <string>

#include "dsp56k/peripherals/core_access.h"

namespace dsp56k {
namespace {
constexpr uint32_t Mask24 = 0xffffff;

// Modes that load the count from TLR when the timer is enabled.
bool loadsAtEnable(uint32_t tc) { return tc <= 3 || tc == 9 || tc == 10; }

constexpr const char* RegisterNames[4] = {"M_TCSR", "M_TLR", "M_TCPR", "M_TCR"};
}  // namespace

TimerUnit::TimerUnit(IPeripherals& owner, uint32_t vectorBase) : owner(&owner), vectorBase(vectorBase) {}

void TimerUnit::raise(uint32_t vector) {
    DSP* dsp = owner->dsp;
    if (!dsp) return;
    // One request per source waits at a time: a timer whose count stays at
    // or above its compare value would otherwise add a request at every
    // advance until the pending ring is full.
    if (dsp->hasPendingInterrupt(vector)) return;
    dspQueueInterrupt(*dsp, vector);
}

void TimerUnit::advance(Timer& t, uint64_t inc, uint32_t index) {
    const uint32_t tc = (t.TCSR & TCSR_TC) >> TCSR_TC_SHIFT;
    const bool trm = (t.TCSR & TCSR_TRM) != 0;

    const uint64_t sum = t.TCR + inc;
    t.TCR = static_cast<uint32_t>(sum & Mask24);
    if (sum > Mask24) {
        if (t.TCSR & TCSR_TOIE)
            raise(overflowVector(index));
        else
            t.TCSR |= TCSR_TOF;
        if (tc == 7 && trm) t.TCR = (t.TCR + t.TLR) & Mask24;
    }

    if (t.TCR >= t.TCPR) {
        if (t.TCSR & TCSR_TCIE) raise(compareVector(index));
        t.TCSR |= TCSR_TCF;
        if (tc != 7 && trm) t.TCR = (t.TLR + (t.TCR - t.TCPR)) & Mask24;
    }
}

uint32_t TimerUnit::exec() {
    const uint64_t t = now();
    const uint64_t elapsed = t - lastAdvance;
    if (elapsed < period) return static_cast<uint32_t>(period - elapsed);

    lastAdvance = t;
    // The timer clock runs at half the counter rate; an odd tick is dropped.
    const uint64_t ticks = elapsed / 2;

    bool prescalerUsed = false;
    for (const Timer& tm : timers) {
        if ((tm.TCSR & TCSR_TE) && (tm.TCSR & TCSR_PCE)) prescalerUsed = true;
    }

    uint64_t prescaled = 0;
    if (prescalerUsed) {
        const uint64_t total = ticks + prescalerAcc;
        const uint64_t div = static_cast<uint64_t>(TPLR & 0x1fffff) + 1;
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

    if (elapsed > 2ull * period) return 0;
    return static_cast<uint32_t>(2ull * period - elapsed);
}

void TimerUnit::writeTCSR(uint32_t timer, uint32_t value) {
    Timer& t = timers[timer];
    const uint32_t old = t.TCSR;
    const bool wasEnabled = (old & TCSR_TE) != 0;
    const bool enables = (value & TCSR_TE) != 0;

    if (!wasEnabled && enables && loadsAtEnable((old & TCSR_TC) >> TCSR_TC_SHIFT)) t.TCR = t.TLR;

    constexpr uint32_t flags = TCSR_TOF | TCSR_TCF;
    // Write one to clear; a written 0 keeps the flag.
    uint32_t keptFlags = old & flags & ~value;
    if (wasEnabled && !enables) keptFlags = 0;

    t.TCSR = (value & ~flags & Mask24) | keptFlags;
}

void TimerUnit::writeTLR(uint32_t timer, uint32_t value) {
    timers[timer].TLR = value;
    std::ostringstream ss;
    ss << "Write Timer " << timer << " TLR: " << hex6(value);
    peripheralLog("writeTLR", 143, ss.str());
}

void TimerUnit::writeTCR(uint32_t timer, uint32_t value) {
    timers[timer].TCR = value;
    std::ostringstream ss;
    ss << "Write Timer " << timer << " TCR: " << hex6(value);
    peripheralLog("writeTCR", 155, ss.str());
}

void TimerUnit::writeTPLR(uint32_t value) {
    TPLR = value;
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

uint32_t TimerUnit::read(uint32_t address) const { return *registerOf(*this, address); }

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

uint32_t* TimerUnit::getRegisterPointer(uint32_t address) { return registerOf(*this, address); }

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
