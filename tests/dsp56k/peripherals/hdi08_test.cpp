#include <gtest/gtest.h>

#include "dsp56k/core/log_capture.h"
#include "dsp56k/peripherals/peripherals_56362.h"
#include "set_test_env.h"

namespace dsp56k {
namespace {
using H = HDI08;
using test::LogCapture;
using test::Request;

class Hdi08Test : public ::testing::Test {
protected:
    HDI08& port() { return env.x.getHdi08(); }
    void hostWrite(std::initializer_list<uint32_t> words) {
        const std::vector<uint32_t> w(words);
        port().writeRX(w.data(), w.size());
    }

    LogCapture log;
    test::SetDsp<Peripherals56362> env;
};

TEST_F(Hdi08Test, ResetState) {
    EXPECT_EQ(env.read(H::M_HSR), H::HSR_HTDE);
    EXPECT_EQ(env.read(H::M_HCR), 0u);
    EXPECT_EQ(port().getReceiveRequest(), 16u);
    EXPECT_EQ(port().getTransmitRequest(), 17u);
}

TEST_F(Hdi08Test, AClosedPortRaisesNothing) {
    std::vector<uint32_t> words(H::QueueSize, 1);
    port().writeRX(words.data(), words.size());
    env.write(H::M_HCR, H::HCR_HRIE);
    EXPECT_TRUE(port().rxFull());
    env.run(1000);
    EXPECT_TRUE(env.take().empty());
    EXPECT_EQ(port().exec(), H::NoEvent);
}

// Receive events are paced: 200 instructions after the previous one, and
// only once the DSP has taken the word of the previous one.
TEST_F(Hdi08Test, ReceiveIsPacedAndWaitsForTheRead) {
    env.write(H::M_HPCR, H::HPCR_HEN);
    env.write(H::M_HCR, H::HCR_HRIE);
    hostWrite({0x111111, 0x1222222, 0x333333});
    // HRDF shows waiting words before any event
    EXPECT_EQ(env.read(H::M_HSR) & H::HSR_HRDF, H::HSR_HRDF);

    env.run(1000);
    EXPECT_EQ(env.take(), (std::vector<Request>{{200, 0x60}}));
    EXPECT_TRUE(port().isReceiveDeliveryPending());

    // a bit test looks without taking
    EXPECT_EQ(env.read(H::M_HORX, Btst_pp), 0x111111u);
    EXPECT_TRUE(port().isReceiveDeliveryPending());
    env.run(10);
    EXPECT_TRUE(env.take().empty());

    // A read asks for a look after the reading instruction; the next event
    // still waits for 200 instructions since the previous one.
    EXPECT_EQ(env.read(H::M_HORX, Movep_ppea), 0x111111u);  // at 1010
    env.run(10);
    EXPECT_EQ(env.take(), (std::vector<Request>{{1011, 0x60}}));  // 811 since the last event
    EXPECT_EQ(env.read(H::M_HORX, Movep_ppea), 0x222222u);        // host words are 24 bits
    env.run(500);
    EXPECT_EQ(env.take(), (std::vector<Request>{{1211, 0x60}}));
    EXPECT_EQ(env.read(H::M_HORX, Movep_ppea), 0x333333u);
    env.run(500);
    EXPECT_TRUE(env.take().empty());

    // nothing left: the empty read is logged and gives 0
    LogCapture::take();
    env.dsp->setPC(0x1234);
    EXPECT_EQ(env.read(H::M_HORX, Movep_ppea), 0u);
    EXPECT_EQ(LogCapture::take(), std::vector<std::string>{"readRX@124: Empty read, PC=001234, processingMode=0"});
    EXPECT_EQ(env.read(H::M_HSR) & H::HSR_HRDF, 0u);
}

TEST_F(Hdi08Test, TransmitSignalsOneEventPerWord) {
    env.write(H::M_HPCR, H::HPCR_HEN);
    env.run(100);
    // enabling HTIE while the transmitter is empty gives exactly one event
    env.write(H::M_HCR, H::HCR_HTIE);
    env.run(100);
    EXPECT_EQ(env.take(), (std::vector<Request>{{101, 0x62}}));

    env.write(H::M_HOTX, 0xabcdef);
    EXPECT_EQ(env.read(H::M_HSR) & H::HSR_HTDE, 0u);
    env.run(1);
    EXPECT_EQ(env.take(), (std::vector<Request>{{201, 0x62}}));
    EXPECT_EQ(env.read(H::M_HSR) & H::HSR_HTDE, H::HSR_HTDE);
    EXPECT_TRUE(port().hasTXData());
    EXPECT_EQ(port().readTX(), 0xabcdefu);

    // without HTIE the signal waits until it is enabled
    env.write(H::M_HCR, 0);
    env.write(H::M_HOTX, 1);
    env.run(100);
    EXPECT_TRUE(env.take().empty());
    env.write(H::M_HCR, H::HCR_HTIE);  // HTDE is clear: no extra signal
    env.run(100);
    EXPECT_EQ(env.take(), (std::vector<Request>{{302, 0x62}}));
    env.run(100);
    EXPECT_TRUE(env.take().empty());
}

// Nobody drains the transmit queue on this board: a program that writes more
// than it holds must not stop the DSP.
TEST_F(Hdi08Test, AFullTransmitQueueDropsInsteadOfBlocking) {
    env.write(H::M_HPCR, H::HPCR_HEN);
    LogCapture::take();
    for (uint32_t i = 0; i < H::QueueSize + 3; ++i) env.write(H::M_HOTX, i);
    EXPECT_EQ(port().getDroppedTxWords(), 3u);
    EXPECT_EQ(LogCapture::take(),
              std::vector<std::string>{
                  "writeTX@168: Transmit queue full (8192 words), dropped 002000, 1 words dropped so far"});
    // the host still finds the first 8192 words in order
    EXPECT_EQ(port().readTX(), 0u);
    EXPECT_EQ(port().readTX(), 1u);
}

TEST_F(Hdi08Test, RegistersCallbacksAndLog) {
    uint32_t flags = 0, portData = 0, written = 0, reads = 0;
    port().flagsCallback = [&] { ++flags; };
    port().portDataCallback = [&](uint32_t v) { portData = v; };
    port().transmitWrittenCallback = [&] { ++written; };
    port().receiveReadCallback = [&] { ++reads; };

    LogCapture::take();
    env.write(H::M_HPCR, H::HPCR_HEN);
    EXPECT_EQ(LogCapture::take(), std::vector<std::string>{"writePortControlRegister@393: Write HDI08 HPCR 000040"});
    env.write(H::M_HCR, H::HCR_HF2);
    env.write(H::M_HDR, 0x5a);
    env.write(H::M_HDDR, 0xff);
    env.write(H::M_HOTX, 7);
    hostWrite({9});
    env.read(H::M_HORX, Movep_ppea);
    EXPECT_EQ(flags, 1u);
    EXPECT_EQ(portData, 0x5au);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(reads, 1u);
    EXPECT_EQ(env.read(H::M_HDR), 0x5au);
    EXPECT_EQ(env.read(H::M_HDDR), 0xffu);

    // host flags reach HSR on the DSP's side
    port().setHostFlags(1, 0);
    EXPECT_EQ(env.read(H::M_HSR) & (H::HSR_HF0 | H::HSR_HF1), H::HSR_HF0);
    EXPECT_FALSE(port().hostFlagsWouldWait(1, 0));
    hostWrite({1});
    EXPECT_TRUE(port().hostFlagsWouldWait(0, 1));
    port().clearRX();
    port().setHostFlagsWhenDrained(0, 1);
    EXPECT_EQ(env.read(H::M_HSR) & (H::HSR_HF0 | H::HSR_HF1), H::HSR_HF1);

    // the set's reset clears the port's registers
    env.x.reset();
    EXPECT_EQ(env.read(H::M_HCR), 0u);
    EXPECT_EQ(env.read(H::M_HPCR), 0u);
    EXPECT_EQ(env.read(H::M_HDDR), 0u);
}

// A DMA channel bound to the receive request takes the word without HRIE.
TEST_F(Hdi08Test, ReceiveRequestFeedsADmaChannel) {
    env.write(H::M_HPCR, H::HPCR_HEN);
    hostWrite({0x424242});
    // channel 0: word per request from X:HORX (fixed) to X:$100 (incrementing)
    env.write(0xffffef, H::M_HORX);  // DSR0
    env.write(0xffffee, 0x100);      // DDR0
    env.write(0xffffed, 0);          // DCO0
    const uint32_t dcr = DmaChannel::DCR_DE | (1u << DmaChannel::DCR_DTM_SHIFT) | (16u << DmaChannel::DCR_DRS_SHIFT) |
                         (4u << 4) | (5u << 7);
    env.write(0xffffec, dcr);
    env.run(300);
    EXPECT_EQ(env.memory.get(MemArea_X, 0x100), 0x424242u);
    EXPECT_FALSE(port().hasRXData());
}

TEST_F(Hdi08Test, TerminateFillsTheReceiveQueue) {
    hostWrite({1, 2});
    port().terminate();
    EXPECT_TRUE(port().rxFull());
}

}  // namespace

}  // namespace dsp56k
