/*
 * Checks how the sample clock turns a PLL setting into slot lengths and calls the transmit and
 * receive sides of its attached ports. The fixture tests move a counter by hand: exec compares it
 * with the last tick, serves at most one slot and returns the distance to the next call. The fake
 * port logs the counter at each callback, so the spacing can be checked tick by tick. The last
 * test leaves the clock aside and compares the cycles-per-instruction ratio with a plain division.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "peripheral_test_env.h"

namespace dsp56k {
namespace {
using test::LogCapture;
using test::TestDsp;

// Records when each slot was served instead of moving data. Both directions start enabled, and a
// test clears an enable to silence one of them.
class FakePort final : public Esxi {
public:
    void execTX() override { txTimes.push_back(counter ? *counter : 0); }
    void execRX() override { rxTimes.push_back(counter ? *counter : 0); }
    uint32_t getTxEnable() const override { return txEnable; }
    uint32_t getRxEnable() const override { return rxEnable; }

    // Must point at the counter the clock runs on; while it is null the recorded times are all 0.
    const uint64_t* counter = nullptr;
    uint32_t txEnable = 1;
    uint32_t rxEnable = 1;
    std::vector<uint64_t> txTimes;
    std::vector<uint64_t> rxTimes;
};

// PCTL with the given multiplication factor, division factor exponent and
// predivider (all 1-based as the PLL uses them).
constexpr uint32_t pctl(uint32_t mf, uint32_t dfExp = 0, uint32_t pd = 1) {
    // pctl(33) gives 0x000020, and pctl(1, 7, 16) gives 0xF07000.
    return (mf - 1) | (dfExp << 12) | ((pd - 1) << 20);
}

// One PLL setting with its expected results. cps is the whole part of coreClock / 96000 (two slots
// per 48 kHz sample) and fracAdd the remainder: 100000000 = 1041 * 96000 + 64000.
struct ClockCase {
    uint32_t extal;
    uint32_t mf;
    uint64_t coreClock;
    uint32_t cps;
    uint64_t fracAdd;
};

class SampleClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A value inherited from the shell could switch the fraction off and change the slot
        // lengths expected below.
        unsetenv("VQ4K_ESAIFRAC");
        clock.useInstructionCounter();
        port.counter = &env.instructions();
        clock.attach(&port);
    }

    // Runs the clock on the instruction counter, one tick per step.
    void runTicks(uint64_t n) {
        // Starting at the present makes the first step call exec; later steps call it only once
        // the distance it returned has passed.
        uint64_t due = env.instructions();
        for (uint64_t i = 0; i < n; ++i) {
            env.instructions() += 1;
            if (env.instructions() >= due) due = env.instructions() + clock.exec();
        }
    }

    TestDsp env;
    SampleClock clock{env.x};
    FakePort port;
};

TEST_F(SampleClockTest, ConstructionDefaults) {
    // A fresh clock is needed here, as SetUp has already attached a port to the fixture's.
    SampleClock c(env.x);
    EXPECT_EQ(c.getCyclesPerSample(), 2133u);
    EXPECT_EQ(c.getExtal(), 12000000u);
    EXPECT_EQ(c.getFracDiv(), 1u);
    EXPECT_EQ(c.getRatio(), 0x8000u);
    EXPECT_EQ(c.getSpeedPercent(), 100u);
    EXPECT_TRUE(c.isRunning());
    EXPECT_EQ(c.getPortCount(), 0u);
}

TEST_F(SampleClockTest, PllExamples) {
    const ClockCase cases[] = {
        {3072000, 33, 101376000, 1056, 0},
        {4000000, 25, 100000000, 1041, 64000},
        {12000000, 8, 96000000, 1000, 0},
    };
    for (const ClockCase& c : cases) {
        SampleClock sc(env.x);
        sc.setExtal(c.extal);
        sc.setSampleRate(48000);
        sc.setPCTL(pctl(c.mf));
        EXPECT_EQ(sc.getCoreClock(), c.coreClock) << c.extal;
        EXPECT_EQ(sc.getCyclesPerSample(), c.cps) << c.extal;
        EXPECT_EQ(sc.getFracAdd(), c.fracAdd) << c.extal;
        EXPECT_EQ(sc.getFracDiv(), 96000u) << c.extal;
    }
}

TEST_F(SampleClockTest, LogsTheClockChangeOncePerValue) {
    LogCapture log;
    clock.setExtal(3072000);
    clock.setSampleRate(48000);
    clock.setPCTL(pctl(33));
    // Writing the same value again must add no second line, hence the single entry for both
    // writes.
    clock.setPCTL(pctl(33));
    ASSERT_EQ(LogCapture::lines().size(), 1u);
    EXPECT_EQ(LogCapture::lines()[0],
              "updateCyclesPerSample@263: Clock speed changed to: 101.376 Mhz, EXTAL=3072000 Hz, PCTL=000020, "
              "mf=000021, pd=000001, df=000001 => cycles per sample=1056, predefined samplerate=48000");
}

TEST_F(SampleClockTest, FractionalSlotsKeepTheRateExact) {
    clock.setExtal(4000000);
    clock.setSampleRate(48000);
    clock.setPCTL(pctl(25));
    const uint64_t start = clock.getLastTick();
    // 3000 slots take 3125000 ticks; this runs 3126000, and the spare 1000 are too few for another
    // slot.
    runTicks(1041 * 3000 + 3000);
    ASSERT_GE(port.txTimes.size(), 2000u);
    // Two slots in three last 1042 ticks, one 1041.
    const uint64_t expected[] = {1041, 1042, 1042};
    uint64_t prev = start;
    // The order follows from carrying the remainder: 64000 stays below 96000 (1041), 128000
    // carries and leaves 32000 (1042), 96000 carries and leaves 0 (1042).
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(port.txTimes[i] - prev, expected[i % 3]) << i;
        prev = port.txTimes[i];
    }
    // Every three slots last 3125 ticks: 96,000 slots are 100,000,000 ticks.
    EXPECT_EQ(port.txTimes[2999] - start, 3125u * 1000);
    EXPECT_EQ(port.txTimes.size(), port.rxTimes.size());
}

TEST_F(SampleClockTest, FractionSwitchedOff) {
    setenv("VQ4K_ESAIFRAC", "off", 1);
    clock.setExtal(4000000);
    clock.setSampleRate(48000);
    clock.setPCTL(pctl(25));
    // The setters above have already used the variable, so it can go before the checks and does
    // not leak into later tests.
    unsetenv("VQ4K_ESAIFRAC");
    EXPECT_EQ(clock.getFracAdd(), 0u);
    const uint64_t start = clock.getLastTick();
    // Ten slots of 1041 ticks, plus 5 that are too few for an eleventh.
    runTicks(1041 * 10 + 5);
    ASSERT_EQ(port.txTimes.size(), 10u);
    for (size_t i = 0; i < port.txTimes.size(); ++i) EXPECT_EQ(port.txTimes[i], start + 1041 * (i + 1));
}

TEST_F(SampleClockTest, WithoutSampleRateTheMultiplierSetsTheSlot) {
    clock.setExtal(3072000);
    clock.setPCTL(pctl(33, 0, 2));
    // Without a sample rate EXTAL plays no part in the result: 33 * 128 / 2 = 2112, and half speed
    // makes it 1056.
    EXPECT_EQ(clock.getCyclesPerSample(), 33u * 128 / 2);
    EXPECT_TRUE(clock.setSpeedPercent(50));
    EXPECT_EQ(clock.getCyclesPerSample(), 33u * 128 / 2 / 2);
    // Zero percent is refused and the earlier 50 stays in force.
    EXPECT_FALSE(clock.setSpeedPercent(0));
    EXPECT_EQ(clock.getSpeedPercent(), 50u);
}

TEST_F(SampleClockTest, PctlZeroKeepsTheRate) {
    clock.setExtal(4000000);
    clock.setSampleRate(48000);
    clock.setPCTL(pctl(25));
    // Zero is also what pctl(1) encodes, yet the slot length is not recomputed from it.
    clock.setPCTL(0);
    EXPECT_EQ(clock.getCyclesPerSample(), 1041u);
    EXPECT_EQ(clock.getFracAdd(), 0u);  // the fraction is cleared all the same
}

TEST_F(SampleClockTest, SlowCoreClockStillGivesOneTickPerSlot) {
    // 3.072 MHz / (128 x 16) = 1500 Hz, far below two slots per 48 kHz sample.
    clock.setExtal(3072000);
    clock.setSampleRate(48000);
    clock.setPCTL(pctl(1, 7, 16));
    EXPECT_EQ(clock.getCoreClock(), 1500u);
    // 1500 / 96000 is 0 in whole numbers; the result is held at 1, since a slot of no length would
    // be due forever.
    EXPECT_EQ(clock.getCyclesPerSample(), 1u);
    // No slot at the same counter value: time has to pass first.
    clock.exec();
    clock.exec();
    EXPECT_TRUE(port.txTimes.empty());
    runTicks(10);
    EXPECT_EQ(port.txTimes.size(), 10u);
}

TEST_F(SampleClockTest, CounterGoingBackRestartsThePhase) {
    clock.setFixedCyclesPerSample(100);
    env.instructions() = 5000;
    clock.resync();
    env.instructions() = 1000;  // a reset of the counters
    // The last tick (5000) now lies ahead of the counter. The clock starts over from 1000 and asks
    // for one full slot, with no callback yet.
    EXPECT_EQ(clock.exec(), 100u);
    env.instructions() = 1100;
    clock.exec();
    ASSERT_EQ(port.txTimes.size(), 1u);
    EXPECT_EQ(port.txTimes[0], 1100u);
}

TEST_F(SampleClockTest, DisabledDirectionsAreNeverDue) {
    // The slots still pass at the same pace; only the receive callback is left out.
    port.rxEnable = 0;
    clock.setFixedCyclesPerSample(10);
    runTicks(100);
    EXPECT_EQ(port.txTimes.size(), 10u);
    EXPECT_TRUE(port.rxTimes.empty());
}

TEST_F(SampleClockTest, OneSlotPerCallWhenBehind) {
    clock.setFixedCyclesPerSample(10);
    // Three slots of 10 ticks are overdue. The three calls leave 25, 15 and then 5 ticks, and only
    // the last remainder is shorter than a slot.
    env.instructions() += 35;
    EXPECT_EQ(clock.exec(), 0u);  // come back at once
    EXPECT_EQ(clock.exec(), 0u);
    EXPECT_EQ(clock.exec(), 5u);  // caught up: 5 ticks to the fourth slot
    EXPECT_EQ(port.txTimes.size(), 3u);
    clock.setRunning(false);
    EXPECT_EQ(clock.exec(), SampleClock::NoEvent);
}

TEST_F(SampleClockTest, AttachKeepsOneEntryPerPortAndAtMostTwo) {
    FakePort second;
    FakePort third;
    // SetUp attached this port already, so the call succeeds without adding an entry.
    EXPECT_TRUE(clock.attach(&port));
    EXPECT_EQ(clock.getPortCount(), 1u);
    EXPECT_TRUE(clock.attach(&second));
    EXPECT_FALSE(clock.attach(&third));
    EXPECT_EQ(clock.getPortCount(), 2u);
    EXPECT_TRUE(clock.setCounters(&second, 3, 4));
    // Ports are indexed in the order they were attached, so the second one is at 1.
    EXPECT_EQ(clock.getPort(1).txCount, 3);
    EXPECT_FALSE(clock.setCounters(&third, 0, 0));
}

TEST_F(SampleClockTest, CycleCounterDistancesBecomeInstructionDistances) {
    clock.useCycleCounter();
    env.instructions() = 100;
    env.cycles() = 250;
    // ceil(250 / 100) = 3 cycles per instruction, rounded up so the set is
    // called early rather than late.
    EXPECT_EQ(clock.toTimeBase(1056), 351u);
    // The ratio is a fraction of 0x10000: 65536 / 3 = 21845. Rounding it down is why 1056 cycles
    // give 351 instructions and not 352.
    EXPECT_EQ(clock.getRatio(), 21845u);
    // Fewer than 16 instructions later the ratio is not measured again.
    env.instructions() = 110;
    env.cycles() = 260;
    EXPECT_EQ(clock.toTimeBase(1056), 351u);
}
TEST(InstructionRate, TheRatioIsTheRoundedUpCyclesPerInstructionInverted) {
    // the straightforward computation: a division by the stretch, then one into 0x10000
    auto reference = [](uint64_t dc, uint64_t di) {
        // Adding di - 1 before dividing rounds up: 250 cycles over 100 instructions are 349 / 100
        // = 3.
        uint64_t f = (dc + di - 1) / di;
        if (f < 1) f = 1;
        return f > 0x10000 ? 0u : static_cast<uint32_t>(0x10000u / f);
    };
    for (uint64_t di : {16ull, 17ull, 100ull, 1000ull, 4095ull, 16384ull, 0xFFFFFFFFull, 0x100000000ull}) {
        for (uint64_t k = 0; k <= 6; ++k) {
            // The rounded-up quotient changes right after a multiple of di, so both sides of each
            // multiple are tried.
            for (int64_t off = -2; off <= 2; ++off) {
                const int64_t dc = static_cast<int64_t>(k * di) + off;
                // Below zero there is no cycle count, and the cast to unsigned would make it a
                // huge one.
                if (dc < 0) continue;
                EXPECT_EQ(InstructionRate::ratioOver(static_cast<uint64_t>(dc), di),
                          reference(static_cast<uint64_t>(dc), di))
                    << dc << " cycles over " << di << " instructions";
            }
        }
        // More than 0x10000 cycles per instruction leaves a ratio of 0.
        EXPECT_EQ(InstructionRate::ratioOver(0x10001 * di, di), reference(0x10001 * di, di)) << di;
    }
    uint64_t x = 12345;
    for (int i = 0; i < 100000; ++i) {
        // The fixed seed and the wrapping 64-bit arithmetic repeat the same sequence on each run,
        // so a mismatch can be reproduced.
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        const uint64_t di = 16 + (x >> 40) % 5000;
        // dc stays below 7 * di, which keeps the rounded-up quotient between 1 and 7.
        const uint64_t dc = (x >> 8) % (7 * di);
        ASSERT_EQ(InstructionRate::ratioOver(dc, di), reference(dc, di)) << dc << " cycles over " << di;
    }
}

}  // namespace

}  // namespace dsp56k
