// The peripheral stubs, the legacy interrupt latch and the I/O register block: idle in the
// default machine, stepped in the high-speed setting, and driven directly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/board/mp_stub.h"
#include "core/h8s/h8s2350_emulator.h"
#include "core/h8s/diag/trace_settings.h"
#include "tests/support/child_process.h"

using namespace mcu;

namespace {

using vq4k_test::countOf;

// Fixture that gives each test a fresh, reset machine sitting at 0x1000 in a two-instruction loop,
// so stepping it any number of times keeps the program harmless. The stack pointer is set to a
// fixed address before any code runs.
class PeripheralStubs : public ::testing::Test {
protected:
    void SetUp() override {
        h8s_trace::setQuiet(true);
        testing::internal::CaptureStdout();
        m = H8S2350Emulator::create();
        m->reset();
        m->setRunnerTraceFlags(false, true);
        m->setSP24(0x17FF00);
        testing::internal::GetCapturedStdout();
        // An endless loop of NOPs at 0x1000: NOP, BRA back to 0x1000.
        flash(0x1000, {0x00, 0x00, 0x40, 0xFC});
        // The BRA at 0x1002 counts from the address after it, so 0x1004 plus the displacement 0xFC
        // (-4) gives 0x1000.
        m->pc = 0x1000;
    }
    // Writes straight into the flash image, past the bus and the chip's command handling. Nothing
    // checks that the bytes fit.
    void flash(uint32_t at, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) m->flashChip.image[at + i] = bytes[i];
    }
    // Runs n instructions and returns what they printed. googletest allows one stdout capture at a
    // time, so a test must end its own capture before it calls this.
    std::string steps(int n) {
        testing::internal::CaptureStdout();
        for (int i = 0; i < n; ++i) m->step();
        return testing::internal::GetCapturedStdout();
    }
    void unmask() {
        m->syscr = static_cast<uint8_t>(m->syscr & ~0x20);  // control mode 0
        m->restoreCcr(0x00);
    }

    std::unique_ptr<H8S2350Emulator> m;
};

// Everything the stub state holds, to compare a stepped machine with a fresh one.
std::vector<uint8_t> stubSnapshot(const H8S2350Emulator& m) {
    // The slice is copied as raw bytes, padding included, so a comparison is only meaningful
    // between snapshots of the same machine. The state has to stay trivially copyable for the
    // memcpy.
    const auto& s = static_cast<const PeripheralStubState&>(m);
    std::vector<uint8_t> out(sizeof(PeripheralStubState));
    std::memcpy(out.data(), &s, sizeof s);
    return out;
}

TEST_F(PeripheralStubs, DefaultMachineLeavesStubsIdleAndSilent) {
    auto fresh = stubSnapshot(*m);
    const uint16_t tcntBefore = m->stubTpuTcnt;
    const std::string out = steps(5000);
    EXPECT_EQ(m->cyclesPerStubStep, 1u);
    EXPECT_FALSE(m->highSpeedMode);
    EXPECT_FALSE(m->legacyInterruptLatched());
    EXPECT_EQ(m->stubTpuTcnt, tcntBefore);
    EXPECT_EQ(stubSnapshot(*m), fresh);
    EXPECT_EQ(out.find("[DEAD-IRQ-PATH]"), std::string::npos);
    // The stubs' own lines ("TPU ... initialized", "TPU reset", "TPU interrupt ..."); the
    // timer model's "[TPU2-MODE]" line of its first tick is not theirs.
    EXPECT_EQ(("\n" + out).find("\nTPU"), std::string::npos);
    EXPECT_EQ(out.find("[SCI"), std::string::npos);
}

// These values are read after the reset in SetUp, so they must survive it as well. An SSR of 0x84
// is TDRE (0x80) plus TEND (0x04): the transmitter starts out empty.
TEST_F(PeripheralStubs, ConstructionValues) {
    EXPECT_EQ(m->mcuClockHz, 10000000u);
    EXPECT_FALSE(m->verbose);
    const SciRegisters& r = m->stubSci2;
    EXPECT_EQ((std::vector<int>{r.smr, r.brr, r.scr, r.tdr, r.ssr, r.rdr, r.scmr}),
              (std::vector<int>{0x00, 0xFF, 0x00, 0xFF, 0x84, 0x00, 0xF2}));
    EXPECT_EQ(m->sci1.ssr, 0x84);
    EXPECT_EQ(m->sci0.tdr, 0xFF);
    for (uint8_t b : m->ioBlockIprCopy) EXPECT_EQ(b, 0x77);
    EXPECT_EQ(m->ioBlockSciCopy.scmr, 0xF2);
    EXPECT_EQ(m->boardPageBytes[0x100], 0x01);
    EXPECT_EQ(m->boardPageBytes[0x402], 0x01);
    EXPECT_EQ(m->boardPageBytes[0x502], 0x01);
    EXPECT_EQ((std::vector<uint8_t>(m->busControl, m->busControl + 10)),
              (std::vector<uint8_t>{0x00, 0xFF, 0xFF, 0xFF, 0xD0, 0x3C, 0x00, 0x00, 0x00, 0xFF}));
}

