/*
 * Drives the serial host interface from both ends: exchangeWord plays the host, passing one word
 * in and getting one back, while register accesses through the peripheral set play the DSP
 * program. An exchange takes its reply from the transmit register and puts the host's word into a
 * receive FIFO of one or ten words. The tests then compare status bits, counters and queued
 * interrupt vectors. takeInterrupts empties the queue, so a comparison covers just the requests
 * since the previous one.
 */
#include <gtest/gtest.h>

#include "peripheral_test_env.h"

namespace dsp56k {
namespace {
using test::TestDsp;

constexpr uint32_t HEN = Shi::HCSR_HEN;
constexpr uint32_t HFIFO = Shi::HCSR_HFIFO;
constexpr uint32_t HTIE = Shi::HCSR_HTIE;
// The receive interrupt enable is a two-bit field at bit 12: 1 asks for a request per word
// received, 2 for one when the FIFO fills, and 3 acts like 1.
constexpr uint32_t HRIE_NOT_EMPTY = 1u << 12;
constexpr uint32_t HRIE_FULL = 2u << 12;

class ShiTest : public ::testing::Test {
protected:
    Shi& shi() { return env.x.shi; }
    void hcsr(uint32_t v) { env.x.write(Shi::M_HCSR, v); }
    uint32_t status() { return env.x.read(Shi::M_HCSR, Nop); }
    // Reading has side effects: it removes the oldest word and clears the overrun flag, so an
    // extra call changes what later checks see.
    uint32_t hrx() { return env.x.read(Shi::M_HRX, Nop); }
    void htx(uint32_t v) { env.x.write(Shi::M_HTX, v); }

