// SCI0 and the DMAC against a scripted DSP link: a DMA-fed block reaches the link in order
// and bit order, DEND0B follows, the slave-select and reset lines reach the link after a
// sync each; the transfer rules, the receive gate, the bit order both ways, and the DMAC's
// refusals and address steps.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/support/cpu_driver.h"
#include "tests/support/fake_dsp_link.h"
#include "tests/support/h8s_fixture.h"
#include "tests/support/periph_machine.h"

using namespace mcu;

namespace {

using namespace periph_test;
using vq4k_test::FakeDspLink;
using Kind = FakeDspLink::Kind;

constexpr uint32_t SMR0 = 0xFFFF78, BRR0 = 0xFFFF79, SCR0 = 0xFFFF7A, TDR0 = 0xFFFF7B, SSR0 = 0xFFFF7C, RDR0 = 0xFFFF7D,
                   SCMR0 = 0xFFFF7E, PFDR = 0xFFFF6E, PORT4 = 0xFFFF53;
constexpr uint32_t kBuffer = 0x100400;

FakeDspLink* attachFake(H8S2350Emulator& m) {
    auto* fake = new FakeDspLink;
    fake->cycleSource = &m.m_cycles;
    m.dsp = BoardOwned<mcu::DspLink>(fake, std::default_delete<mcu::DspLink>());
    return fake;
}

// ---------------------------------------------------------------------------- the program

TEST(Sci0DmaProgram, BlockReachesTheLinkInOrderAndBitOrderWithDend0bAndTheLines) {
    auto m = makeMachine();
    ASSERT_TRUE(m->flashChip.loadImage(vq4k_test::h8sFixturePath("sci0_dma", ".bin")));
    captured([&] { m->reset(); });
    FakeDspLink* link = attachFake(*m);
    // The DSP asks for data once it is out of reset; it answers the CPU's byte with 0x80.
    link->onReset = [link](bool high) { link->hcsr = high ? 0x81 : 0; };
    link->onTransfer = [link](uint8_t) {
        if (link->bytesSent().size() == 6) link->replies.push_back(0x80);
    };
    const auto done = vq4k_test::symbolFromListing("sci0_dma", "_done");
    const auto dend = vq4k_test::symbolFromListing("sci0_dma", "_dend0b");
    ASSERT_TRUE(done && dend);
    bool dendEntered = false;
    uint64_t dendCycle = 0;
    const std::string log = captured([&] {
        vq4k_test::runUntil(
            *m,
            [&] {
                if (m->pc == *dend && !dendEntered) {
                    dendEntered = true;
                    dendCycle = m->getCycles();
                }
                return m->pc == *done;
            },
            200000);
    });
    ASSERT_EQ(m->pc, *done) << log;

    // The block, least significant bit first on the SCI side: as the SHI reads it, each
    // byte is bit-reversed. Then the CPU's 0x01.
    EXPECT_EQ(link->bytesSent(), (std::vector<uint8_t>{0x80, 0x40, 0x01, 0xC3, 0x5A, 0x80}));
    EXPECT_EQ(m->readByte(0x100011), 0x01) << "the reply 0x80 reads back reversed";
    EXPECT_TRUE(dendEntered);
    EXPECT_EQ(m->readByte(0x100010), 1) << "DEND0B entered once";
    EXPECT_EQ(m->dmacControl[7] & 0x20, 0) << "DTE0B cleared at the end";
    EXPECT_NE(log.find("[DMAC] ch0B transfer COMPLETE: 1 bytes -> 0xFFFF7B, MAR now 0x"), std::string::npos);

    // The lines and bytes in the order the link saw them, every one right after a sync.
    EXPECT_TRUE(link->everyCallAfterASync());
    const auto calls = link->linesAndBytes();
    ASSERT_EQ(calls.size(), 11u);
    EXPECT_EQ(calls[0].kind, Kind::SlaveSelect);
    EXPECT_FALSE(calls[0].level);
    EXPECT_EQ(calls[1].kind, Kind::Reset);
    EXPECT_TRUE(calls[1].level);
    EXPECT_EQ(calls[2].kind, Kind::SlaveSelect);
    EXPECT_TRUE(calls[2].level);
    for (int i = 3; i < 9; ++i) {
        EXPECT_EQ(calls[i].kind, Kind::Spi) << i;
        EXPECT_TRUE(calls[i].level) << "exchanged with the slave selected";
    }
    EXPECT_EQ(calls[9].kind, Kind::SlaveSelect);
    EXPECT_FALSE(calls[9].level);
    EXPECT_EQ(calls[10].kind, Kind::Reset);
    EXPECT_FALSE(calls[10].level);
    // DMA bytes follow each other at the character time (32 cycles at BRR 0) plus the part
    // of the instruction that ends the batch beyond it (the interrupt entry and the DEND0B
    // handler run in between); DEND0B comes before the last DMA byte is exchanged.
    for (int i = 4; i < 8; ++i) {
        const uint64_t gap = calls[i].cycle - calls[i - 1].cycle;
        EXPECT_GE(gap, 32u) << i;
        EXPECT_LE(gap, 32u + 32u) << i;
    }
    EXPECT_LT(dendCycle, calls[7].cycle);
    EXPECT_NE(log.find("[PORTRESET] low by H8 PC="), std::string::npos);
}

// ---------------------------------------------------------------------------- registers

class Sci0 : public ::testing::Test {
protected:
    void SetUp() override {
        m = makeMachine();
        m->restoreCcr(0x80);  // requests stay pending for the test to see
        link = attachFake(*m);
        captured([&] {
            m->writeByte(SMR0, 0x80);
            m->writeByte(BRR0, 0x00);
        });
    }
    void run(uint64_t cycles, uint32_t each = 2) {
        captured([&] {
            for (uint64_t c = 0; c < cycles; c += each) {
                m->addCycles(each);
                m->tickPeripherals(each);
            }
        });
    }
    // CPU-driven byte: TDR0, then TDRE cleared through SSR0 (read as 1 first, as the
    // chip requires of a flag's clear).
    void send(uint8_t b) {
        captured([&] {
            m->writeByte(TDR0, b);
            m->readByte(SSR0);
            m->writeByte(SSR0, 0x7F);
        });
    }
    std::unique_ptr<H8S2350Emulator> m;
    FakeDspLink* link = nullptr;
};

TEST_F(Sci0, CharacterCycles) {
    struct Case {
        uint8_t smr, brr;
        uint64_t cycles;
    };
    for (const Case& c : {Case{0x80, 0, 32}, Case{0x80, 1, 64}, Case{0x81, 0, 128}, Case{0x00, 0, 320},
                          Case{0x40, 0, 288}, Case{0x28, 9, 3840}}) {
        captured([&] {
            m->writeByte(SMR0, c.smr);
            m->writeByte(BRR0, c.brr);
        });
        EXPECT_EQ(m->sci0CharacterCycles(), c.cycles);
    }
}

TEST_F(Sci0, BitOrderBothWays) {
    struct Case {
        uint8_t scmr, sent, onLine, reply, read;
    };
    for (const Case& c : {Case{0x00, 0x01, 0x80, 0x80, 0x01}, Case{0x00, 0x35, 0xAC, 0x0F, 0xF0},
                          Case{0x08, 0x01, 0x01, 0x80, 0x80}, Case{0x08, 0x35, 0x35, 0x0F, 0x0F}}) {
        captured([&] {
            m->writeByte(SCMR0, c.scmr);
            m->writeByte(SCR0, 0x30);
        });
        link->events.clear();
        link->replies = {c.reply};
        send(c.sent);
        run(40);
        ASSERT_EQ(link->bytesSent(), std::vector<uint8_t>{c.onLine});
        EXPECT_EQ(m->readByte(RDR0), c.read);
        captured([&] {
            m->readByte(SSR0);
            m->writeByte(SSR0, 0xBF);
            m->writeByte(SCR0, 0x00);
        });
    }
}

TEST_F(Sci0, TdrWriteAloneStartsNothingAndTheSsrClearStartsTheTransfer) {
    captured([&] { m->writeByte(SCR0, 0x20); });
    captured([&] { m->writeByte(TDR0, 0x55); });
    run(100);
    EXPECT_TRUE(link->bytesSent().empty());
    captured([&] {
        m->readByte(SSR0);
        m->writeByte(SSR0, 0x7F);
    });
    run(2);  // the next tick loads the shift register
    EXPECT_EQ(m->readByte(SSR0) & 0x84, 0x80) << "TDRE back at once, TEND clear until the end";
    run(28);
    EXPECT_TRUE(link->bytesSent().empty());
    run(4);
    EXPECT_EQ(link->bytesSent(), std::vector<uint8_t>{0xAA});
    EXPECT_EQ(m->readByte(SSR0) & 0x84, 0x84);
}

TEST_F(Sci0, ClearingTeAbandonsTheByte) {
    captured([&] { m->writeByte(SCR0, 0x20); });
    send(0x12);
    run(10);
    const std::string log = captured([&] { m->writeByte(SCR0, 0x00); });
    EXPECT_EQ(m->readByte(SSR0) & 0x84, 0x84);
    run(100);
    EXPECT_TRUE(link->bytesSent().empty());
    EXPECT_NE(log.find("TE cleared at PC=0x"), std::string::npos);
    EXPECT_NE(log.find("a character in flight"), std::string::npos);
}

TEST_F(Sci0, SecondReceivedByteOverruns) {
    captured([&] { m->writeByte(SCR0, 0x30); });
    link->replies = {0x11, 0x22};
    send(0x01);
    run(40);
    send(0x02);
    run(40);
    EXPECT_EQ(m->readByte(SSR0) & 0x60, 0x60);
    EXPECT_EQ(m->readByte(RDR0), 0x88) << "the first reply, bit-reversed; the second is lost";
}

TEST_F(Sci0, ReceiveGateHoldsEightTimesThenSendsAndTheNextByteGoesWithoutHold) {
    link->hcsr = 0x81 | (1u << 19);  // enabled, request mode 01, receive FIFO full
    captured([&] { m->writeByte(SCR0, 0x20); });
    send(0x01);
    run(32 + 8 * 256 - 4);
    EXPECT_TRUE(link->bytesSent().empty()) << "held";
    run(8);
    EXPECT_EQ(link->bytesSent().size(), 1u);
    send(0x02);
    run(34);
    EXPECT_EQ(link->bytesSent().size(), 2u) << "no hold after the safety valve while the FIFO stays full";
    link->hcsr = 0x81;
    send(0x03);
    run(34);
    EXPECT_EQ(link->bytesSent().size(), 3u);
}

TEST_F(Sci0, Port4ReadsTheHostRequest) {
    struct Case {
        uint32_t hcsr;
        uint8_t port4;
    };
    for (const Case& c :
         {Case{0x81, 0x7F}, Case{0x80, 0xFF}, Case{0x01, 0xFF}, Case{0x181, 0xFF}, Case{0x81 | (1u << 19), 0xFF}}) {
        link->hcsr = c.hcsr;
        link->events.clear();
        EXPECT_EQ(m->readByte(PORT4), c.port4) << std::hex << c.hcsr;
        ASSERT_FALSE(link->events.empty());
        EXPECT_EQ(link->events[0].kind, Kind::Sync);
    }
    link->built = false;
    link->hcsr = 0x81;
    EXPECT_EQ(m->readByte(PORT4), 0xFF);
}

TEST(Sci0NoLink, Port4ReadsFFAndExchangesAnswerFF) {
    auto m = makeMachine();
    EXPECT_EQ(m->readByte(PORT4), 0xFF);
    captured([&] {
        m->writeByte(SMR0, 0x80);
        m->writeByte(BRR0, 0x00);
        m->writeByte(SCR0, 0x30);
        m->writeByte(TDR0, 0x5A);
        m->readByte(SSR0);
        m->writeByte(SSR0, 0x7F);
        for (int i = 0; i < 40; ++i) {
            m->addCycles(2);
            m->tickPeripherals(2);
        }
    });
    EXPECT_EQ(m->readByte(RDR0), 0xFF);
}

TEST_F(Sci0, LineChangesOnlyOnAChangeOfLevel) {
    captured([&] {
        m->writeByte(PFDR, 0x02);
        m->writeByte(PFDR, 0x03);  // bit 1 unchanged
        m->writeByte(PFDR, 0x01);
        m->writeByte(0xFFFEB2, 0x20);  // P3DDR: line still low (P3DR bit 5 clear)
        m->writeByte(0xFFFF62, 0x20);  // high
        m->writeByte(0xFFFF76, 0x20);  // P3ODR open drain: low
        m->writeByte(0xFFFF76, 0x00);  // high
        m->writeByte(0xFF0005, 0x00);  // the port file's P3DR byte: the line does not move
    });
    const auto calls = link->linesAndBytes();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].kind, Kind::SlaveSelect);
    EXPECT_FALSE(calls[0].level);
    EXPECT_EQ(calls[1].kind, Kind::SlaveSelect);
    EXPECT_TRUE(calls[1].level);
    EXPECT_EQ(calls[2].kind, Kind::Reset);
    EXPECT_TRUE(calls[2].level);
    EXPECT_EQ(calls[3].kind, Kind::Reset);
    EXPECT_FALSE(calls[3].level);
    EXPECT_EQ(calls[4].kind, Kind::Reset);
    EXPECT_TRUE(calls[4].level);
    EXPECT_TRUE(link->everyCallAfterASync());
}

