#pragma once

// The three general-purpose timers and their shared prescaler. The unit has no
// pins: it is advanced in coarse steps from the peripheral set's exec, adds the
// elapsed timer clocks to every enabled timer, raises compare and overflow
// events and reloads the counters.

#include <array>
#include <cstdint>

namespace dsp56k {
class Disassembler;
class IPeripherals;

class TimerUnit {
public:
    static constexpr uint32_t TimerCount = 3;
    static constexpr uint32_t DefaultPeriod = 2048;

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
    };

    TimerUnit(IPeripherals& owner, uint32_t vectorBase);

    // The counter the unit measures time with (the DSP's instruction counter).
    void setCounter(const uint64_t* c) { counter = c; }

    // Advances the timers when at least one period has passed; returns the
    // counter distance until it wants to run again.
    uint32_t exec();

    void writeTCSR(uint32_t timer, uint32_t value);
    void writeTLR(uint32_t timer, uint32_t value);
    void writeTCR(uint32_t timer, uint32_t value);
    void writeTCPR(uint32_t timer, uint32_t value) { timers[timer].TCPR = value; }
    void writeTPLR(uint32_t value);
    void writeTPCR(uint32_t value);

    // Register block $FFFF82-$FFFF8F.
    static bool isRegister(uint32_t address) { return address >= M_TPCR && address <= M_TCSR0; }
    uint32_t read(uint32_t address) const;
    void write(uint32_t address, uint32_t value);
    uint32_t* getRegisterPointer(uint32_t address);

    void setSymbols(Disassembler& disasm) const;

    uint32_t compareVector(uint32_t timer) const { return vectorBase + 4 * timer; }
    uint32_t overflowVector(uint32_t timer) const { return vectorBase + 4 * timer + 2; }

    const Timer& getTimer(uint32_t i) const { return timers[i]; }
    uint32_t getTPLR() const { return TPLR; }
    uint32_t getTPCR() const { return TPCR; }
    uint32_t getPrescalerRemainder() const { return prescalerAcc; }
    uint64_t getLastAdvance() const { return lastAdvance; }
    uint32_t getPeriod() const { return period; }
    uint32_t getVectorBase() const { return vectorBase; }

private:
    uint64_t now() const { return counter ? *counter : 0; }
    void raise(uint32_t vector);
    void advance(Timer& t, uint64_t inc, uint32_t index);
    // The register at an address of the block, of a const or a mutable unit.
    template <typename Unit>
    static auto* registerOf(Unit& unit, uint32_t address);

    const uint64_t* counter = nullptr;
    uint32_t period = DefaultPeriod;
    IPeripherals* owner;
    uint32_t vectorBase;
    uint32_t TPLR = 0;
    uint32_t TPCR = 0;
    uint32_t prescalerAcc = 0;
    uint64_t lastAdvance = 0;
    std::array<Timer, TimerCount> timers{};
};
}  // namespace dsp56k
