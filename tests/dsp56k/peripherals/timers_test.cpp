#include <gtest/gtest.h>

#include "dsp56k/core/log_capture.h"
#include "dsp56k/peripherals/peripherals_56362.h"
#include "set_test_env.h"

namespace dsp56k {
namespace {
using test::LogCapture;
using test::Request;
using T = TimerUnit;

constexpr uint32_t TE = T::TCSR_TE;
constexpr uint32_t TOIE = T::TCSR_TOIE;
constexpr uint32_t TCIE = T::TCSR_TCIE;
constexpr uint32_t TRM = T::TCSR_TRM;
constexpr uint32_t PCE = T::TCSR_PCE;
constexpr uint32_t TOF = T::TCSR_TOF;
constexpr uint32_t TCF = T::TCSR_TCF;
constexpr uint32_t mode(uint32_t tc) { return tc << T::TCSR_TC_SHIFT; }

// registers of timer i
constexpr uint32_t tcsr(uint32_t i) { return T::M_TCSR0 - 4 * i; }
constexpr uint32_t tlr(uint32_t i) { return T::M_TLR0 - 4 * i; }
constexpr uint32_t tcpr(uint32_t i) { return T::M_TCPR0 - 4 * i; }
constexpr uint32_t tcr(uint32_t i) { return T::M_TCR0 - 4 * i; }

class TimerTest : public ::testing::Test {
protected:
    TimerUnit& timers() { return env.x.getTimers(); }