// ---------------------------------------------------------------------------- DMAC

class Dmac : public Sci0 {
protected:
    // Channel 0B from kBuffer to TDR0.
    void arm(uint8_t dmacr, uint16_t count, uint8_t bcrh = 0x02, uint8_t bcrl = 0x22, uint32_t mar = kBuffer) {
        captured([&] {
            m->writeLong(0xFFFEE8, mar);
            m->writeWord(0xFFFEEC, 0xFF7B);
            m->writeWord(0xFFFEEE, count);
            m->writeByte(0xFFFF03, dmacr);
            m->writeByte(0xFFFF06, bcrh);
            m->writeByte(0xFFFF07, bcrl);
        });
    }
    uint32_t mar() { return m->readLong(0xFFFEE8); }
    uint16_t etcr() { return m->readWord(0xFFFEEE); }
};

TEST_F(Dmac, ChannelFeedsTdr0WithoutTxiAndEndsWithDend) {
    for (int i = 0; i < 4; ++i) m->writeByte(kBuffer + i, static_cast<uint8_t>(0x10 + i));
    captured([&] { m->writeByte(SCMR0, 0x08); });  // MSB first: bytes unchanged on the line
    arm(0x04, 4);
    captured([&] { m->writeByte(SCR0, 0xA0); });  // TIE, TE
    EXPECT_FALSE(m->irqPending(82)) << "channel 0B takes the transmit-data-empty event";
    run(4 * 32 + 8);
    EXPECT_EQ(link->bytesSent(), (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13}));
    EXPECT_TRUE(m->irqPending(73));
    EXPECT_EQ(mar(), kBuffer + 4);
    EXPECT_EQ(etcr(), 0);
    EXPECT_EQ(m->dmacControl[7], 0x02) << "DTE0B cleared, DTIE0B kept";
}

