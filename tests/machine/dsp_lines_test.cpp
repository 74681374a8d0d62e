// The link's lines to the DSP: SPI words assembled from the MCU's bytes with the reply
// latched at a word's first byte, the slave select that restarts a word, the host request,
// the reset pin, IRQB from the frame sync, IRQD from PB0, and every source's interrupt
// priority from IPR-C and IPR-P.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp56k/peripherals/hdi08.h"
#include "dsp56k/peripherals/shi.h"
#include "tests/support/dsp_link_fixture.h"

namespace {

using namespace vq4k_test;
using dsp56k::Shi;

// Enabled, 24-bit words (HM 2), FIFO on and host request mode 1: $01 + $08 + $20 + $80 = $A9.
constexpr uint32_t kSpi24 = Shi::HCSR_HEN | (2u << 2) | Shi::HCSR_HFIFO | (1u << 7);  // $0000A9, as the boot ROM

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches would be counted
    // too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A link released from reset with its SHI set up as a 24-bit SPI slave, so a test can send bytes
// at once. The boot ROM's program does not need to run for that.
class DspLines : public ::testing::Test {
protected:
    void SetUp() override {
        // The release comes before the register write, so the SHI is set up on a DSP that is
        // already out of reset.
        b.release();
        setHcsr(kSpi24);
    }
    void setHcsr(uint32_t v) { b.px().write(Shi::M_HCSR, v); }
    void setHtx(uint32_t v) { b.px().write(Shi::M_HTX, v); }
    // Reading takes the word out of the FIFO, so each call gives the next one, and 0 when none is
    // left.
    uint32_t hrx() { return b.px().read(Shi::M_HRX, dsp56k::Instruction{}); }
    // Sends one byte and returns the reply. Whatever the link prints meanwhile is added to the
    // output that the tests search.
    uint8_t byte(uint8_t mosi, bool ss = true) {
        uint8_t r = 0;
        b.output += b.captured([&] { r = b.link->spiTransfer(mosi, ss); });
        return r;
    }
    // Sends one 24-bit word, high byte first, and puts the reply bytes back in the same positions,
    // so the result compares directly with a transmit word.
    uint32_t word(uint32_t w) {
        const uint32_t r = byte(static_cast<uint8_t>(w >> 16)) << 16;
        return r | byte(static_cast<uint8_t>(w >> 8)) << 8 | byte(static_cast<uint8_t>(w));
    }

