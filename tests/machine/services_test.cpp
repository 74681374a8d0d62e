// The small machine services the MCU core and the board models call.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/shared/cpu_recording.h"
#include "machine/dsp56362_wrapper.h"
#include "machine/lcd_text_model.h"
#include "machine/log.h"
#include "machine/log_ring.h"
#include "core/shared/machine_status.h"
#include "support/temp_dir.h"

namespace {

TEST(MachineStatus, FieldsAreWrittenUnderTheMutex) {
    MachineStatus s;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) s.addServicedInterrupt();
        });
    for (auto& w : writers) w.join();
    s.setFlagPair(1, 0);
    s.setFlagByte(1);
    s.setLastVector(85);
    s.setInterruptTaken(true);
    const MachineStatusFields f = s.copy();
    EXPECT_EQ(f.servicedInterrupts, 4000u);
    EXPECT_EQ(f.exrTrace, 1);
    EXPECT_EQ(f.ccrInterrupt, 0);
    EXPECT_EQ(f.inService, 1);
    EXPECT_EQ(f.lastVector, 85u);
    EXPECT_TRUE(f.interruptTaken);
    EXPECT_EQ(&machineStatus(), &machineStatus());
}

TEST(DspLink, WithoutADspEveryExchangeAnswersFF) {
    testing::internal::CaptureStdout();
    Dsp56362Wrapper link;  // constructed, not built: no DSP
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(link.built());
    for (int b : {0x00, 0x5A, 0xFF}) {
        EXPECT_EQ(link.spiTransfer(static_cast<uint8_t>(b), true), 0xFF);
        EXPECT_EQ(link.spiTransfer(static_cast<uint8_t>(b), false), 0xFF);
    }
    link.setReset(true);
    link.sync();
    EXPECT_FALSE(link.hostRequest().requestMode);
}

// The lazy part of the catch-up needs a DSP whose PLL runs (tests/machine/dsp_sync_test.cpp).
TEST(DspLink, CatchUpKeepsTheSamplePhase) {
    testing::internal::CaptureStdout();
    Dsp56362Wrapper link;
    testing::internal::GetCapturedStdout();
    // 10 MHz MCU clock: one 48 kHz sample is 208.33 MCU cycles.
    link.submit(625, 10000000);  // three samples exactly
    EXPECT_EQ(link.currentSamplePhase(), 0u);
    link.submit(100, 10000000);
    EXPECT_EQ(link.currentSamplePhase(), 4800000u);
    link.advance(50, 10000000);  // not lazy: handed over at once
    EXPECT_EQ(link.pendingCycles(), 0u);
    EXPECT_EQ(link.currentSamplePhase(), (4800000u + 50u * 48000u) % 10000000u);
}

TEST(LcdTextModel, CommandsAndDataFillTwoLines) {
    LcdTextModel lcd;
    lcd.command(0x01);
    for (char c : std::string("HELLO")) lcd.data(static_cast<uint8_t>(c));
    lcd.command(0xC0 | 0x02);  // line 2, column 2
    for (char c : std::string("WORLD")) lcd.data(static_cast<uint8_t>(c));
    LcdTextSnapshot s = lcd.snapshot();
    EXPECT_STREQ(s.line1.data(), "HELLO           ");
    EXPECT_STREQ(s.line2.data(), "  WORLD         ");
    lcd.command(0x02);
    lcd.data('J');
    EXPECT_STREQ(lcd.snapshot().line1.data(), "JELLO           ");
    lcd.command(0x01);
    EXPECT_STREQ(lcd.snapshot().line1.data(), "                ");
}

// The log calls hand their lines to the process's log ring (its drain thread does not run
// here, so the records wait in the ring).
TEST(Log, LinesAreCutAt255Characters) {
    LogRing& ring = LogRing::instance();
    LogRecord r;
    while (ring.pop(r)) {}
    logInfo("[TEST] %s", std::string(400, 'x').c_str());
    ASSERT_TRUE(ring.pop(r));
    EXPECT_EQ(r.level, 2);
    EXPECT_EQ(std::string(r.text), "[TEST] " + std::string(255 - 7, 'x'));
    logError("bad %d", 42);
    ASSERT_TRUE(ring.pop(r));
    EXPECT_EQ(r.level, 4);
    EXPECT_STREQ(r.text, "bad 42");
}

TEST(CpuRecording, EventsAreSixteenByteHeadersWithPayload) {
    vq4k_test::TempDir dir;
    const std::string path = dir.file("events.bin");
    CpuRecording rec;
    const uint8_t vector = 85;
    rec.appendEvent(1, CpuRecording::IrqRaise, &vector, 1);  // not recording: nothing
    EXPECT_EQ(rec.eventCount(), 0u);
    rec.beginRecording(std::fopen(path.c_str(), "wb"));
    rec.appendEvent(0x0102030405060708ull, CpuRecording::IrqRaise, &vector, 1);
    rec.appendEvent(9, CpuRecording::IrqClear, &vector, 1);
    EXPECT_EQ(rec.eventCount(), 2u);
    const std::vector<uint8_t> bytes = vq4k_test::readFile(path);  // flushed after each event
    ASSERT_EQ(bytes.size(), 34u);
    EXPECT_EQ(bytes[0], 0x08);
    EXPECT_EQ(bytes[7], 0x01);
    EXPECT_EQ(bytes[8], 1);
    EXPECT_EQ(bytes[16], 85);
    EXPECT_EQ(bytes[17], 9);
    EXPECT_EQ(bytes[25], 2);
}

}  // namespace
