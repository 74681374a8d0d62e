// SCI1, the MIDI port: a MIDI-echo program returns what the host pushes, the receive line
// paces one byte per 3,200 cycles, an overrun sets ORER and raises ERI1; the transmit path,
// its flags, the late TDRE clear, and the scheduled input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/core/board/sci1_registers.h"
#include "tests/support/cpu_driver.h"
#include "tests/support/fake_dsp_link.h"
#include "tests/support/h8s_fixture.h"
#include "tests/support/periph_machine.h"

using namespace mcu;

namespace {

using namespace periph_test;
using vq4k_test::runUntil;

using namespace sci1;

// Runs the midi_echo program on the emulated machine and compares what it sends back with what the
// host pushed. SetUp() boots it until the port is open; a test then queues bytes and calls
// runUntilEchoed(), which fills out, rxTimes, eriEntries and log for the checks.
class MidiEcho : public ::testing::Test {
protected:
    void SetUp() override {
        m = makeMachine();
        ASSERT_TRUE(m->flashChip.loadImage(vq4k_test::h8sFixturePath("midi_echo", ".bin")));
        captured([&] { m->reset(); });
        const auto rxi1 = vq4k_test::symbolFromListing("midi_echo", "_rxi1");
        const auto eri1 = vq4k_test::symbolFromListing("midi_echo", "_eri1");
        ASSERT_TRUE(rxi1 && eri1);
        rxi1Pc = *rxi1;
        eri1Pc = *eri1;
        m->setMidiOutCallback([this](uint8_t b) { out.push_back(b); });
        // Boot to the main loop.
        captured([&] {
            // 0x70 is RIE, TE and RE together. Waiting for all three matters because a byte that
            // finishes on the line while RE is clear is dropped.
            runUntil(
                *m, [&] { return (m->sci1.scr & 0x70) == 0x70; }, 1000);
        });
    }

    // Runs until `count` bytes have come back, noting the peripheral time of each receive
    // (RDRF set) at the entry of the receive handler.
    void runUntilEchoed(size_t count, uint64_t budget = 400000) {
        // Log text is appended, so a test can search the output of several runs at once. Nothing
        // here tells whether the budget ran out; the caller's checks on out have to show it.
        log += captured([&] {
            runUntil(
                *m,
                [&] {
                    // lastPc turns a stay at a handler's entry address into a single event, even
                    // if the predicate sees the same pc twice in a row.
                    if (m->pc == rxi1Pc && m->pc != lastPc) rxTimes.push_back(m->rdrf1SetCycle);
                    if (m->pc == eri1Pc && m->pc != lastPc) ++eriEntries;
                    lastPc = m->pc;
                    // The count alone could end the run with a pushed byte still on its way; the
                    // queue must be empty and the line idle as well.
                    return out.size() >= count && m->rxLineQueue.empty() && !m->rxLineBusy;
                },
                budget);
        });
    }