// The transmit trigger: channel 0B runs at once whether or not DTA0B is set; DTA0B decides
// whether it also takes the event from TXI0. (The DMAC's TDR0 write withdraws TXI0 again,
// so it is seen by entering it: the trigger of a tick enters at once.)
TEST_F(Dmac, TriggerRunsChannel0bAndDtaDecidesOverTxi) {
    struct Case {
        uint8_t bcrh;
        bool txi;
    };
    constexpr uint32_t kHandler = 0x400000, kMain = 0x401000;
    for (const Case& c : {Case{0x02, false}, Case{0x00, true}}) {
        SetUp();
        setVector(*m, 82, kHandler);
        for (int i = 0; i < 3; ++i) m->writeByte(kBuffer + i, static_cast<uint8_t>(0x3C + i));
        arm(0x04, 3, c.bcrh);
        captured([&] { m->writeByte(SCR0, 0xA0); });
        EXPECT_EQ(m->sci0.tdr, 0x3C);
        EXPECT_EQ(etcr(), 2);
        EXPECT_EQ(m->sci0.ssr & 0x84, 0) << "the DMAC's TDR0 write clears TDRE and TEND";
        m->restoreCcr(0x00);
        m->pc = kMain;
        run(2);  // this tick loads the shift register: the trigger again
        EXPECT_EQ(m->pc == kHandler, c.txi) << "DMABCRH " << int(c.bcrh);
        EXPECT_EQ(m->sci0.tdr, 0x3D);
        EXPECT_EQ(etcr(), 1);
    }
}