    LogCapture log;
    test::SetDsp<Peripherals56362> env;
};

// Compare and overflow through the whole set, at the timer clock that makes them (one timer
// clock every two DSP cycles; here cycles follow instructions one to one).
TEST_F(TimerTest, CompareAndOverflowAtTheirTimerClock) {
    struct Case {
        uint32_t timer;
        uint32_t tcsrValue;
        uint32_t tlrValue;
        uint32_t tcprValue;
        uint32_t tcrValue;
        uint64_t eventAt;     // cycle of the event
        uint32_t countAfter;  // TCR after 2048 cycles
        uint32_t flagsAfter;
        std::vector<Request> requests;
    };
    const Case cases[] = {
        // 1000 timer clocks to the compare value 1000: one compare request at cycle 2000
        {0, TE | TCIE, 0, 1000, 0, 2000, 1024, TCF, {{2000, 0x54}}},
        // without the interrupt enable only the flag
        {0, TE, 0, 1000, 0, 2000, 1024, TCF, {}},
        // reload mode: TCR holds 1000 for one clock, then counts on from TLR
        {1, TE | TCIE | TRM, 100, 1000, 0, 2000, 123, TCF, {{2000, 0x58}}},
        // the count wraps at 24 bits after 1008 clocks: overflow request with TOIE, else TOF;
        // on the way it met the compare value $FFFFFF (TCF)
        {2, TE | TOIE, 0, 0xffffff, 0xfffff0 - 992, 2016, 0x000010, TCF, {{2016, 0x5e}}},
        {2, TE, 0, 0xffffff, 0xfffff0 - 992, 2016, 0x000010, TOF | TCF, {}},
        // mode 7 with TRM reloads at the overflow, and compares do not reload
        {0, TE | TOIE | TRM | mode(7), 0x100, 0xffffff, 0xfffff0 - 992, 2016, 0x000110, TCF, {{2016, 0x56}}},
        // a disabled timer does not count
        {1, 0, 0, 1000, 5, 2000, 5, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "timer " << c.timer << " TCSR " << std::hex << c.tcsrValue);
        test::SetDsp<Peripherals56362> e;
        e.write(tlr(c.timer), c.tlrValue);
        e.write(tcpr(c.timer), c.tcprValue);
        // the mode is set first, so enabling it loads nothing (mode 7 does not load)
        e.write(tcsr(c.timer), c.tcsrValue & ~TE);
        e.write(tcr(c.timer), c.tcrValue);
        e.write(tcsr(c.timer), c.tcsrValue);
        if ((c.tcsrValue & TE) && ((c.tcsrValue & mode(0xf)) >> 4) <= 3)
            e.write(tcr(c.timer), c.tcrValue);  // mode 0 loaded TLR at enable: put the count back
        e.run(c.eventAt - 1);
        EXPECT_TRUE(e.take().empty());
        e.run(1);
        EXPECT_EQ(e.take(), c.requests);
        e.run(2048 - c.eventAt);
        EXPECT_EQ(e.read(tcr(c.timer)), c.countAfter);
        EXPECT_EQ(e.read(tcsr(c.timer)) & (TOF | TCF), c.flagsAfter);
    }
}

// In reload mode a timer fires every TCPR - TLR + 1 timer clocks and its count never passes
// TCPR, however short the period; without reload the compare fires once at the match.
TEST_F(TimerTest, PeriodsInReloadModeAndASingleCompareWithout) {
    struct Case {
        uint32_t tlrValue, tcprValue;
        uint64_t periodCycles;
    };
    for (const Case c : {Case{0, 999, 2000}, Case{0, 9, 20}, Case{5, 5, 2}, Case{100, 149, 100}}) {
        SCOPED_TRACE(testing::Message() << "TLR " << c.tlrValue << " TCPR " << c.tcprValue);
        test::SetDsp<Peripherals56362> e;
        e.write(tlr(0), c.tlrValue);
        e.write(tcpr(0), c.tcprValue);
        e.write(tcsr(0), TE | TCIE | TRM);  // loads TLR
        std::vector<Request> expected;
        for (uint64_t k = 1; k <= 20; ++k) expected.push_back({k * c.periodCycles, 0x54});
        for (uint64_t cycle = 0; cycle < 20 * c.periodCycles; cycle += 1) {
            e.run(1);
            ASSERT_LE(e.read(tcr(0)), c.tcprValue) << "cycle " << cycle;
        }
        EXPECT_EQ(e.take(), expected);
    }

    // enabled at cycle 0: the first clock loads TLR, ten more reach the compare value 10
    env.collecting = false;
    env.write(tcpr(0), 10);
    env.write(tcsr(0), TE | TCIE);
    env.run(21);
    EXPECT_EQ(env.dsp->pendingInterruptCount(), 0u);
    env.run(1);
    ASSERT_EQ(env.dsp->pendingInterruptCount(), 1u);
    env.dsp->pendingInterrupts.pop();
    for (int i = 0; i < 600; ++i) env.run(2048);
    EXPECT_EQ(env.dsp->pendingInterruptCount(), 0u);
    EXPECT_EQ(env.read(tcr(0)), 10u + 600u * 1024u);
}

TEST_F(TimerTest, PrescalerCountsEveryFourthTimerClock) {
    env.write(T::M_TPLR, 3);
    env.write(tcpr(0), 0xffffff);
    env.write(tcsr(0), TE | PCE);
    env.write(tcr(0), 0);
    env.run(2048);
    EXPECT_EQ(env.read(tcr(0)), 256u);
    EXPECT_EQ(env.read(T::M_TPCR), 3u);
    env.run(2048);
    EXPECT_EQ(env.read(tcr(0)), 512u);

    // an odd count of timer clocks leaves a remainder: 1025 + 0 = 256 * 4 + 1
    env.instructions() = env.dsp->cycles = timers().getLastAdvance() + 2050;
    env.execNow();
    EXPECT_EQ(timers().getPrescalerRemainder(), 1u);
    EXPECT_EQ(env.read(T::M_TPCR), 2u);
    EXPECT_EQ(env.read(tcr(0)), 768u);
}

TEST_F(TimerTest, StatusFlagsAreWriteOneToClear) {
    // both flags come from one advance: overflow past $FFFFFF and compare with 0
    env.write(tcpr(0), 0);
    env.write(tcsr(0), TE | mode(4));
    env.write(tcr(0), 0xfffff0);
    env.run(2048);
    ASSERT_EQ(env.read(tcsr(0)), TE | mode(4) | TOF | TCF);

    struct Step {
        uint32_t written;
        uint32_t after;
    };
    const Step steps[] = {
        {TE | mode(4), TE | mode(4) | TOF | TCF},          // zeros keep both
        {TE | mode(4) | TOF, TE | mode(4) | TCF},          // a one clears TOF
        {TE | mode(4) | TOF, TE | mode(4) | TCF},          // a one on a clear flag leaves it clear
        {TE | TCIE | mode(4), TE | TCIE | mode(4) | TCF},  // other bits are stored as written
        {TCIE, TCIE},                                      // stopping a running timer clears both
    };
    for (const Step& s : steps) {
        env.write(tcsr(0), s.written);
        EXPECT_EQ(env.read(tcsr(0)), s.after) << std::hex << s.written;
    }
}

TEST_F(TimerTest, EnablingLoadsTheCountOnlyInModesThatLoad) {
    for (uint32_t tc = 0; tc < 16; ++tc) {
        test::SetDsp<Peripherals56362> e;
        e.write(tlr(1), 0x1234);
        e.write(tcsr(1), mode(tc));
        e.write(tcr(1), 7);
        e.write(tcsr(1), mode(tc) | TE);
        const bool loads = tc <= 3 || tc == 9 || tc == 10;
        EXPECT_EQ(e.read(tcr(1)), loads ? 0x1234u : 7u) << "mode " << tc;
    }
    // the mode that counts is the one held before the write
    env.write(tlr(0), 0x55);
    env.write(tcsr(0), mode(5));
    env.write(tcr(0), 3);
    env.write(tcsr(0), mode(0) | TE);
    EXPECT_EQ(env.read(tcr(0)), 3u);
}

TEST_F(TimerTest, WritesLogAndTheCountRegisterIsReadOnly) {
    LogCapture::take();
    env.write(tlr(2), 0xab);
    env.write(tcr(1), 0x123456);
    env.write(T::M_TPLR, 0x10);
    env.write(T::M_TPCR, 0x77);
    EXPECT_EQ(LogCapture::take(), (std::vector<std::string>{
                                      "writeTLR@143: Write Timer 2 TLR: 0000ab",
                                      "writeTCR@155: Write Timer 1 TCR: 123456",
                                      "writeTPLR@161: Write Timer TPLR : 000010",
                                      "writeTPCR@169: Write Timer TPCR : 000077, ignored, the register is read only",
                                  }));
    EXPECT_EQ(env.read(T::M_TPCR), 0u);
    EXPECT_EQ(env.read(tcr(1)), 0x123456u);
}

// exec answers the distance to the next enabled interrupt in instructions: half the cycles to
// its timer clock (it looks again half way there) by the cycles per instruction seen so far,
// and no event without an enable.
TEST_F(TimerTest, ExecDistances) {
    TimerUnit& t = timers();
    uint64_t& instructions = env.instructions();
    uint64_t& cycles = env.dsp->cycles;
    EXPECT_EQ(t.exec(), TimerUnit::NoEvent);
    env.write(tcpr(0), 1000);
    env.write(tcsr(0), TE | mode(4));
    env.write(tcr(0), 0);
    EXPECT_EQ(t.exec(), TimerUnit::NoEvent);  // the flag alone needs no exec

    env.write(tcsr(0), TE | TCIE | mode(4));
    // two cycles per instruction: half of 1800 cycles are 450 instructions
    instructions = 100;
    cycles = 200;
    EXPECT_EQ(t.exec(), (2000u - 200) / 2 / 2);
    EXPECT_EQ(env.read(tcr(0)), 100u);
    instructions = 200;
    cycles = 400;
    EXPECT_EQ(t.exec(), (2000u - 400) / 2 / 2);
    // an odd cycle counts towards the next timer clock
    cycles = 401;
    EXPECT_EQ(env.read(tcr(0)), 200u);
    EXPECT_EQ(t.getLastAdvance(), 400u);
    cycles = 402;
    EXPECT_EQ(env.read(tcr(0)), 201u);
    // close by, the whole distance
    instructions = 990;
    cycles = 1980;
    EXPECT_EQ(t.exec(), (2000u - 1980) / 2);
    // far beyond the event: the flag, the request and the count catch up at once
    instructions = 10000;
    cycles = 20000;
    t.exec();
    EXPECT_EQ(env.read(tcr(0)), 10000u);
    EXPECT_TRUE(env.read(tcsr(0)) & TCF);
    EXPECT_TRUE(env.dsp->hasPendingInterrupt(0x54));
}

// Reads of the counting registers bring the count up to the present, so the set offers no
// pointer for them; TLR, TCPR and TPLR keep theirs.
TEST_F(TimerTest, CountingRegistersAreReadUpToThePresent) {
    env.write(tcpr(0), 0xffffff);
    env.write(tcsr(0), TE);
    env.write(tcr(0), 0);
    env.dsp->cycles = 501;
    EXPECT_EQ(env.read(tcr(0)), 250u);
    for (uint32_t i = 0; i < T::TimerCount; ++i) {
        EXPECT_EQ(timers().getRegisterPointer(tcr(i)), nullptr);
        EXPECT_EQ(timers().getRegisterPointer(tcsr(i)), nullptr);
        EXPECT_NE(timers().getRegisterPointer(tlr(i)), nullptr);
        EXPECT_NE(timers().getRegisterPointer(tcpr(i)), nullptr);
    }
    EXPECT_EQ(timers().getRegisterPointer(T::M_TPCR), nullptr);
    EXPECT_NE(timers().getRegisterPointer(T::M_TPLR), nullptr);
}

TEST_F(TimerTest, Names) {
    Disassembler d(env.dsp->getOpcodeMatcher());
    timers().setSymbols(d);
    const std::pair<uint32_t, const char*> regs[] = {
        {0xffff8f, "M_TCSR0"}, {0xffff8e, "M_TLR0"}, {0xffff8d, "M_TCPR0"}, {0xffff8c, "M_TCR0"},
        {0xffff8b, "M_TCSR1"}, {0xffff88, "M_TCR1"}, {0xffff87, "M_TCSR2"}, {0xffff84, "M_TCR2"},
        {0xffff83, "M_TPLR"},  {0xffff82, "M_TPCR"},
    };
    std::string name;
    for (const auto& [a, n] : regs) {
        ASSERT_TRUE(d.getSymbol(SymbolArea_X, a, name)) << n;
        EXPECT_EQ(name, n);
    }
    const std::pair<uint32_t, const char*> vectors[] = {
        {0x54, "int_timer0_compare"},
        {0x56, "int_timer0_overflow"},
        {0x5a, "int_timer1_overflow"},
        {0x5c, "int_timer2_compare"},
    };
    for (const auto& [a, n] : vectors) {
        ASSERT_TRUE(d.getSymbol(SymbolArea_P, a, name)) << n;
        EXPECT_EQ(name, n);
    }
}

// While no timer counts, exec only moves the time on, in whole timer clocks, as a catch-up of
// the timers would: the timer enabled afterwards counts from the same clock edge.
TEST_F(TimerTest, IdleExecsKeepTheTimerClockPhase) {
    TimerUnit& t = timers();
    uint64_t& cycles = env.dsp->cycles;
    uint64_t expected = t.getLastAdvance();
    // (one timer clock per two cycles; a counter that went back restarts there)
    for (uint64_t c : {7ull, 8ull, 13ull, 13ull, 20ull, 3ull, 4ull, 9ull, 1001ull}) {
        cycles = c;
        EXPECT_EQ(t.exec(), TimerUnit::NoEvent);
        expected = c < expected ? c : expected + (c - expected) / 2 * 2;
        EXPECT_EQ(t.getLastAdvance(), expected) << c;
    }
    env.write(tcpr(0), 0xffffff);
    env.write(tcsr(0), TE);
    env.write(tcr(0), 0);
    cycles = 1001 + 2 * 50 + 1;
    EXPECT_EQ(env.read(tcr(0)), 50u);  // the clocks at 1003, 1005, ... 1101
}

}  // namespace

}  // namespace dsp56k