TEST_F(PeripheralStubs, IoRegisterResetAndInitRebuildTiming) {
    const auto timingBefore = m->areaTiming[0];
    m->resetIoRegisters();
    for (uint8_t b : m->busControl) EXPECT_EQ(b, 0);
    EXPECT_EQ(m->boardPageBytes[0x100], 0);
    EXPECT_EQ(m->ioBlockIprCopy[10], 0);
    // no timing rebuild on reset
    EXPECT_EQ(m->areaTiming[0].byteStates, timingBefore.byteStates);
    m->busControl[1] = 0x00;  // and none from a plain store either
    m->operatingMode = 5;
    m->initIoRegisters();
    EXPECT_EQ(m->busControl[0], 0xFF);  // ABWCR outside mode 4
    // With ABWCR at 0xFF the area is 8 bits wide, so a word takes two byte accesses of 3 states
    // plus the waits: 2 * (3 + waits) = 2 * waits + 6.
    EXPECT_EQ(m->areaTiming[0].wordStates, 2 * m->areaTiming[0].waitStates + 6);
    m->operatingMode = 4;
    m->initIoRegisters();
    EXPECT_EQ(m->busControl[0], 0x00);
    // Back in mode 4 the word cost must return to the value saved before the reset, which shows
    // that init rebuilds the table and leaves nothing over from mode 5.
    EXPECT_EQ(m->areaTiming[0].wordStates, timingBefore.wordStates);
}

// A high-speed step hands the stubs 1000 cycles instead of 1. One such step moves the timer count
// by exactly one, while the pulse generator and the watchdog stay put until their run bits are
// set.
TEST_F(PeripheralStubs, FirstHighSpeedStepAdvancesEachStubOnce) {
    m->startAdcConversion(2);
    m->stubPpgPeriod = 5;
    const std::string idle = steps(1);
    EXPECT_EQ(m->stubTpuTcnt, 0);  // normal speed: no stub tick
    m->setHighSpeedMode(true);
    EXPECT_EQ(m->cyclesPerStubStep, 1000u);
    steps(1);
    EXPECT_EQ(m->stubTpuTcnt, 1);
    EXPECT_EQ(m->stubPpgCount, 0);  // run bit clear
    EXPECT_EQ(m->stubWdtTcnt, 0);   // run bit clear
    EXPECT_EQ(m->stubWdtAcc, 0u);   // and no accumulation either
    EXPECT_EQ(m->stubAdcsr & 0xC0, 0xC0);
    EXPECT_TRUE(m->stubAdcDone);
    EXPECT_TRUE(m->stubDacReady);
    m->setHighSpeedMode(false);
    EXPECT_EQ(m->cyclesPerStubStep, 1u);
    // Back at normal speed the count freezes at 1; it is neither advanced nor reset.
    steps(3);
    EXPECT_EQ(m->stubTpuTcnt, 1);
}

// The count goes up by one per high-speed step, so a compare value of 3 is first met on the third
// step. From then on the channel raises its interrupt on every step checked here, three times in
// three steps.
TEST_F(PeripheralStubs, TpuChannelMatchesOnThirdStepAndKeepsFiring) {
    m->stubTpuTgr[2] = 3;
    m->stubTpuEnable = 0x04;
    // The other channels get 0xFFFF, a count these few steps cannot reach, so any flag or trigger
    // seen belongs to channel 2.
    for (uint16_t& g : m->stubTpuTgr)
        if (&g != &m->stubTpuTgr[2]) g = 0xFFFF;
    m->setHighSpeedMode(true);
    std::string out = steps(2);
    EXPECT_EQ(m->stubTpuTsr, 0);
    EXPECT_EQ(countOf(out, "triggerInterrupt("), 0u);
    out = steps(1);
    EXPECT_EQ(m->stubTpuTsr, 0x04);
    EXPECT_EQ(countOf(out, "[DEAD-IRQ-PATH] triggerInterrupt(18 = 0x12)"), 1u);
    out = steps(3);
    EXPECT_EQ(countOf(out, "triggerInterrupt(18 = 0x12)"), 3u);
    EXPECT_FALSE(m->legacyInterruptLatched());  // vectors of 8 and up are never latched
}