    TestDsp env;
};

TEST_F(ShiTest, WordExchangeRoundTrip) {
    std::vector<uint32_t> sent;
    // The callback sees only words newly written to HTX; an underrun that repeats the old word
    // does not reach it.
    shi().hostCallback = [&](uint32_t w) { sent.push_back(w); };
    hcsr(HEN | HTIE | HRIE_NOT_EMPTY);
    // Enabling the transmit interrupt while the register is already empty queues no request;
    // requests come with the exchanges.
    EXPECT_TRUE(env.takeInterrupts().empty());

    // After reset HTDE is set (the transmit register is empty): the first exchange
    // before an HTX write is an underrun that sends HTX as it is (0).
    EXPECT_TRUE(status() & Shi::HCSR_HTDE);
    EXPECT_EQ(shi().exchangeWord(0x123456), 0u);
    // The order matters in this comparison: the transmit side queues its request before the
    // receive side.
    EXPECT_EQ(env.takeInterrupts(),
              (std::vector<uint32_t>{Shi::int_shi_transmitUnderrun, Shi::int_shi_receiveFifoNotEmpty}));
    EXPECT_TRUE(status() & Shi::HCSR_HTUE);
    EXPECT_TRUE(status() & Shi::HCSR_HTDE);
    EXPECT_TRUE(status() & Shi::HCSR_HRNE);

    // The DSP answers: reads the word and writes its reply.
    env.cycles() = 500;
    EXPECT_EQ(hrx(), 0x123456u);
    EXPECT_FALSE(status() & Shi::HCSR_HRNE);
    htx(0xabcdef);
    EXPECT_FALSE(status() & Shi::HCSR_HTDE);
    EXPECT_FALSE(status() & Shi::HCSR_HTUE);
    EXPECT_EQ(shi().getHtxWriteTime(), 500u);
    EXPECT_EQ(shi().getHrxReadTime(), 500u);

    EXPECT_EQ(shi().exchangeWord(0x000001), 0xabcdefu);
    EXPECT_EQ(env.takeInterrupts(),
              (std::vector<uint32_t>{Shi::int_shi_transmitData, Shi::int_shi_receiveFifoNotEmpty}));
    EXPECT_EQ(sent, (std::vector<uint32_t>{0xabcdef}));

    // No new HTX write: underrun, the host gets the same word again; the
    // unread word of the one-word FIFO makes the new one an overrun.
    EXPECT_EQ(shi().exchangeWord(0x000002), 0xabcdefu);
    EXPECT_TRUE(status() & Shi::HCSR_HTUE);
    EXPECT_TRUE(status() & Shi::HCSR_HROE);
    EXPECT_EQ(env.takeInterrupts(),
              (std::vector<uint32_t>{Shi::int_shi_transmitUnderrun, Shi::int_shi_receiveOverrun}));
    // An overrun drops the newcomer, so the older word 1 is still there and 2 is gone.
    EXPECT_EQ(hrx(), 0x000001u);
    EXPECT_EQ(sent.size(), 1u);
    htx(0x111111);
    EXPECT_FALSE(status() & Shi::HCSR_HTUE);
    // Three words came in but one was lost, which leaves two successful reads.
    EXPECT_EQ(shi().getReadCount(), 2u);
}

TEST_F(ShiTest, SingleWordFifoOverruns) {
    hcsr(HEN | HRIE_NOT_EMPTY);
    shi().exchangeWord(1);
    EXPECT_TRUE(status() & Shi::HCSR_HRFF);  // depth 1: one word fills it
    env.takeInterrupts();
    shi().exchangeWord(2);  // lost
    EXPECT_TRUE(status() & Shi::HCSR_HROE);
    EXPECT_EQ(env.takeInterrupts(), std::vector<uint32_t>{Shi::int_shi_receiveOverrun});
    EXPECT_EQ(hrx(), 1u);
    EXPECT_FALSE(status() & Shi::HCSR_HROE);  // cleared by the read
    // Reading an empty FIFO returns 0 and is counted apart from the normal reads.
    EXPECT_EQ(hrx(), 0u);
    EXPECT_EQ(shi().getEmptyReads(), 1u);
}

TEST_F(ShiTest, TenWordFifoLosesTheEleventh) {
    hcsr(HEN | HFIFO);
    EXPECT_EQ(shi().fifoDepth(), 10u);
    for (uint32_t i = 1; i <= 11; ++i) shi().exchangeWord(i);
    EXPECT_TRUE(status() & Shi::HCSR_HROE);
    EXPECT_TRUE(status() & Shi::HCSR_HRFF);
    EXPECT_EQ(shi().getMaxCount(), 10u);
    EXPECT_TRUE(env.takeInterrupts().empty());  // no interrupt enabled
    // Words come out oldest first, and the eleventh has left no trace but the overrun flag.
    for (uint32_t i = 1; i <= 10; ++i) EXPECT_EQ(hrx(), i);
    EXPECT_EQ(hrx(), 0u);
}

TEST_F(ShiTest, ReceiveInterruptModes) {
    struct Case {
        uint32_t hcsr;
        uint32_t words;
        std::vector<uint32_t> expected;
    };
    const uint32_t ne = Shi::int_shi_receiveFifoNotEmpty;
    const uint32_t full = Shi::int_shi_receiveFifoFull;
    // In full mode ten words raise a single request in the ten-word FIFO, at the last word; with a
    // depth of one the first word is enough.
    const Case cases[] = {
        {HEN | HFIFO | HRIE_FULL, 10, {full}},
        {HEN | HRIE_FULL, 1, {full}},
        {HEN | HFIFO | HRIE_NOT_EMPTY, 3, {ne, ne, ne}},
        {HEN | HFIFO | (3u << 12), 2, {ne, ne}},
        {HEN | HFIFO, 10, {}},
    };
    for (const Case& c : cases) {
        // A new DSP for each case keeps words and flags of the previous one out of the result.
        TestDsp local;
        local.x.write(Shi::M_HCSR, c.hcsr);
        for (uint32_t i = 0; i < c.words; ++i) local.x.shi.exchangeWord(i);
        std::vector<uint32_t> got;
        for (uint32_t v : local.takeInterrupts())
            if (v != Shi::int_shi_transmitData) got.push_back(v);
        EXPECT_EQ(got, c.expected) << std::hex << c.hcsr;
    }
}

TEST_F(ShiTest, EnablingTheReceiveInterruptWithWordsWaitingRaisesIt) {
    hcsr(HEN | HFIFO);
    // The word arrives while the receive interrupt is off. Without a request at the later enable,
    // it would stay unnoticed until another word came.
    shi().exchangeWord(7);
    env.takeInterrupts();
    hcsr(HEN | HFIFO | HRIE_NOT_EMPTY);
    EXPECT_EQ(env.takeInterrupts(), std::vector<uint32_t>{Shi::int_shi_receiveFifoNotEmpty});
}

TEST_F(ShiTest, StatusBitsCannotBeWritten) {
    // Only the low 14 bits (0x3fff) are stored; the status bits above them keep their state.
    hcsr(HEN | Shi::HCSR_HROE | Shi::HCSR_HRFF | 0x3fff);
    EXPECT_EQ(status() & ~0x3fffu, uint32_t(Shi::HCSR_HTDE));  // as reset left it
    EXPECT_EQ(status() & 0x3fffu, 0x3fffu);
}

TEST_F(ShiTest, DisablingFlushesAndEmptiesTransmit) {
    hcsr(HEN | HFIFO);
    htx(0x55);
    shi().exchangeWord(1);
    // No new HTX word was written, so this exchange underruns and sets HTUE, giving the disable
    // below a flag to clear.
    shi().exchangeWord(2);
    hcsr(0);
    EXPECT_EQ(shi().getCount(), 0u);
    EXPECT_EQ(shi().getHTX(), 0u);
    EXPECT_TRUE(status() & Shi::HCSR_HTDE);
    EXPECT_FALSE(status() & (Shi::HCSR_HTUE | Shi::HCSR_HRNE));
    EXPECT_EQ(hrx(), 0u);
    EXPECT_EQ(shi().getEmptyReads(), 1u);
    // Disabled: exchanges do nothing.
    EXPECT_EQ(shi().exchangeWord(9), 0u);
    EXPECT_EQ(shi().getCount(), 0u);
}

TEST_F(ShiTest, PlainRegistersAndHtxReadsZero) {
    env.x.write(Shi::M_HCKR, 0x12);
    env.x.write(Shi::M_HSAR, 0x340000);
    htx(0x777777);
    env.x.write(Shi::M_HRX, 0x1);  // read-only
    EXPECT_EQ(env.x.read(Shi::M_HCKR, Nop), 0x12u);
    EXPECT_EQ(env.x.read(Shi::M_HSAR, Nop), 0x340000u);
    EXPECT_EQ(env.x.read(Shi::M_HTX, Nop), 0u);
    // The write to HRX above put no word into the FIFO.
    EXPECT_EQ(shi().getCount(), 0u);
    // getWordLength returns the raw two-bit field at bit 2, here 2, and not a number of bits.
    hcsr(HEN | (2u << 2));
    EXPECT_EQ(shi().getWordLength(), 2u);
}

TEST_F(ShiTest, Names) {
    Disassembler d(env.dsp->getOpcodeMatcher());
    // Registered before setSymbols so that the unit's own name for vector 0x44 meets an existing
    // one.
    EXPECT_TRUE(d.addSymbol(SymbolArea_P, 0x44, "int_firstName"));
    env.x.shi.setSymbols(d);
    std::string name;
    EXPECT_TRUE(d.getSymbol(SymbolArea_X, 0xffff91, name));
    EXPECT_EQ(name, "M_HCSR");
    EXPECT_TRUE(d.getSymbol(SymbolArea_P, 0x4a, name));
    EXPECT_EQ(name, "int_shi_receiveOverrun");
    EXPECT_TRUE(d.getSymbol(SymbolArea_P, 0x4c, name));
    EXPECT_EQ(name, "int_shi_busError");
    EXPECT_TRUE(d.getSymbol(SymbolArea_P, 0x44, name));
    EXPECT_EQ(name, "int_firstName");  // the first name registered stays
}

}  // namespace

}  // namespace dsp56k