TEST_F(Dmac, AddressStepsOfByteWordAndDecrement) {
    struct Case {
        uint8_t dmacr;
        uint32_t marAfterOne;
        std::vector<uint8_t> lineAfterOne;
    };
    for (const Case& c : {Case{0x04, kBuffer + 1, {0xA0}}, Case{0x44, kBuffer - 1, {0xA0}},
                          Case{0x84, kBuffer + 2, {0xA0}}, Case{0xC4, kBuffer - 2, {0xA0}}}) {
        SetUp();
        m->writeByte(kBuffer, 0xA0);
        m->writeByte(kBuffer + 1, 0xA1);
        captured([&] { m->writeByte(SCMR0, 0x08); });
        arm(c.dmacr, 2);
        captured([&] { m->writeByte(SCR0, 0x20); });
        EXPECT_EQ(mar(), c.marAfterOne) << int(c.dmacr);
        EXPECT_EQ(etcr(), 1);
        run(36);
        EXPECT_EQ(link->bytesSent(), c.lineAfterOne) << int(c.dmacr);
    }
}

TEST_F(Dmac, UnmodelledConfigurationAndZeroCountStayArmed) {
    arm(0x05, 4);
    const std::string log2 = captured([&] {
        m->writeByte(SCR0, 0x20);
        for (int i = 0; i < 200; ++i) {
            m->addCycles(2);
            m->tickPeripherals(2);
        }
    });
    EXPECT_EQ(countOf(log2, "[DMAC-UNMODELLED] ch0B armed with DMACR=0x05"), 1u);
    EXPECT_TRUE(link->bytesSent().empty());
    EXPECT_EQ(m->dmacControl[7] & 0x20, 0x20);
    EXPECT_EQ(etcr(), 4);

    SetUp();
    arm(0x04, 0);
    const std::string log3 = captured([&] {
        m->writeByte(SCR0, 0x20);
        for (int i = 0; i < 200; ++i) {
            m->addCycles(2);
            m->tickPeripherals(2);
        }
    });
    EXPECT_EQ(countOf(log3, "[DMAC-ETCR-ZERO] ch0B"), 1u);
    EXPECT_TRUE(link->bytesSent().empty());
    EXPECT_EQ(m->dmacControl[7] & 0x20, 0x20);
}