// Writing the data register does not start a transmission: sciSend leaves TDRE set, and the stub
// sends only once software has cleared it. After sending, the stub sets TDRE and TEND again.
TEST_F(PeripheralStubs, SerialSendWaitsForTdreClearThenReachesMpStub) {
    m->sci1.scr = 0x01;
    m->sciSend(1, 0x41);
    EXPECT_EQ(m->sci1.tdr, 0x41);
    EXPECT_EQ(m->sci1.ssr, 0x85);
    m->setHighSpeedMode(true);
    std::string out = steps(3);
    EXPECT_EQ(out.find("[SCI1\u2192MP]"), std::string::npos);
    m->sci1.ssr = static_cast<uint8_t>(m->sci1.ssr & ~0x84);
    out = steps(1);
    EXPECT_NE(out.find("[SCI1\u2192MP] TX 0x41 ('A')"), std::string::npos) << out;
    EXPECT_EQ(m->sci1.ssr & 0x84, 0x84);
}

// The stub takes one reply from the queue per step whether or not the receiver is free. The second
// byte is logged but does not overwrite RDR, because RDRF is still set from the first.
TEST_F(PeripheralStubs, MpRepliesReachRdrAndAreLostWhileRdrfIsSet) {
    m->sci1.scr = 0x11;  // RE and the stub's run bit
    m->mpStub->queueReply(0x41);
    m->mpStub->queueReply(0x07);
    m->setHighSpeedMode(true);
    std::string out = steps(1);
    EXPECT_NE(out.find("[MP\u2192SCI1] RX 0x41 ('A')"), std::string::npos) << out;
    EXPECT_EQ(m->sci1.rdr, 0x41);
    EXPECT_TRUE(m->sci1.ssr & 0x40);
    out = steps(1);
    EXPECT_NE(out.find("[MP\u2192SCI1] RX 0x7\n"), std::string::npos) << out;
    EXPECT_EQ(m->sciReceive(1), 0x41);  // the second byte was lost
    uint8_t rest = 0;
    // An empty queue shows that the lost byte was consumed, not held back for a later step.
    EXPECT_FALSE(m->mpStub->popReply(rest));
}

// Vector 16 is not latched, while vector 3 sets its own bit in the pending byte, 1 << 3 = 0x08. As
// vector 3 was not enabled, the next step drops the latch and carries on with the program.
TEST_F(PeripheralStubs, LegacyLatchWithoutEnableOnlyClearsTheFlag) {
    unmask();
    testing::internal::CaptureStdout();
    m->triggerInterrupt(16);
    EXPECT_FALSE(m->legacyInterruptLatched());
    m->triggerInterrupt(3);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(m->legacyInterruptLatched());
    EXPECT_EQ(m->legacyPendingByte, 0x08);
    steps(1);
    EXPECT_FALSE(m->legacyInterruptLatched());
    EXPECT_EQ(m->pc, 0x1002u);  // the NOP ran, no jump
}

// Vector n is a longword at 4 * n, so vector 3 sits at 0x0C and vector 4 at 0x10. The step that
// takes the jump also runs the first instruction there, hence 0x2002. The unchanged stack pointer
// shows that no PC or CCR was pushed, so a handler entered this way has no frame to return
// through.
TEST_F(PeripheralStubs, LegacyDispatchJumpsWithoutFrame) {
    unmask();
    flash(0x0C, {0x00, 0x00, 0x20, 0x00});  // vector 3 -> 0x2000
    flash(0x2000, {0x00, 0x00});
    m->enableInterrupt(3);
    testing::internal::CaptureStdout();
    m->triggerInterrupt(3);
    testing::internal::GetCapturedStdout();
    const uint32_t sp = m->getSP24();
    steps(1);
    EXPECT_EQ(m->pc, 0x2002u);
    EXPECT_EQ(m->getSP24(), sp);
    EXPECT_EQ(m->legacyPendingByte, 0);
    // An erased entry does not jump; the flag is still cleared.
    flash(0x10, {0xFF, 0xFF, 0xFF, 0xFF});
    m->enableInterrupt(4);
    m->pc = 0x1000;
    testing::internal::CaptureStdout();
    m->triggerInterrupt(4);
    testing::internal::GetCapturedStdout();
    steps(1);
    EXPECT_EQ(m->pc, 0x1002u);
    EXPECT_FALSE(m->legacyInterruptLatched());
}

