#pragma once

// The three general-purpose timers and their shared prescaler. The unit has no pins. It is
// timed by the DSP's cycle counter: the timer clock is the core clock divided by two, and
// every register access and every exec of the peripheral set first brings the counts up to
// the present (an odd cycle waits for the next timer clock, nothing is dropped). The set's
// exec is asked back for the next compare or overflow whose interrupt is enabled, converted
// into instructions (the set's time base), so each event is raised at its own timer clock
// within the scheduler's resolution, and a late exec never shifts the events after it.
//
// Counting: enabling a timer in a mode that loads puts TLR into TCR, and its first timer clock
// loads it again instead of counting. Each later clock adds one to TCR; the clock that brings
// TCR to TCPR is a compare
// (TCF, and the compare interrupt with TCIE). In reload mode (TRM, any mode but 7) TCR holds
// TCPR for that one clock and the next clock loads TLR, so the period is TCPR - TLR + 1
// clocks and TCR never passes TCPR. The clock that takes TCR from $FFFFFF to 0 is an overflow
// (the interrupt with TOIE, else TOF); in mode 7 with TRM it loads TLR.

#include <array>
#include <cstdint>

#include "dsp56k/peripherals/instruction_rate.h"

namespace dsp56k {
class DSP;
class Disassembler;
class IPeripherals;

class TimerUnit {
public:
    static constexpr uint32_t TimerCount = 3;
    // exec's answer while no enabled interrupt lies ahead
    static constexpr uint32_t NoEvent = 0xFFFFFFFF;

    // TCSR bits.
    static constexpr uint32_t TCSR_TE = 1u << 0;
    static constexpr uint32_t TCSR_TOIE = 1u << 1;
    static constexpr uint32_t TCSR_TCIE = 1u << 2;
    static constexpr uint32_t TCSR_TC_SHIFT = 4;
    static constexpr uint32_t TCSR_TC = 0xfu << TCSR_TC_SHIFT;
    static constexpr uint32_t TCSR_TRM = 1u << 9;
    static constexpr uint32_t TCSR_PCE = 1u << 15;
    static constexpr uint32_t TCSR_TOF = 1u << 20;
    static constexpr uint32_t TCSR_TCF = 1u << 21;

    // Register addresses (X side): timer i's block starts at M_TCSR0 - 4i.
    static constexpr uint32_t M_TCSR0 = 0xffff8f;
    static constexpr uint32_t M_TLR0 = 0xffff8e;
    static constexpr uint32_t M_TCPR0 = 0xffff8d;
    static constexpr uint32_t M_TCR0 = 0xffff8c;
    static constexpr uint32_t M_TPLR = 0xffff83;
    static constexpr uint32_t M_TPCR = 0xffff82;

    struct Timer {
        uint32_t TLR = 0;
        uint32_t TCPR = 0;
        uint32_t TCR = 0;
        uint32_t TCSR = 0;
        // enabled in a loading mode: the first timer clock loads TLR (again) instead of
        // counting, so the first period is as long as the later ones
        bool loadAtFirstClock = false;
    };

    TimerUnit(IPeripherals& owner, uint32_t vectorBase);

    // The DSP whose cycle counter times the unit (null: none, the time stands still).
    void setDSP(DSP* dsp);

    // Brings the timers up to the present; returns the instruction distance to the next
    // enabled compare or overflow interrupt (NoEvent when there is none).
    uint32_t exec() {
        static_assert(TimerCount == 3, "the idle test below looks at every timer");
        if ((timers[0].TCSR | timers[1].TCSR | timers[2].TCSR) & TCSR_TE) return execEnabled();
        // no timer counts: only the time moves on, in whole timer clocks
        const uint64_t t = cycleCounter ? *cycleCounter : 0;
        if (t < lastAdvance)
            lastAdvance = t;
        else
            lastAdvance += (t - lastAdvance) & ~uint64_t(1);
        return NoEvent;
    }

    void writeTCSR(uint32_t timer, uint32_t value);
    void writeTLR(uint32_t timer, uint32_t value);
    void writeTCR(uint32_t timer, uint32_t value);
    void writeTCPR(uint32_t timer, uint32_t value);
    void writeTPLR(uint32_t value);
    void writeTPCR(uint32_t value);

    // Register block $FFFF82-$FFFF8F. Reads of the counting registers (TCR, TCSR, TPCR)
    // bring the counts up to the present first, so only TLR, TCPR and TPLR offer pointers.
    static bool isRegister(uint32_t address) { return address >= M_TPCR && address <= M_TCSR0; }
    uint32_t read(uint32_t address);
    void write(uint32_t address, uint32_t value);
    uint32_t* getRegisterPointer(uint32_t address);

    void setSymbols(Disassembler& disasm) const;

    uint32_t compareVector(uint32_t timer) const { return vectorBase + 4 * timer; }
    uint32_t overflowVector(uint32_t timer) const { return vectorBase + 4 * timer + 2; }

    // The stored words, as of the last catch-up.
    const Timer& getTimer(uint32_t i) const { return timers[i]; }
    uint32_t getTPLR() const { return TPLR; }
    uint32_t getTPCR() const { return TPCR; }
    uint32_t getPrescalerRemainder() const { return prescalerAcc; }
    // cycle count up to which the timers have counted
    uint64_t getLastAdvance() const { return lastAdvance; }
    uint32_t getVectorBase() const { return vectorBase; }

private:
    uint64_t now() const;
    uint32_t execEnabled();
    void catchUp();
    // a register write changed what lies ahead: the set's exec recomputes the distance
    void rescheduled();
    void raise(uint32_t vector);
    void compare(Timer& t, uint32_t index);
    void overflow(Timer& t, uint32_t index);
    void advance(Timer& t, uint64_t ticks, uint32_t index);
    bool prescalerUsed() const;
    uint64_t prescalerDivisor() const { return static_cast<uint64_t>(TPLR & 0x1fffff) + 1; }
    // timer clocks until the timer's next event whose interrupt is enabled (0: none)
    uint64_t ticksToEvent(const Timer& t) const;
    // The register at an address of the block, of a const or a mutable unit.
    template <typename Unit>
    static auto* registerOf(Unit& unit, uint32_t address);

    DSP* dsp = nullptr;
    const uint64_t* cycleCounter = nullptr;  // the DSP's, null without one
    IPeripherals* owner;
    uint32_t vectorBase;
    uint32_t TPLR = 0;
    uint32_t TPCR = 0;
    uint32_t prescalerAcc = 0;
    uint64_t lastAdvance = 0;
    InstructionRate rate{0x8000};
    std::array<Timer, TimerCount> timers{};
};
}  // namespace dsp56k
