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
}  // namespace

// Compare and overflow through the whole set: the first advance comes 2048
// instructions after the start, and every timer event is raised there.
TEST_F(TimerTest, CompareAndOverflowAtTheFirstAdvance) {
    struct Case {
        uint32_t timer;
        uint32_t tcsrValue;
        uint32_t tlrValue;
        uint32_t tcprValue;
        uint32_t tcrValue;
        uint32_t countAfter;
        uint32_t flagsAfter;
        std::vector<Request> requests;
    };
    const Case cases[] = {
        // 1024 timer clocks reach the compare value 1000: one compare request
        {0, TE | TCIE, 0, 1000, 0, 1024, TCF, {{2048, 0x54}}},
        // without the interrupt enable only the flag
        {0, TE, 0, 1000, 0, 1024, TCF, {}},
        // reload mode keeps the overshoot
        {1, TE | TCIE | TRM, 100, 1000, 0, 124, TCF, {{2048, 0x58}}},
        // the count wraps at 24 bits: overflow request with TOIE, else TOF
        {2, TE | TOIE, 0, 0xffffff, 0xfffff0 - 992, 0x000010, 0, {{2048, 0x5e}}},
        {2, TE, 0, 0xffffff, 0xfffff0 - 992, 0x000010, TOF, {}},
        // mode 7 with TRM reloads at the overflow, and compares do not reload
        {0, TE | TOIE | TRM | mode(7), 0x100, 0xffffff, 0xfffff0 - 992, 0x000110, 0, {{2048, 0x56}}},
        // a disabled timer does not count
        {1, 0, 0, 1000, 5, 5, 0, {}},
    };
    for (const Case& c : cases) {
        test::SetDsp<Peripherals56362> e;
        e.write(tlr(c.timer), c.tlrValue);
        e.write(tcpr(c.timer), c.tcprValue);
        // the mode is set first, so enabling it loads nothing (mode 7 does not load)
        e.write(tcsr(c.timer), c.tcsrValue & ~TE);
        e.write(tcr(c.timer), c.tcrValue);
        e.write(tcsr(c.timer), c.tcsrValue);
        if ((c.tcsrValue & TE) && ((c.tcsrValue & mode(0xf)) >> 4) <= 3)
            e.write(tcr(c.timer), c.tcrValue);  // mode 0 loaded TLR at enable: put the count back
        e.run(2047);
        EXPECT_TRUE(e.take().empty());
        e.run(1);
        EXPECT_EQ(e.take(), c.requests) << "timer " << c.timer << " TCSR " << std::hex << c.tcsrValue;
        EXPECT_EQ(e.read(tcr(c.timer)), c.countAfter);
        EXPECT_EQ(e.read(tcsr(c.timer)) & (TOF | TCF), c.flagsAfter);
    }
}

// A compare without reload stays true at every advance. One request waits at
// a time; once it is taken the next advance raises it again.
TEST_F(TimerTest, AStandingCompareKeepsOneRequestPending) {
    env.collecting = false;
    env.write(tcpr(0), 10);
    env.write(tcsr(0), TE | TCIE);
    for (int i = 0; i < 600; ++i) env.run(2048);
    EXPECT_EQ(env.dsp->pendingInterruptCount(), 1u);
    EXPECT_EQ(env.dsp->pendingInterrupt(0), 0x54u);
    EXPECT_EQ(env.dsp->droppedInterruptCount(), 0u);

    env.dsp->pendingInterrupts.pop();
    env.run(2048);
    EXPECT_EQ(env.dsp->pendingInterruptCount(), 1u);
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
    env.instructions() = timers().getLastAdvance() + 2050;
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

TEST_F(TimerTest, ExecDistances) {
    TimerUnit& t = timers();
    uint64_t& now = env.instructions();
    now = 100;
    EXPECT_EQ(t.exec(), 2048u - 100);
    now = 2048;
    EXPECT_EQ(t.exec(), 2048u);
    EXPECT_EQ(t.getLastAdvance(), 2048u);
    // 5000 since the last advance: one step of 2500 clocks and a call at once
    env.write(tcpr(0), 0xffffff);
    env.write(tcsr(0), TE | mode(4));
    env.write(tcr(0), 0);
    now = 2048 + 5000;
    EXPECT_EQ(t.exec(), 0u);
    EXPECT_EQ(env.read(tcr(0)), 2500u);
    // 3000: asks again after 8192 - 3000 ... 4096 - 3000
    now += 3000;
    EXPECT_EQ(t.exec(), 4096u - 3000);
    EXPECT_EQ(env.read(tcr(0)), 4000u);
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
}  // namespace dsp56k