// cpu_ram begins at 0x100000, so address 0x100100 is offset 0x100. Each call with 10 cycles moves
// one byte, and three calls finish the transfer.
TEST_F(PeripheralStubs, DmaStubCopiesAndCompletes) {
    const std::vector<uint8_t> src = {0x11, 0x22, 0x33};
    for (size_t i = 0; i < src.size(); ++i) m->cpu_ram[0x100 + i] = src[i];
    m->startDmaTransfer(1, 0x100100, 0x100200, 3);
    m->startDmaTransfer(4, 0, 0, 1);  // out of range: nothing
    EXPECT_TRUE(m->isDmaActive(1));
    EXPECT_FALSE(m->isDmaActive(4));
    m->tickDmac(9);
    // 0x55 is what the RAM held before any copy, so nothing has been moved yet.
    EXPECT_EQ(m->cpu_ram[0x200], 0x55);  // below the threshold
    for (int i = 0; i < 3; ++i) m->tickDmac(10);
    EXPECT_EQ((std::vector<uint8_t>(m->cpu_ram.begin() + 0x200, m->cpu_ram.begin() + 0x203)), src);
    EXPECT_FALSE(m->isDmaActive(1));
    // Status and control keep one bit per channel: 1 << 1 = 0x02 for the finished channel 1, and 1
    // << 2 = 0x04 for channel 2 below.
    EXPECT_EQ(m->stubDma.status, 0x02);
    m->setDmaChannelMode(2, true);
    EXPECT_EQ(m->stubDma.control, 0x04);
    m->setDmaChannelMode(2, false);
    EXPECT_EQ(m->stubDma.control, 0x00);
    m->stubDtc.control = 0x03;
    m->startDtcTransfer(0, 0x100100, 0x100300, 5);
    m->activateDtc(40);
    // Activation by vector 40 makes channel 1 active with a count of 1, although the transfer set
    // up above was on channel 0.
    EXPECT_TRUE(m->isDtcActive(1));
    EXPECT_EQ(m->stubDtc.count[1], 1);
}

TEST_F(PeripheralStubs, IndicesOutOfRangeAndWatchdogOverflow) {
    EXPECT_EQ(m->readAdcChannel(8), 0);
    EXPECT_EQ(m->sciReceive(3), 0);
    EXPECT_EQ(m->readDac(2), 0);
    m->setAdcInput(3, 0xFFFF);
    // An input of 0xFFFF reads back as 0x3FF, the largest 10-bit value.
    EXPECT_EQ(m->readAdcChannel(3), 0x3FF);
    m->writeDac(1, 0x9A);
    EXPECT_EQ(m->readDac(1), 0x9A);
    m->stubWdtControl = 1;
    m->stubWdtTcnt = 0xFFFE;
    testing::internal::CaptureStdout();
    // Cycles add up across calls: 999 leave the count alone and one more completes the 1000 that
    // advance it. The timeout is raised on reaching 0xFFFF, one count before the wrap to 0.
    m->tickWatchdog(999);
    EXPECT_EQ(m->stubWdtTcnt, 0xFFFE);
    m->tickWatchdog(1);
    EXPECT_TRUE(m->stubWdtTimedOut);
    EXPECT_EQ(m->stubWdtStatus, 1);
    m->tickWatchdog(1000);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(m->stubWdtTcnt, 0);
    EXPECT_NE(out.find("triggerInterrupt(32 = 0x20)"), std::string::npos);
    m->feedWatchdog();
    EXPECT_FALSE(m->stubWdtTimedOut);
}

// This block counts the cycles it is given one for one, without the 1000-cycle division, and
// raises requests seen through irqPending, not the legacy latch. Nothing is stepped here, so the
// requests stay pending for the checks.
TEST_F(PeripheralStubs, LegacyTimerBlockRaisesLiveRequests) {
    unmask();
    m->stubTpuEnable = 0x01;
    m->stubTpuTgr[0] = 100;
    m->stubTpuControl[0] = 0x03;
    m->stubTpuControl[1] = 0x01;  // compare B at 0x0100
    m->stubTpuControl[2] = 0x00;
    m->legacyTimerBlockStep(99);
    EXPECT_FALSE(m->irqPending(32));
    m->legacyTimerBlockStep(1);
    EXPECT_TRUE(m->irqPending(32));
    EXPECT_FALSE(m->irqPending(33));
    // The total is now 100 + 200 = 300, past compare B at 0x0100 = 256, which the count of 100 had
    // not reached.
    m->legacyTimerBlockStep(200);
    EXPECT_TRUE(m->irqPending(33));
    // Watchdog overflow with the interrupt bit.
    m->stubWdtControl = 0x21;
    m->stubWdtTcnt = 0xFFF0;
    // 0xFFF0 + 0x10 = 0x10000, which wraps the 16-bit count to exactly 0.
    m->legacyTimerBlockStep(0x10);
    EXPECT_TRUE(m->irqPending(6));
    EXPECT_EQ(m->stubWdtTcnt, 0);
    // Transfer channel end.
    m->cpu_ram[0x400] = 0xAB;
    m->stubDma.control = 0x0100;
    m->startDmaTransfer(0, 0x100400, 0x100500, 1);
    // A single cycle is enough to move the byte here, unlike the 10 that tickDmac asks for, and
    // finishing the one-byte transfer raises request 28.
    m->legacyTimerBlockStep(1);
    EXPECT_EQ(m->cpu_ram[0x500], 0xAB);
    EXPECT_TRUE(m->irqPending(28));
}

}  // namespace
