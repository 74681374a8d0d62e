// Programs of our own, assembled with the independent toolchain, run on the machine:
// a timer interrupt counted by a mode-2 handler, and an A/D scan of the knob groups.
//
// The shared driver of tests/support runs the programs instruction by instruction, handing
// each instruction's cycles to the peripherals and accepting interrupts after it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/firmware_run.h"
#include "tests/support/periph_machine.h"

using namespace mcu;

namespace {

using namespace periph_test;

uint32_t ramLong(H8S2350Emulator& m, uint32_t a) { return m.readLong(a); }
uint16_t ramWord(H8S2350Emulator& m, uint32_t a) { return m.readWord(a); }

using vq4k_test::runChild;

std::string resultLine(const std::string& out) {
    const size_t at = out.find("FW-RESULT ");
    if (at == std::string::npos) return {};
    return out.substr(at, out.find('\n', at) - at);
}

struct TimerRun {
    uint32_t counted = 0;      // the handler's count
    uint64_t timerStates = 0;  // states the TPU counted since the program started it
    uint64_t cycles = 0;
    uint32_t pc = 0;
};

// Runs the timer program for at least `budget` states, then on to a point in the main loop
// outside the handler.
TimerRun runTimerProgram(uint64_t budget) {
    TimerRun run;
    auto m = boot("periph_tpu_irq");
    const auto poll = vq4k_test::symbolFromListing("periph_tpu_irq", "_poll");
    EXPECT_TRUE(poll.has_value());
    if (!poll) return run;
    uint64_t start = 0;
    bool started = false;
    captured([&] {
        while (m->getCycles() < budget || m->inService || m->pc != *poll) {
            const uint64_t handedBefore = m->m_tickedCycles + m->batchedCycles;
            step(*m);
            if (!started && (m->tstr & 0x02)) {
                // The starting instruction's own states are counted: its tick follows the write.
                started = true;
                start = handedBefore;
            }
        }
        m->flushPeripheralCycles();
    });
    run.counted = ramLong(*m, 0x100000);
    run.timerStates = m->m_tickedCycles - start;
    run.cycles = m->getCycles();
    run.pc = m->pc;
    EXPECT_FALSE(m->irqPending(40));
    return run;
}

TEST(PeriphFirmwareChild, TimerProgram) {
    if (!std::getenv("VQ4K_FW_CHILD")) GTEST_SKIP() << "started by PeriphFirmware.TimerCountSameWithBatchingOff";
    const TimerRun r = runTimerProgram(200000);
    std::printf("FW-BATCHING %s\n", H8S2350Emulator::peripheralBatchingEnabled() ? "on" : "off");
    std::printf("FW-RESULT counted=%u timerStates=%llu cycles=%llu pc=%06X\n", r.counted,
                static_cast<unsigned long long>(r.timerStates), static_cast<unsigned long long>(r.cycles), r.pc);
}

TEST(PeriphFirmware, TimerInterruptsMatchTheElapsedCycles) {
    for (uint64_t budget : {50000u, 123457u, 400000u}) {
        const TimerRun r = runTimerProgram(budget);
        // TCNT starts at 0 and matches TGR1A = 999 after 999 counts, then every 1,000.
        EXPECT_EQ(r.counted, (r.timerStates + 1) / 1000) << "budget " << budget;
        EXPECT_GE(r.counted, budget / 1000 - 1);
    }
}

TEST(PeriphFirmware, TimerCountSameWithBatchingOff) {
    const std::string onOut = runChild("VQ4K_FW_CHILD=1", "PeriphFirmwareChild.TimerProgram");
    const std::string offOut = runChild("VQ4K_FW_CHILD=1 VQ4K_PERIPHBATCH=off", "PeriphFirmwareChild.TimerProgram");
    EXPECT_NE(onOut.find("FW-BATCHING on"), std::string::npos);
    EXPECT_NE(offOut.find("FW-BATCHING off"), std::string::npos);
    const std::string on = resultLine(onOut);
    ASSERT_FALSE(on.empty());
    EXPECT_NE(on.find("counted=199 "), std::string::npos) << on;  // 199,962 timer states
    EXPECT_EQ(on, resultLine(offOut));
}

struct KnobSet {
    uint16_t value[4];  // groups 0-3 at multiplexer input 5
};

class PeriphFirmwareAdc : public ::testing::TestWithParam<KnobSet> {};

TEST_P(PeriphFirmwareAdc, ScanReadsTheKnobsWithTheConversionTimes) {
    const KnobSet& k = GetParam();
    auto m = boot("periph_adc_scan");
    for (uint32_t g = 0; g < 4; ++g)
        for (uint32_t input = 0; input < 8; ++input)
            m->setKnobInput(g, input, input == 5 ? k.value[g] : static_cast<uint16_t>(17 * input + g));
    captured([&] {
        for (int i = 0; i < 20000 && m->readByte(0x10000F) != 1; ++i) step(*m);
    });
    ASSERT_EQ(m->readByte(0x10000F), 1);
    for (int g = 0; g < 4; ++g) EXPECT_EQ(ramWord(*m, 0x100002 + 2 * g), k.value[g]) << "group " << g;
    EXPECT_EQ(ramWord(*m, 0x10000C), k.value[2]);
    // Four channels of 266 states, then one of 134 with CKS, as the program's timer saw
    // them: the polling loop adds at most one pass.
    const uint16_t scan = ramWord(*m, 0x100000);
    const uint16_t single = ramWord(*m, 0x10000A);
    EXPECT_GE(scan, 4 * 266);
    EXPECT_LE(scan, 4 * 266 + 40);
    EXPECT_GE(single, 134);
    EXPECT_LE(single, 134 + 40);
}

INSTANTIATE_TEST_SUITE_P(Knobs, PeriphFirmwareAdc,
                         ::testing::Values(KnobSet{{100, 511, 1023, 0}}, KnobSet{{0, 0, 0, 0}},
                                           KnobSet{{1023, 1, 2, 1022}}));

}  // namespace