    std::unique_ptr<H8S2350Emulator> m;
    uint32_t rxi1Pc = 0, eri1Pc = 0, lastPc = 0;
    std::vector<uint8_t> out;
    std::vector<uint64_t> rxTimes;
    int eriEntries = 0;
    std::string log;
};

TEST_F(MidiEcho, ReturnsNotesRunningStatusAndSysExInOrder) {
    const std::vector<uint8_t> pushed = {
        0x90, 0x3C, 0x64,                    // note on
        0x3E, 0x50,                          // running status: another note on
        0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7,  // SysEx: identity request
        0xB0, 0x07, 0x64, 0x0A, 0x40,        // control changes, the second in running status
        0x80, 0x3C, 0x00,                    // note off
    };
    // Pushed from another thread, in three groups, while the MCU runs.
    std::thread host([&] {
        m->appendMidiIn(pushed.data(), 5);
        // The offsets 5 and 11 fall on message boundaries: five note bytes, six SysEx bytes, then
        // the remaining eight.
        m->appendMidiIn(pushed.data() + 5, 6);
        m->appendMidiIn(pushed.data() + 11, pushed.size() - 11);
    });
    host.join();
    runUntilEchoed(pushed.size());
    EXPECT_EQ(out, pushed);
    EXPECT_EQ(m->sci1.ssr & 0x20, 0) << "no overrun";
    // One RXI1 entry per byte is required before the gaps are compared, since a missed entry would
    // pair the wrong times.
    ASSERT_EQ(rxTimes.size(), pushed.size());
    for (size_t i = 1; i < rxTimes.size(); ++i) {
        // Ten bits at 31,250 baud, plus at most the instruction that crosses the end.
        EXPECT_GE(rxTimes[i] - rxTimes[i - 1], 3200u) << "byte " << i;
        EXPECT_LE(rxTimes[i] - rxTimes[i - 1], 3200u + 24u) << "byte " << i;
    }
    EXPECT_EQ(eriEntries, 0);
}

TEST_F(MidiEcho, OverrunSetsOrerRaisesEri1AndLosesTheByte) {
    // 0xF9 makes the program hold RDRF until the next byte has overrun.
    const std::vector<uint8_t> pushed = {0xF9, 0x01, 0x02, 0x03};
    m->appendMidiIn(pushed.data(), pushed.size());
    // Three, not four: 0x01 completes while RDRF is still set for 0xF9 and is dropped, then 0x02
    // and 0x03 arrive normally. Waiting for a fourth byte would use up the whole budget.
    runUntilEchoed(3);
    EXPECT_EQ(out, (std::vector<uint8_t>{0xF9, 0x02, 0x03}));
    EXPECT_EQ(eriEntries, 1);
    // The program keeps its own tallies in memory, which confirm from the inside what eriEntries
    // counted from the outside.
    EXPECT_EQ(m->readByte(0x100002), 1) << "ERI1 entries counted by the program";
    EXPECT_EQ(m->readByte(0x100003), 1) << "the ERI1 handler saw ORER";
    EXPECT_EQ(m->sci1.ssr & 0x20, 0) << "ORER cleared by the handler";
    EXPECT_NE(log.find("[MIDI-IN] 0x01 OVERRUN - RDRF still 1"), std::string::npos);
    EXPECT_NE(log.find("[MIDI-IN] overrun detail: RDRF set"), std::string::npos);
}

// ---------------------------------------------------------------------------- registers

class Sci1 : public ::testing::Test {
protected:
    // No program runs here: the tests write the registers directly and advance time themselves.
    void SetUp() override {
        m = makeMachine();
        m->restoreCcr(0x80);  // requests stay pending for the test to see
        m->setMidiOutCallback([this](uint8_t b) { out.push_back(b); });
        captured([&] {
            // Eight data bits, no parity, one stop bit. With BRR1 = 9 a bit lasts 32 x (9 + 1) =
            // 320 cycles, so the ten-bit character takes 3,200, the figure behind the run()
            // lengths below.
            m->writeByte(SMR1, 0x00);
            m->writeByte(BRR1, 9);
        });
    }
    void run(uint64_t cycles, uint32_t each = 4) {
        captured([&] {
            // Time moves in steps of `each`, rounded up to a whole step: run(3196) is 799 steps of
            // 4 and stops one step short of a character. The clock advances before the peripherals
            // are ticked, so they see the new time.
            for (uint64_t c = 0; c < cycles; c += each) {
                m->addCycles(each);
                m->tickPeripherals(each);
            }
        });
    }
    std::unique_ptr<H8S2350Emulator> m;
    std::vector<uint8_t> out;
};

TEST_F(Sci1, CharacterTimeFollowsTheFrameFormat) {
    struct Case {
        uint8_t smr, brr;
        uint64_t cycles;
    };
    // At BRR 9 a bit is 320 cycles. 0x40 selects seven data bits, so 9 x 320 = 2,880; 0x28 adds
    // parity and a second stop bit, so 12 x 320 = 3,840; 0x01 divides the clock by four, so 4 x
    // 3,200 = 12,800. With BRR 0 a bit is 32 cycles and the character 320.
    for (const Case& c :
         {Case{0x00, 9, 3200}, Case{0x40, 9, 2880}, Case{0x28, 9, 3840}, Case{0x01, 9, 12800}, Case{0x00, 0, 320}}) {
        captured([&] {
            m->writeByte(SMR1, c.smr);
            m->writeByte(BRR1, c.brr);
        });
        EXPECT_EQ(m->sci1CharacterCycles(), c.cycles) << "SMR " << int(c.smr) << " BRR " << int(c.brr);
    }
}

TEST_F(Sci1, ThreeTdrWritesLeaveAtOnceAndTdreWaitsForTheLastCharacter) {
    captured([&] { m->writeByte(SCR1, 0x20); });
    captured([&] {
        m->writeByte(TDR1, 0x90);
        m->writeByte(TDR1, 0x40);
        m->writeByte(TDR1, 0x7F);
    });
    // The callback has all three bytes before any time is run; only the flags are paced.
    EXPECT_EQ(out, (std::vector<uint8_t>{0x90, 0x40, 0x7F}));
    // TDR1 does not read back the 0x7F just written.
    EXPECT_EQ(m->readByte(TDR1), 0xFF);
    EXPECT_EQ(m->readByte(SSR1) & 0x84, 0) << "TDRE and TEND cleared by the write";
    // 3,196 cycles leave the flags clear and 8 more bring them back. That is one character time
    // after the writes, not the 9,600 cycles of three characters in a row.
    run(3196);
    EXPECT_EQ(m->readByte(SSR1) & 0x84, 0);
    run(8);
    EXPECT_EQ(m->readByte(SSR1) & 0x84, 0x84);
}

// A TDRE clear long after the TDR1 write must not send the byte a second time; the clear
// still paces a character time, after which TDRE is back.
TEST_F(Sci1, LateTdreClearDoesNotSendTheByteAgain) {
    captured([&] { m->writeByte(SCR1, 0x20); });
    captured([&] { m->writeByte(TDR1, 0x45); });
    run(4000);
    // The case needs TDRE to be set again first, which 4,000 cycles ensure. This read also sees
    // the flag as 1, which the H8S asks for before a 0 written to it counts.
    ASSERT_EQ(m->readByte(SSR1) & 0x80, 0x80);
    // 0x7F has a 0 only in bit 7, so the write addresses TDRE alone.
    captured([&] { m->writeByte(SSR1, 0x7F); });
    EXPECT_EQ(out, (std::vector<uint8_t>{0x45}));
    EXPECT_EQ(m->readByte(SSR1) & 0x84, 0);
    run(3204);
    EXPECT_EQ(m->readByte(SSR1) & 0x84, 0x84);
    EXPECT_EQ(out.size(), 1u);
}

TEST_F(Sci1, TxiFollowsTheEndOfTheCharacterWhenEnabled) {
    captured([&] { m->writeByte(SCR1, 0x20); });
    captured([&] { m->writeByte(TDR1, 0x11); });
    // TIE is switched on after the TDR1 write, while TDRE is clear, so the request seen later can
    // only come from the end of the character.
    captured([&] { m->writeByte(SCR1, 0xA0); });
    EXPECT_FALSE(m->irqPending(86)) << "TDRE clear: no TXI1 yet";
    run(3204);
    EXPECT_TRUE(m->irqPending(86));
    captured([&] {
        m->readByte(SSR1);
        m->writeByte(SSR1, 0x7F);
    });
    EXPECT_FALSE(m->irqPending(86)) << "withdrawn with TDRE";
}

TEST_F(Sci1, BytesAreLostWhileReIsClear) {
    const uint8_t b[] = {0x90, 0x3C};
    m->appendMidiIn(b, 2);
    std::string log;
    // Captured here rather than through run(), which discards the output that holds the LOST
    // lines.
    testing::internal::CaptureStdout();
    // SCR1 was not written, so RE is 0. The bytes still occupy the line, 3,200 cycles each, and
    // the 8 extra cycles leave room for the second to finish.
    for (uint64_t c = 0; c < 3200 * 2 + 8; c += 4) {
        m->addCycles(4);
        m->tickPeripherals(4);
    }
    log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(m->readByte(SSR1) & 0x40, 0);
    EXPECT_TRUE(m->rxLineQueue.empty());
    EXPECT_FALSE(m->rxLineBusy);
    EXPECT_NE(log.find("[MIDI-IN] 0x90 LOST - RE = 0"), std::string::npos);
    EXPECT_NE(log.find("[MIDI-IN] 0x3C LOST - RE = 0"), std::string::npos);
}

TEST_F(Sci1, ReceivedBytesRaiseRxi1AndASecondOneOverruns) {
    captured([&] { m->writeByte(SCR1, 0x50); });  // RIE, RE
    const uint8_t b[] = {0x90, 0x3C};
    m->appendMidiIn(b, 2);
    run(3200);
    EXPECT_EQ(m->readByte(SSR1) & 0x40, 0x40);
    // Reading RDR1 leaves RDRF set, which is why the next character overruns.
    EXPECT_EQ(m->readByte(RDR1), 0x90);
    EXPECT_TRUE(m->irqPending(85));
    run(3204);
    EXPECT_EQ(m->readByte(SSR1) & 0x60, 0x60) << "RDRF and ORER";
    EXPECT_EQ(m->readByte(RDR1), 0x90) << "the second byte is lost";
    EXPECT_TRUE(m->irqPending(84));
    // The reads above saw RDRF and ORER as 1, so writing 0 clears both, and the ERI1 and RXI1
    // requests go with them.
    captured([&] { m->writeByte(SSR1, 0x00); });
    EXPECT_FALSE(m->irqPending(84));
    EXPECT_FALSE(m->irqPending(85));
}

TEST_F(Sci1, ConfigurationHookGetsChannelTeModeAndBaudValue) {
    std::vector<std::tuple<int, bool, bool, uint32_t>> calls;
    m->sciConfigHook = [&](int ch, bool te, bool sync, uint32_t baud) { calls.emplace_back(ch, te, sync, baud); };
    captured([&] {
        m->writeByte(BRR1, 9);
        m->writeByte(SCR1, 0x20);
    });
    // Each of the two writes makes one call. Those of SetUp() are not counted because the hook was
    // not yet installed. Only the second call is compared; its last value is an integer division,
    // 1562.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], std::make_tuple(1, true, false, 31250u / 20u));
}

TEST(Sci1Schedule, MidiInEntriesGoOnTheLineAtTheirTime) {
    // Set before the machine exists and removed after the run, so later tests do not inherit the
    // schedule. The middle entry has no time and is left out of the count of 2; hex bytes are
    // accepted with or without spaces.
    setenv("VQ4K_MIDIIN", "0.5:90 3C 64;bad entry;0.6:803C00", 1);
    auto m = makeMachine();
    captured([&] { m->writeByte(SCR1, 0x10); });  // RE, no interrupt
    std::vector<std::pair<uint64_t, uint8_t>> received;
    const std::string log = captured([&] {
        // 0.5 s is 5,000,000 cycles and 0.6 s is 6,000,000. Ending at 6,200,000 leaves ample time
        // for the last three characters, 9,600 cycles.
        for (uint64_t c = 0; c < 6200000; c += 8) {
            m->addCycles(8);
            m->tickPeripherals(8);
            if (m->sci1.ssr & 0x40) {
                received.emplace_back(m->getCycles(), m->sci1.rdr);
                // Stands in for a receive handler; with RDRF left set, the next byte would
                // overrun.
                m->sci1.ssr &= 0xBF;
            }
        }
    });
    unsetenv("VQ4K_MIDIIN");
    EXPECT_NE(log.find("[MIDI-IN] 2 scheduled messages from VQ4K_MIDIIN"), std::string::npos);
    ASSERT_EQ(received.size(), 6u);
    const uint8_t expected[] = {0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(received[i].second, expected[i]);
    // Nothing before its time. (The batch that ends at the due cycle is counted down on the
    // line as a whole, so the first byte of an entry may complete at once.)
    EXPECT_GE(received[0].first, 5000000u);
    EXPECT_LE(received[0].first, 5000000u + 3200u + 16u);
    EXPECT_GE(received[3].first, 6000000u);
    // Indexes 1, 2, 4 and 5 are the gaps inside an entry. Index 3 opens the second entry and is
    // checked against its own due time instead. The tolerance allows for sampling every 8 cycles.
    for (size_t i : {1u, 2u, 4u, 5u}) {
        EXPECT_GE(received[i].first - received[i - 1].first, 3200u - 8u) << i;
        EXPECT_LE(received[i].first - received[i - 1].first, 3200u + 16u) << i;
    }
}

TEST(Sci1Schedule, TimesBeyondTheCycleCounterAreSkippedWithALine) {
    // 1e12 s is accepted: at 10,000,000 cycles per second it is 1e19 cycles, still below 2^64,
    // about 1.8e19. With 0.001 it makes the two messages counted below.
    setenv("VQ4K_MIDIIN", "1e300:90 40 7F;inf:80 40 00;0.001:90 3C 64;1e12:B0 07 64", 1);
    auto m = makeMachine();
    const std::string log = captured([&] {
        m->writeByte(SCR1, 0x10);
        m->addCycles(8);
        m->tickPeripherals(8);
    });
    unsetenv("VQ4K_MIDIIN");
    EXPECT_NE(log.find("[MIDI-IN] VQ4K_MIDIIN entry '1e300:90 40 7F': time 1e300 s is out of range - skipped"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[MIDI-IN] VQ4K_MIDIIN entry 'inf:80 40 00': time inf s is out of range - skipped"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[MIDI-IN] 2 scheduled messages from VQ4K_MIDIIN"), std::string::npos) << log;
}

TEST(Sci1Diagnostics, KickStartInjectsTheHandshakeOnce) {
    setenv("VQ4K_KICKSTART", "1", 1);
    auto m = makeMachine();
    m->restoreCcr(0x80);
    captured([&] { m->writeByte(SCR1, 0x50); });
    const std::string log = captured([&] {
        m->checkKickStart();  // nothing sent yet: more than 250 ms since "the last transmit"
        // Cleared in the field, not through a write to SSR1, so the RXI1 request stays pending for
        // the check below while a second injection would show up as RDRF set again.
        m->sci1.ssr &= 0xBF;
        m->checkKickStart();
    });
    unsetenv("VQ4K_KICKSTART");
    EXPECT_EQ(m->sci1.rdr, 0xAA);
    EXPECT_TRUE(m->irqPending(85));
    EXPECT_EQ(m->sci1.ssr & 0x40, 0) << "not injected a second time";
    EXPECT_EQ(countOf(log, "[KICK-START] Handshake injection complete"), 1u);
    EXPECT_EQ(countOf(log, "[KICK-START] Generated RXI1 interrupt for handshake"), 1u);
}

TEST(Sci1Diagnostics, KickStartOffFeedsNothing) {
    auto m = makeMachine();
    const std::string log = captured([&] {
        m->checkKickStart();
        m->checkKickStart();
    });
    EXPECT_EQ(m->sci1.ssr & 0x40, 0);
    // Two calls, one line: the disabled state is reported once, not on each call.
    EXPECT_EQ(countOf(log, "[KICK-START]"), 1u);
}

TEST(Sci1Diagnostics, InjectedBytesSetRdrfAndReportAnOverrun) {
    auto m = makeMachine();
    m->restoreCcr(0x80);
    captured([&] { m->writeByte(SCR1, 0x50); });
    // Injection bypasses the line: RDRF is set without any cycles being run.
    std::string log = captured([&] { m->injectSciRx(1, 0x42); });
    EXPECT_EQ(m->sci1.rdr, 0x42);
    EXPECT_EQ(m->sci1.ssr & 0x60, 0x40);
    EXPECT_TRUE(m->irqPending(85));
    EXPECT_NE(log.find("RIE=1 \u2192 IRQ"), std::string::npos);
    log = captured([&] { m->injectSciRx(1, 0x43); });
    EXPECT_EQ(m->sci1.ssr & 0x60, 0x60);
    EXPECT_NE(log.find("[SCI1] RX inject: 0x43 - OVERRUN detected"), std::string::npos);
    // Channel 0 has had no SCR write, so the byte is stored but the log reports polling instead of
    // an interrupt.
    log = captured([&] { m->injectSciRx(0, 0x10); });
    EXPECT_EQ(m->sci0.rdr, 0x10);
    EXPECT_NE(log.find("RIE=0 \u2192 POLL"), std::string::npos);
}

TEST(Sci1Legacy, LegacySetStoresAndPassesTdrToTheByteHook) {
    auto m = makeMachine();
    std::vector<std::pair<int, uint8_t>> hooked;
    m->sciByteHook = [&](int ch, uint8_t b) { hooked.emplace_back(ch, b); };
    const std::string log = captured([&] {
        m->writeByte(0xFFFF8B, 0x41);
        // Writing 0 here neither clears the flags nor calls the hook again, as the single hooked
        // entry and the 0x84 check show.
        m->writeByte(0xFFFF8C, 0x00);
    });
    EXPECT_EQ(hooked, (std::vector<std::pair<int, uint8_t>>{{1, 0x41}}));
    EXPECT_NE(log.find("[SCI1] TDR=0x41 'A'"), std::string::npos);
    EXPECT_EQ(m->legacySci.ssr & 0x84, 0x84) << "TDRE and TEND stay";
    uint8_t v = 0;
    captured([&] { v = m->readByte(0xFFFF8B); });
    EXPECT_EQ(v, 0xFF) << "the legacy set is not readable";
}

}  // namespace