TEST_F(Dmac, PacedChannelWaitsForTdreAndTe) {
    m->writeByte(kBuffer, 0x77);
    captured([&] { m->writeByte(SCMR0, 0x08); });
    // Channel 1A (not the one the transmit trigger runs): paced steps only.
    captured([&] {
        m->writeLong(0xFFFEF0, kBuffer);
        m->writeWord(0xFFFEF4, 0xFF7B);
        m->writeWord(0xFFFEF6, 1);
        m->writeByte(0xFFFF04, 0x04);
        m->writeByte(0xFFFF07, 0x44);  // DTE1A, DTIE1A
    });
    run(128);
    EXPECT_EQ(etcr(), 0) << "channel 0B untouched";
    EXPECT_EQ(m->readWord(0xFFFEF6), 1) << "TE clear: refused";
    captured([&] { m->writeByte(SCR0, 0x20); });
    run(64 + 40);
    EXPECT_EQ(m->readWord(0xFFFEF6), 0);
    EXPECT_EQ(link->bytesSent(), std::vector<uint8_t>{0x77});
    EXPECT_TRUE(m->irqPending(74)) << "DEND1A";
}

TEST(Sci0Fab, FabricatedStatusAndDataAndDmaRegardlessOfTdre) {
    setenv("VQ4K_SCI0", "fab", 1);
    auto m = makeMachine();
    m->restoreCcr(0x80);
    EXPECT_EQ(m->readByte(SSR0), 0xC4);
    EXPECT_EQ(m->readByte(RDR0), 0x39);
    EXPECT_EQ(m->readByte(RDR0), static_cast<uint8_t>((12345u * 1103515245u + 12345u) & 0xFF));
    m->writeByte(kBuffer, 0x66);
    captured([&] {
        m->writeLong(0xFFFEE8, kBuffer);
        m->writeWord(0xFFFEEC, 0xFF7B);
        m->writeWord(0xFFFEEE, 2);
        m->writeByte(0xFFFF03, 0x04);
        m->writeByte(0xFFFF06, 0x02);
        m->writeByte(0xFFFF07, 0x20);
        m->writeByte(SCR0, 0xA0);  // TIE, TE
    });
    unsetenv("VQ4K_SCI0");
    EXPECT_TRUE(m->irqPending(82)) << "fab mode: TXI0 raised, channel 0B not run by the trigger";
    EXPECT_EQ(m->readWord(0xFFFEEE), 2);
    m->sci0.ssr = 0x04;  // TDRE clear: the channel still moves in fab mode
    EXPECT_TRUE(m->dmacChannelStep(0, 1));
    EXPECT_EQ(m->sci0.tdr, 0x66);
}

}  // namespace
