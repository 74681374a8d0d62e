/*
 * Checks the two ESSI ports of the 56303 peripheral set through their registers, then the set
 * around them: clock, host port, timer, symbol names, reset and termination. The port tests step
 * slots by hand with execTX and execRX, and the fixture collects each port's finished frames in
 * its own list. A transmit test sets the frame length in CRA and usually a first word in TX0
 * before it enables a transmitter in CRB, because the enabling write serves a slot immediately.
 * Interrupt vectors are drained with takeVectors after the step that should raise them.
 */
#include <gtest/gtest.h>

#include "dsp56k/core/disassembler.h"
#include "dsp56k/core/log_capture.h"
#include "dsp56k/peripherals/peripherals_56303.h"
#include "set_test_env.h"

namespace dsp56k {
namespace {
using E = Essi;
using test::LogCapture;

// Any nonzero index selects the second port.
constexpr uint32_t reg(uint32_t index, uint32_t offset) { return (index ? E::Base1 : E::Base0) + offset; }
// The field holds the slot count minus one, so slots must be at least 1; two slots store a 1.
constexpr uint32_t craFrameLength(uint32_t slots) { return (slots - 1) << E::CRA_DC_SHIFT; }

class EssiTest : public ::testing::Test {
protected:
    EssiTest() {
        for (uint32_t i = 0; i < 2; ++i) {
            // i is captured by value: each sink needs its own port number after the loop variable
            // is gone. A reference would dangle by the time a frame arrives.
            env.x.getEssi(i).txFrameSink = [this, i](uint64_t& counter, const Audio::TxFrame& f) {
                ++counter;
                frames[i].push_back(f);
            };
        }
    }