    BuiltLink b;
};

TEST_F(DspLines, ThreeBytesMakeAWordAndTheReplyIsTheTransmitWordOfTheFirstByte) {
    // The reply is fixed at the first byte: $A5 is followed by $FF and $00 from the old word,
    // although the register holds $123456 by then. That newer word goes out with the next
    // transfer.
    setHtx(0xA5FF00);
    EXPECT_EQ(byte(0x12), 0xA5);
    setHtx(0x123456);  // the DSP writes a new word in the middle: the reply stays
    EXPECT_EQ(byte(0x34), 0xFF);
    EXPECT_EQ(byte(0x56), 0x00);
    EXPECT_EQ(hrx(), 0x123456u);
    EXPECT_EQ(word(0x000000), 0x123456u) << "the next word answers with the new transmit word";
    EXPECT_EQ(b.link->counters().wordsReceived, 2u);
}

TEST_F(DspLines, TheWordSizeFollowsHm) {
    struct Case {
        uint32_t hm;
        std::vector<uint8_t> bytes;
        uint32_t received;
    };
    for (const Case& c : {Case{0, {0xAB}, 0xAB}, Case{1, {0x12, 0x34}, 0x1234}, Case{3, {1, 2, 3}, 0x010203}}) {
        // Replaces only the word size field. Sizes 0 and 1 give one and two bytes to a word; 3
        // gives three, the same as the usual 2.
        setHcsr((kSpi24 & ~Shi::HCSR_HM) | c.hm << 2);
        for (uint8_t x : c.bytes) byte(x);
        EXPECT_EQ(hrx(), c.received) << "HM " << c.hm;
    }
}

TEST_F(DspLines, ASlaveSelectEdgeDropsAPartialWord) {
    // Two bytes of an unfinished word. If they survived the release, the next word would come out
    // as $112244 instead of $445566.
    byte(0x11);
    byte(0x22);
    EXPECT_EQ(byte(0x33, false), 0xFF) << "released: the byte is not taken";
    EXPECT_NE(b.output.find("[DSP56362] SS released: 2 bytes in this frame, 0 words received in total"),
              std::string::npos)
        << b.output;
    word(0x445566);
    EXPECT_EQ(hrx(), 0x445566u);
    EXPECT_EQ(hrx(), 0u) << "nothing else arrived";
}

TEST_F(DspLines, BytesAreNotTakenUnlessTheShiIsAnEnabledSpiSlave) {
    // One case clears the enable bit and the other selects I2C. In both the reply is $FF and no
    // word arrives.
    for (uint32_t hcsr : {kSpi24 & ~Shi::HCSR_HEN, kSpi24 | Shi::HCSR_HI2C}) {
        setHcsr(hcsr);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(byte(0x12), 0xFF);
    }
    // Six bytes were refused in two different modes, but the message comes only once.
    EXPECT_EQ(count(b.output, "not an SPI slave, the byte is not taken"), 1u);
    EXPECT_EQ(b.link->counters().wordsReceived, 0u);
}

TEST_F(DspLines, AWordIntoAFullFifoIsCountedAsAnOverrun) {
    // Fills the FIFO to its last place. From there the host request is blocked, and a word sent
    // anyway is discarded without disturbing the ones already waiting.
    for (uint32_t i = 0; i < Shi::FifoSize; ++i) word(i);
    EXPECT_TRUE(b.link->hreqBlocked());
    EXPECT_FALSE(b.link->hreqReady());
    word(0xEEEEEE);
    EXPECT_EQ(b.link->counters().rxOverruns, 1u);
    EXPECT_NE(b.output.find("[DSP56362] SHI RX overrun #1: word EEEEEE discarded"), std::string::npos);
    for (uint32_t i = 0; i < Shi::FifoSize; ++i) EXPECT_EQ(hrx(), i);
}

TEST_F(DspLines, TheHostRequestIsTheShiEnabledWithRequestsWhileTheFifoHasRoom) {
    struct Case {
        uint32_t hcsr;
        bool requestMode;
    };
    // Only mode 1 of the request field, with the SHI enabled, counts as request mode. The FIFO is
    // empty in each case, so ready follows the mode alone and blocked stays false.
    for (const Case& c : {Case{kSpi24, true}, Case{kSpi24 & ~Shi::HCSR_HEN, false},
                          Case{(kSpi24 & ~Shi::HCSR_HRQE) | (2u << 7), false}, Case{kSpi24 & ~Shi::HCSR_HRQE, false}}) {
        setHcsr(c.hcsr);
        EXPECT_EQ(b.link->hostRequest().requestMode, c.requestMode) << std::hex << c.hcsr;
        EXPECT_EQ(b.link->hreqReady(), c.requestMode);
        EXPECT_FALSE(b.link->hreqBlocked());
    }
}

TEST(DspReset, OnlyEdgesCountAndEachReleaseRestartsTheBootRom) {
    BuiltLink b;
    // A new link starts with the reset held, so asserting it again is no edge and prints nothing.
    std::string out = b.captured([&] { b.link->setReset(false); });  // already held
    EXPECT_EQ(out, "");
    out = b.captured([&] { b.link->setReset(true); });
    EXPECT_NE(out.find("[DSP56362] RESET released (PORT_RESET high) at MCU t=0.000000: mode 5, PC=$FF0000 (#1)"),
              std::string::npos)
        << out;
    EXPECT_EQ(b.captured([&] { b.link->setReset(true); }), "") << "a release while running does nothing";
    // 100,000 cycles at 10 MHz are 10 ms of MCU time, enough to see the DSP run.
    b.link->submit(100000, 10000000);
    EXPECT_NE(b.dsp().cycles, 0u);
    out = b.captured([&] {
        for (int i = 0; i < 3; ++i) b.link->setReset(false);
    });
    EXPECT_EQ(count(out, "RESET asserted"), 1u);
    // Moves the PC and the operating mode away from their reset values, so the checks after the
    // release prove that they were set again.
    b.dsp().setPC(0x000100);
    b.dsp().getRegs().omr = 0;
    b.link->setReset(true);
    EXPECT_EQ(b.dsp().getPC(), 0xFF0000u);
    EXPECT_EQ(b.dsp().getRegs().omr & 0xF, 5u);
    EXPECT_EQ(b.link->counters().resetReleases, 2u);
}

TEST(DspIrqb, EdgeTriggeredIrqbFollowsTheFrameSyncLevelTriggeredIsReportedOnce) {
    BuiltLink b;
    b.release();
    // $18 fills the two level bits and leaves the trigger bit, $20, clear. $38 below is the same
    // level with edge triggering.
    b.dsp().setIPRC(0x000018);  // IBL 3, IBT 0: level-triggered
    std::string out = b.captured([&] {
        b.link->onEsaiFrameSync();
        b.link->onEsaiFrameSync();
    });
    EXPECT_EQ(count(out, "IRQB enabled LEVEL-triggered (IPRC=000018) - not modelled"), 1u);
    EXPECT_FALSE(b.dsp().hasPendingInterrupt(0x12));
    b.dsp().setIPRC(0x000038);  // edge-triggered
    b.link->onEsaiFrameSync();
    b.link->onEsaiFrameSync();  // merged into the one still queued
    EXPECT_TRUE(b.dsp().hasPendingInterrupt(0x12));
    EXPECT_EQ(b.dsp().pendingInterruptCount(), 1u);
    // An edge that merges into a queued request is still counted as an edge, so there are two
    // edges for one pending interrupt. Frame syncs are counted in both trigger modes, hence four.
    EXPECT_EQ(b.link->counters().irqbEdges, 2u);
    EXPECT_EQ(b.link->counters().frameSyncs, 4u);
    // While the DSP is held in reset a frame sync delivers nothing.
    b.output += b.captured([&] { b.link->setReset(false); });
    b.link->onEsaiFrameSync();
    EXPECT_EQ(b.link->counters().irqbEdges, 2u);
}

TEST(DspIrqb, TheFallbackStopsWhileFrameSyncsComeAndResumesTwoSamplePeriodsAfterTheyStop) {
    BuiltLink b;
    b.release();
    b.dsp().setIPRC(0x000038);
    b.dsp().interruptPriority = nullptr;  // keep the queue as it is; nothing takes IRQB here
    // 10,000,000 / 48,000 is 208 in whole numbers. One more, 209, makes each submit slightly
    // longer than a sample period, so a fallback edge can fall into every one.
    const uint32_t period = 10000000 / 48000 + 1;
    auto edgesAfter = [&](int periods, bool frameSyncs) {
        // Each frame sync makes one edge of its own. Taking the frame syncs off leaves only the
        // edges that the fallback added.
        const uint64_t before = b.link->counters().irqbEdges - b.link->counters().frameSyncs;
        for (int i = 0; i < periods; ++i) {
            if (frameSyncs) b.link->onEsaiFrameSync();
            b.link->submit(period, 10000000);
        }
        return b.link->counters().irqbEdges - b.link->counters().frameSyncs - before;
    };
    EXPECT_GE(edgesAfter(10, false), 9u) << "no frame sync yet: the 48 kHz fallback";
    EXPECT_EQ(edgesAfter(100, true), 0u) << "frame syncs: none from the fallback";
    // Two of the ten periods pass before the frame sync counts as stale; the limit of 7 leaves one
    // more for where the edges fall.
    EXPECT_GE(edgesAfter(10, false), 7u) << "stale for two sample periods: the fallback again";
}

TEST(DspIrqd, AFallingEdgeOfPb0AsAnOutputTriggersTheIrqdDma) {
    BuiltLink b;
    b.release();
    dsp56k::HDI08& h = b.px().getHdi08();
    auto pb0 = [&](uint32_t v) { b.link->onHostPortWrite(v); };
    // Bit 0 of HDDR is the direction of PB0: with 0 it is an input, and the high-to-low sequence
    // that follows must not count.
    h.writeHDDR(0);  // an input: nothing
    pb0(1);
    pb0(0);
    EXPECT_EQ(b.link->counters().irqdEdges, 0u);
    h.writeHDDR(1);
    // Writing low right after the switch to output is no falling edge, because the pin has not
    // been high as an output yet. Later, the second of two low writes adds nothing either.
    pb0(0);  // no rising edge since it became an output
    EXPECT_EQ(b.link->counters().irqdEdges, 0u);
    pb0(1);
    pb0(0);
    pb0(0);
    EXPECT_EQ(b.link->counters().irqdEdges, 1u);
}

TEST(DspPriorities, EverySourceTakesItsLevelFromItsFieldAndItsOrderFromTheTable) {
    using P = dsp56k::DSP::InterruptPriority;
    struct Case {
        uint32_t vector, iprc, iprp;
        P expected;
    };
    // A two-bit field of 1, 2 or 3 gives level 0, 1 or 2, and 0 gives -1, disabled. So IPRC $18
    // puts vector $12 at level 2. The order does not depend on the level: it stays 1 when the
    // field is 0. Vectors without a source give level -1 and order 255.
    const Case cases[] = {
        {0x00, 0, 0, {3, 0}},       {0x0E, 0, 0, {3, 7}},
        {0x10, 0x3, 0, {2, 0}},     {0x12, 0x18, 0, {2, 1}},
        {0x12, 0, 0, {-1, 1}},      {0x16, 0x200, 0, {0, 3}},
        {0x1C, 0x20000, 0, {1, 6}}, {0x22, 0xC00000, 0, {2, 9}},
        {0x30, 0, 3, {2, 12}},      {0x34, 0, 3, {2, 10}},
        {0x38, 0, 3, {2, 17}},      {0x3E, 0, 1, {0, 15}},
        {0x44, 0, 0x8, {1, 23}},    {0x4C, 0, 0xC, {2, 18}},
        {0x2E, 0, 0x40, {0, 29}},   {0x54, 0, 0x300, {2, 31}},
        {0x5E, 0, 0x100, {0, 34}},  {0x60, 0, 0x30, {2, 25}},
        {0x62, 0, 0x10, {0, 26}},   {0x65, 0, 0x20, {1, 24}},
        {0xFE, 0, 0x30, {2, 24}},   {0x24, 0xFFFFFF, 0xFFFFFF, {-1, 255}},
        {0x46, 0, 0xFF, {-1, 255}}, {0x100, 0, 0, {-1, 255}},
    };
    for (const Case& c : cases) {
        const P p = Dsp56362Wrapper::irqSourcePriority(c.vector, c.iprc, c.iprp);
        EXPECT_EQ(p.level, c.expected.level) << std::hex << c.vector;
        EXPECT_EQ(p.tieBreak, c.expected.tieBreak) << std::hex << c.vector;
    }
}

TEST(DspPriorities, TheDspAsksTheCacheAndAReservedVectorIsReportedOnce) {
    BuiltLink b;
    // The low two bits of IPRP decide vector $38: 3 gives level 2, and the 2 written below gives
    // level 1, which shows up only if the table is rebuilt.
    b.dsp().setIPRP(0x000003);
    EXPECT_EQ(b.link->interruptPriority(0x34).tieBreak, 10);
    EXPECT_EQ(b.link->interruptPriority(0x38).level, 2);
    b.dsp().setIPRP(0x000002);  // a change of the register rebuilds the table
    EXPECT_EQ(b.link->interruptPriority(0x38).level, 1);
    dsp56k::DSP::InterruptPriority p{};
    const std::string out = b.captured([&] {
        p = b.link->interruptPriority(0x24);
        b.link->interruptPriority(0x24);
    });
    EXPECT_EQ(p.level, -1);
    // The link answers 0 here where the static function gives 255 for the same vector; the next
    // test allows for this difference.
    EXPECT_EQ(p.tieBreak, 0);
    EXPECT_EQ(count(out, "[DSP56362] request on reserved vector $24"), 1u);
}

// Compares the cached table with a direct calculation after each pair of writes. The pairs include
// a change of a single bit, a change of one register only and a repeat without any change.
TEST(DspPriorities, TheTableFollowsEveryWriteOfIprcAndIprp) {
    BuiltLink b;
    const uint32_t pairs[][2] = {{0, 0},
                                 {0x000000, 0x00000b},
                                 {0xFFFFFF, 0x000000},
                                 {0x123456, 0x654321},
                                 {0x123456, 0x654320},
                                 {0x000038, 0x0003FF},
                                 {0x000038, 0x0003FF},
                                 {0xABCDEF, 0xFEDCBA}};
    b.output += b.captured([&] {
        for (const auto& pair : pairs) {
            b.dsp().setIPRC(pair[0]);
            b.dsp().setIPRP(pair[1]);
            // Goes past $FF on purpose, to cover vector numbers beyond the 256 in the table.
            for (uint32_t v = 0; v < 0x120; ++v) {
                dsp56k::DSP::InterruptPriority expected = Dsp56362Wrapper::irqSourcePriority(v, pair[0], pair[1]);
                // A reserved vector below $100, such as $24, is reported and comes back with order
                // 0. From $100 up the 255 stays as it is.
                if (v < 0x100 && expected.level < 0 && expected.tieBreak == 255) expected.tieBreak = 0;  // reported
                const dsp56k::DSP::InterruptPriority p = b.dsp().interruptPriority(v);
                EXPECT_EQ(p.level, expected.level) << std::hex << v << " " << pair[0] << " " << pair[1];
                EXPECT_EQ(p.tieBreak, expected.tieBreak) << std::hex << v << " " << pair[0] << " " << pair[1];
            }
        }
    });
}

}  // namespace