    LogCapture log;
    test::SetDsp<Peripherals56303> env;
    std::vector<Audio::TxFrame> frames[2];
};

TEST_F(EssiTest, FramesFollowTheFrameLengthNotTheSlotMasks) {
    Essi& essi = env.x.getEssi(0);
    env.write(reg(0, E::OffCRA), craFrameLength(2));
    env.write(reg(0, E::OffTSMA), 0x1);  // one slot only: not consulted
    env.write(reg(0, E::OffTSMB), 0);
    env.write(reg(0, E::OffTX0), 0x10);
    env.write(reg(0, E::OffCRB), E::CRB_TE0);  // serves slot 0 at once
    env.write(reg(0, E::OffTX0), 0x11);
    essi.execTX();
    ASSERT_EQ(frames[0].size(), 1u);
    EXPECT_EQ(frames[0][0].count, 2u);
    EXPECT_EQ(frames[0][0].entries[0][0], 0x10u);
    EXPECT_EQ(frames[0][0].entries[1][0], 0x11u);
    // No new word is written for these two slots, yet the second frame still completes and reaches
    // the sink. Missing data sets TUE but does not hold back the frame.
    essi.execTX();
    essi.execTX();
    EXPECT_EQ(frames[0].size(), 2u);
    // slot 1 of the second frame found no new word
    EXPECT_NE(env.read(reg(0, E::OffSSISR)) & E::SSISR_TUE, 0u);
}

TEST_F(EssiTest, EnableChangesServeASlotAtOnce) {
    Essi& essi = env.x.getEssi(0);
    // Four slots leave room for the counter to show 1 and then 2; with two slots the second step
    // would wrap to 0.
    env.write(reg(0, E::OffCRA), craFrameLength(4));
    env.write(reg(0, E::OffCRB), E::CRB_TE0);
    EXPECT_EQ(essi.getTxSlot(), 1u);
    env.write(reg(0, E::OffCRB), E::CRB_TE1);  // TE0 -> TE1: one more slot
    EXPECT_EQ(essi.getTxSlot(), 2u);
    // TIE is added while the set of enabled transmitters stays the same, so the write serves no
    // slot and the counter remains at 2.
    env.write(reg(0, E::OffCRB), E::CRB_TE1 | E::CRB_TIE);  // no enable change
    EXPECT_EQ(essi.getTxSlot(), 2u);
    // The CRB write has set the next peripheral run to the current instruction, so a changed
    // interrupt enable is acted on without delay.
    EXPECT_EQ(env.x.nextExec, env.instructions());
}

TEST_F(EssiTest, ReceiveRegisterAndOverrun) {
    Essi& essi = env.x.getEssi(0);
    // Sets the flags by writing the status register directly, so that the read with the receiver
    // off has something it could wrongly clear.
    env.write(reg(0, E::OffSSISR), E::SSISR_RDF | E::SSISR_ROE | E::SSISR_TDE);
    EXPECT_EQ(env.read(reg(0, E::OffRX)), 0u);  // receiver off: flags untouched
    EXPECT_EQ(env.read(reg(0, E::OffSSISR)), E::SSISR_RDF | E::SSISR_ROE | E::SSISR_TDE);

    essi.rxFrameSource = [](uint64_t& counter, Audio::RxFrame& f) {
        ++counter;
        f.count = 1;
        f.entries[0] = {0x123456, 0, 0, 0};
    };
    // RDF has to go before the receiver starts; left set, it would make the first received word
    // look like an overrun.
    env.write(reg(0, E::OffSSISR), 0);
    env.write(reg(0, E::OffCRB), E::CRB_RE | E::CRB_RIE | E::CRB_REIE);
    essi.execRX();
    EXPECT_EQ(env.takeVectors(), std::vector<uint32_t>{0x30});
    // RDF is still set from the first word, so this one overruns, and with REIE on the vector is
    // 0x32 instead of 0x30.
    essi.execRX();  // not read: overrun, raised as the exception
    EXPECT_EQ(env.takeVectors(), std::vector<uint32_t>{0x32});
    EXPECT_EQ(env.read(reg(0, E::OffRX)), 0x123456u);
    EXPECT_EQ(env.read(reg(0, E::OffSSISR)) & (E::SSISR_RDF | E::SSISR_ROE), 0u);
}

TEST_F(EssiTest, SecondPortVectorsAndRequests) {
    Essi& essi1 = env.x.getEssi(1);
    EXPECT_EQ(essi1.getTransmitRequestSource(), 13u);
    EXPECT_EQ(essi1.getReceiveRequestSource(), 12u);
    EXPECT_EQ(env.x.getEssi(0).getTransmitRequestSource(), 11u);
    env.write(reg(1, E::OffCRB), E::CRB_TE0 | E::CRB_TIE);
    EXPECT_EQ(env.takeVectors(), std::vector<uint32_t>{0x46});

    // a DMA channel on request 13 is triggered by the transmit slot:
    // word per request from X:$400 (incrementing) to ESSI1's TX0 (fixed)
    env.write(0xffffef, 0x400);
    env.write(0xffffee, reg(1, E::OffTX0));
    // The counter holds the number of words minus one, so 1 means a block of two.
    env.write(0xffffed, 1);
    env.write(0xffffec, DmaChannel::DCR_DE | (1u << DmaChannel::DCR_DTM_SHIFT) | (13u << DmaChannel::DCR_DRS_SHIFT) |
                            (5u << 4) | (4u << 7));
    env.memory.set(MemArea_X, 0x400, 0xaaaaaa);
    essi1.execTX();
    // The source address moved from 0x400 to 0x401: one word was transferred, and the block still
    // has one to go.
    EXPECT_EQ(env.x.getDma().getChannel(0).getDSR(), 0x401u);
}

TEST_F(EssiTest, LogLines) {
    // Throws away what was logged during setup, so the comparison below sees just the four
    // accesses of this test.
    LogCapture::take();
    env.write(reg(1, E::OffCRA), 0x1000);
    env.read(reg(1, E::OffCRA));
    env.write(reg(0, E::OffTSR), 0x42);
    env.read(reg(0, E::OffTX1));
    EXPECT_EQ(LogCapture::take(), (std::vector<std::string>{
                                      "writeCRA@371: ESSI1 Write CRA = 001000",
                                      "readCRA@303: ESSI1 Read CRA, returning 001000",
                                      "writeTSR@353: ESSI0 Write TSR = 000042",
                                      "readTX@271: ESSI0 Read TX, returning 000000",
                                  }));
}

TEST_F(EssiTest, The56303Set) {
    EXPECT_EQ(env.read(0xfffff5), 0x5303u);
    EXPECT_EQ(env.x.getSampleClock().getExtal(), 4000000u);
    EXPECT_EQ(env.x.getSampleClock().getPortCount(), 2u);
    EXPECT_EQ(env.x.getHdi08().getReceiveRequest(), 19u);
    EXPECT_EQ(env.x.getHdi08().getTransmitRequest(), 20u);
    EXPECT_EQ(env.x.getTimers().getVectorBase(), 0x24u);
    EXPECT_EQ(env.read(0xffffc3), HDI08::HSR_HTDE);

    // only the two status registers offer pointers
    for (uint32_t a = 0xffff80; a <= 0xffffff; ++a) {
        uint32_t* p = env.x.getRegisterPointer(a, Nop);
        EXPECT_EQ(p != nullptr, a == 0xffffa7 || a == 0xffffb7) << std::hex << a;
    }
    EXPECT_EQ(*env.x.getRegisterPointer(0xffffb7, Nop), E::SSISR_TFS | E::SSISR_TDE);

    // timer 0 compare at its timer clock (the load, then 100 counts), at the 56303's vector
    env.write(TimerUnit::M_TCPR0, 100);
    env.write(TimerUnit::M_TCSR0, TimerUnit::TCSR_TE | TimerUnit::TCSR_TCIE);
    env.run(2048);
    // One load and 100 counts make 101 timer clocks of two ticks each, hence 202. A single request
    // is expected in the whole run of 2048.
    EXPECT_EQ(env.take(), (std::vector<test::Request>{{202, 0x24}}));

    // the set's names; the timer's vectors win over the core's reserved ones
    Disassembler d(env.dsp->getOpcodeMatcher());
    env.x.setSymbols(d);
    const std::tuple<SymbolArea, uint32_t, const char*> names[] = {
        {SymbolArea_X, 0xffffbc, "M_TX00"},
        {SymbolArea_X, 0xffffb8, "M_RX0"},
        {SymbolArea_X, 0xffffb1, "M_RSMB0"},
        {SymbolArea_X, 0xffffac, "M_TX10"},
        {SymbolArea_X, 0xffffa7, "M_SSISR1"},
        {SymbolArea_X, 0xffffbf, "M_PCRC"},
        {SymbolArea_X, 0xffffad, "M_PDRD"},
        {SymbolArea_X, 0xffffc3, "M_HSR"},
        {SymbolArea_X, 0xffff8f, "M_TCSR0"},
        {SymbolArea_X, 0xfffffd, "M_PCTL"},
        {SymbolArea_P, 0x24, "int_timer0_compare"},
        {SymbolArea_P, 0x30, "int_ESSI0_ReceiveData"},
        {SymbolArea_P, 0x4a, "int_ESSI1_TransmitLastSlot"},
        {SymbolArea_P, 0x62, "int_hdi08_transmitDataEmpty"},
    };
    std::string name;
    for (const auto& [area, a, n] : names) {
        // name is reused from round to round, so a failed lookup stops the test before an old name
        // could be compared.
        ASSERT_TRUE(d.getSymbol(area, a, name)) << n;
        EXPECT_EQ(name, n);
    }
    std::string s;
    // Both operands are looked up: bit 2 is shown by its name within that register, and the
    // address by the register's name.
    d.disassemble(s, 0x013622, 0, 0);  // bset #2,x:<<$ffffb6 (CRB0)
    EXPECT_EQ(s, "bset    #M_SCD0,x:<<M_CRB0");

    env.dsp->resetHardware();
    EXPECT_EQ(env.read(0xffffc3), HDI08::HSR_HTDE);
    // Termination of the set must reach its ports, which is checked on the second one.
    env.x.terminate();
    EXPECT_TRUE(env.x.getEssi(1).isTerminating());
}

}  // namespace

}  // namespace dsp56k
