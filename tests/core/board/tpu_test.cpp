// TPU channels 1, 2 and 4 through their registers on the bus and the peripheral tick:
// prescalers, compare matches with counter clearing, overflow, underflow, the register
// masks, and TCFD staying read-only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/periph_machine.h"

using namespace mcu;

namespace {

using namespace periph_test;

// Bus addresses of one channel's registers, with cst as the channel's run bit in TSTR (0xFFFFC0):
// bit n for channel n, so 0x10 starts channel 4. The machine's own array is indexed differently:
// tpu[0] is channel 1 and tpu[1] is channel 2.
struct Regs {
    uint32_t tcr, tier, tsr, tcnt, tgra, tgrb;
    uint8_t cst;
};
constexpr Regs kCh1{0xFFFFE0, 0xFFFFE4, 0xFFFFE5, 0xFFFFE6, 0xFFFFE8, 0xFFFFEA, 0x02};
constexpr Regs kCh2{0xFFFFF0, 0xFFFFF4, 0xFFFFF5, 0xFFFFF6, 0xFFFFF8, 0xFFFFFA, 0x04};
constexpr Regs kCh4{0xFFFE90, 0xFFFE94, 0xFFFE95, 0xFFFE96, 0xFFFE98, 0xFFFE9A, 0x10};

class Tpu : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        m->restoreCcr(0x80);  // requests stay pending: the tests look at them
    }
    void writeWord(uint32_t a, uint16_t v) {
        captured([&] { m->writeWord(a, v); });
    }
    uint16_t tcnt(const Regs& r) { return m->readWord(r.tcnt); }
};

// A TGRA of 99 gives a period of 100 because the counter passes through 0 to 99 and the clear
// takes a count of its own. Hence the split into 98, 1 and 1 ticks: just before the match, on it,
// and back at 0.
TEST_F(Tpu, Channel1CompareMatchAClearsEvery100Cycles) {
    writeWord(kCh1.tgra, 99);
    write(kCh1.tcr, 0x20);   // CCLR 01, phi/1
    write(kCh1.tier, 0x01);  // TGIEA
    write(0xFFFFC0, kCh1.cst);
    m->tpuTick(98);
    EXPECT_EQ(tcnt(kCh1), 98);
    EXPECT_FALSE(m->irqPending(40));
    m->tpuTick(1);
    EXPECT_EQ(tcnt(kCh1), 99);  // the match: TCNT holds TGRA for one count
    EXPECT_EQ(m->readByte(kCh1.tsr) & 0x01, 0x01);
    EXPECT_TRUE(m->irqPending(40));
    m->irqClear(40);
    write(kCh1.tsr, 0xFE);  // clear TGFA
    m->tpuTick(1);
    EXPECT_EQ(tcnt(kCh1), 0);  // cleared by the next count
    for (int period = 0; period < 5; ++period) {
        m->tpuTick(98);
        EXPECT_FALSE(m->irqPending(40));
        m->tpuTick(1);
        EXPECT_TRUE(m->irqPending(40)) << "period " << period;
        // This drops the request but not TGFA, which stays set from the first period on. The later
        // periods therefore also check that a match raises the request again while its flag is
        // still set.
        m->irqClear(40);
        m->tpuTick(1);
    }
    // One long batch counts the same matches: 1,000 cycles are 10 periods.
    write(kCh1.tsr, 0xC0);
    const uint32_t before = m->tpuCycleCount;
    m->tpuTick(1000);
    EXPECT_EQ(m->tpuCycleCount - before, 1000u);
    EXPECT_EQ(tcnt(kCh1), 0);
    EXPECT_EQ(m->readByte(kCh1.tsr) & 0x01, 0x01);
}

// The match at 10 must leave the counter running, since CCLR selects TGRB: it goes on to 20 and
// returns to 0 one count later. Nothing clears TSR in between, so both flags are still set at the
// end.
TEST_F(Tpu, Channel1BothComparesWithClearOnB) {
    writeWord(kCh1.tgra, 10);
    writeWord(kCh1.tgrb, 20);
    write(kCh1.tcr, 0x40);  // CCLR 10
    write(kCh1.tier, 0x03);
    write(0xFFFFC0, kCh1.cst);
    m->tpuTick(10);
    EXPECT_TRUE(m->irqPending(40));
    EXPECT_FALSE(m->irqPending(41));
    m->tpuTick(10);
    EXPECT_TRUE(m->irqPending(41));
    EXPECT_EQ(tcnt(kCh1), 20);
    m->tpuTick(1);
    EXPECT_EQ(tcnt(kCh1), 0);
    EXPECT_EQ(m->readByte(kCh1.tsr) & 0x03, 0x03);
}

TEST_F(Tpu, OverflowWithoutClear) {
    writeWord(kCh2.tcnt, 0xFFF0);
    write(kCh2.tier, 0x50);  // TCIEV
    write(0xFFFFC0, kCh2.cst);
    // 0xFFF0 + 0x0F is 0xFFFF, the last value before the wrap, so no request may be there yet. TCR
    // keeps its reset value 0, which means phi/1 and no clearing.
    m->tpuTick(0x0F);
    EXPECT_FALSE(m->irqPending(46));
    m->tpuTick(1);
    EXPECT_TRUE(m->irqPending(46));
    EXPECT_EQ(tcnt(kCh2), 0);
    EXPECT_EQ(m->readByte(kCh2.tsr) & 0x10, 0x10);
}

// The clear acts on a match, not on being above TGRA: from 0xFFFE the counter needs two counts to
// wrap to 0, and five more to reach the compare value 5.
TEST_F(Tpu, CounterAboveTheClearValueRunsToOverflowFirst) {
    writeWord(kCh4.tcnt, 0xFFFE);
    writeWord(kCh4.tgra, 5);
    write(kCh4.tcr, 0x20);
    write(kCh4.tier, 0x51);
    write(0xFFFFC0, kCh4.cst);
    m->tpuTick(2);
    EXPECT_TRUE(m->irqPending(58));  // overflow
    EXPECT_EQ(tcnt(kCh4), 0);
    m->tpuTick(5);
    EXPECT_TRUE(m->irqPending(56));
    m->tpuTick(1 + 6 * 3);
    EXPECT_EQ(tcnt(kCh4), 0 + 0);  // three more periods of 6 counts, then cleared: back at 0
}

// A clear bit 7 in TSR makes the channel count down. The first count takes 0 to 0xFFFF and sets
// the underflow flag 0x20; three more reach 0xFFFC.
TEST_F(Tpu, DownCountingChannelUnderflowsFromZero) {
    // TCFD is read-only for the firmware; the state is set directly for this path.
    m->tpu[1].tsr = 0x40;
    write(kCh2.tier, 0x60);  // TCIEU
    write(0xFFFFC0, kCh2.cst);
    m->tpuTick(1);
    EXPECT_TRUE(m->irqPending(47));
    EXPECT_EQ(tcnt(kCh2), 0xFFFF);
    EXPECT_EQ(m->readByte(kCh2.tsr) & 0x20, 0x20);
    m->tpuTick(3);
    EXPECT_EQ(tcnt(kCh2), 0xFFFC);
}

// The counter and the prescaler phase start at 0, so counts is cycles divided by the prescaler,
// rounded down: 1000 / 64 gives 15. The same tpsc differs by channel: 6 divides by 256 on channel
// 1 and by 1024 on channel 4, and does not count on channel 2, where 0 is expected.
struct PrescaleCase {
    Regs regs;
    uint8_t tpsc;
    uint32_t cycles;
    uint16_t counts;
};

class TpuPrescale : public Tpu, public ::testing::WithParamInterface<PrescaleCase> {};

TEST_P(TpuPrescale, CountsPerPrescaler) {
    const PrescaleCase& c = GetParam();
    write(c.regs.tcr, c.tpsc);
    write(0xFFFFC0, c.regs.cst);
    m->tpuTick(c.cycles);
    EXPECT_EQ(tcnt(c.regs), c.counts);
}

INSTANTIATE_TEST_SUITE_P(Table, TpuPrescale,
                         ::testing::Values(PrescaleCase{kCh1, 0, 1000, 1000}, PrescaleCase{kCh1, 1, 1000, 250},
                                           PrescaleCase{kCh1, 2, 1000, 62}, PrescaleCase{kCh1, 3, 1000, 15},
                                           PrescaleCase{kCh1, 6, 1024, 4}, PrescaleCase{kCh1, 7, 5000, 0},
                                           PrescaleCase{kCh2, 4, 5000, 0}, PrescaleCase{kCh2, 6, 5000, 0},
                                           PrescaleCase{kCh2, 7, 5120, 5}, PrescaleCase{kCh4, 6, 5120, 5},
                                           PrescaleCase{kCh4, 5, 5120, 0}, PrescaleCase{kCh4, 7, 5120, 0}));

TEST_F(Tpu, PrescalerPhaseDecidesTheCountOfABatch) {
    write(kCh1.tcr, 0x02);  // /16
    write(0xFFFFC0, kCh1.cst);
    m->tpuTick(1000);
    EXPECT_EQ(tcnt(kCh1), 62);  // phase 0: 1000 / 16 = 62 rest 8
    // The remainder of 8 must carry over between calls: 8 + 1000 = 1008 holds 63 full steps of 16.
    // The two batches thus total 125, the same as one batch of 2000 cycles.
    m->tpuTick(1000);
    EXPECT_EQ(tcnt(kCh1), 62 + 63);  // phase 8: the batch crosses 63 boundaries
}

TEST_F(Tpu, StoppedChannelKeepsItsCounter) {
    write(0xFFFFC0, kCh1.cst);
    m->tpuTick(50);
    write(0xFFFFC0, 0x00);
    m->tpuTick(50);
    EXPECT_EQ(tcnt(kCh1), 50);
}

TEST_F(Tpu, RegisterMasksAndReadOnlyTcfd) {
    write(kCh1.tcr, 0xFF);
    EXPECT_EQ(m->readByte(kCh1.tcr), 0x7F);
    write(0xFFFFE1, 0x00);
    EXPECT_EQ(m->readByte(0xFFFFE1), 0xC0);
    write(kCh1.tier, 0x00);
    EXPECT_EQ(m->readByte(kCh1.tier), 0x40);
    // The flags are put in place through the field, because a 1 written over the bus to this
    // register does not raise one. A write keeps bits 7 and 6 and ANDs the rest: 0xF3 with 0xFE
    // leaves 0xF2.
    m->tpu[0].tsr = 0xF3;
    write(kCh1.tsr, 0x00);  // clears flag bits 5-0 only
    EXPECT_EQ(m->readByte(kCh1.tsr), 0xC0);
    m->tpu[0].tsr = 0xF3;
    write(kCh1.tsr, 0xFE);  // a written 1 leaves a flag alone
    EXPECT_EQ(m->readByte(kCh1.tsr), 0xF2);

    // Channels 2 and 4 store TCR, TIER and TSR as written, except TCFD.
    for (const Regs* r : {&kCh2, &kCh4}) {
        write(r->tcr, 0xFF);
        EXPECT_EQ(m->readByte(r->tcr), 0xFF);
        write(r->tsr, 0x00);
        EXPECT_EQ(m->readByte(r->tsr), 0x80) << "TCFD stays set";
        // Unlike on channel 1, a written 1 does set a flag here: 0x33 is stored and reads back as
        // 0xB3 with TCFD added.
        write(r->tsr, 0x33);
        EXPECT_EQ(m->readByte(r->tsr), 0xB3);
    }
}

// If the zero reached TCFD, the channel would count down, and ten ticks from 0 would end at 0xFFF6
// instead of 10.
TEST_F(Tpu, WritingTsrZeroDoesNotTurnTheCountDirection) {
    write(kCh2.tsr, 0x00);
    write(0xFFFFC0, kCh2.cst);
    m->tpuTick(10);
    EXPECT_EQ(tcnt(kCh2), 10);  // still counting up
}

TEST_F(Tpu, CounterBytesAndReservedAddresses) {
    write(kCh1.tcnt, 0x12);
    write(kCh1.tcnt + 1, 0x34);
    EXPECT_EQ(tcnt(kCh1), 0x1234);
    // The high byte sits at the lower address, and TGRA starts at 0xFFFF, so clearing the byte at
    // +1 leaves 0xFF00.
    write(kCh1.tgra + 1, 0x00);
    EXPECT_EQ(m->readWord(kCh1.tgra), 0xFF00);
    const std::string out = captured([&] {
        EXPECT_EQ(m->readByte(0xFFFE93), 0xFF);
        EXPECT_EQ(m->readByte(0xFFFFE3), 0xFF);
        EXPECT_EQ(m->readByte(0xFFFFF3), 0xFF);
        EXPECT_EQ(m->readByte(0xFFFFD0), 0xFF);  // channel 0 is not decoded
    });
    EXPECT_EQ(countOf(out, "[IO-UNMAPPED] first read of 0xFFFE93"), 1u);
}

TEST_F(Tpu, ResetPutsTheConstructionValuesBack) {
    write(kCh1.tcr, 0x23);
    // 0x16 is the run bits of channels 1, 2 and 4 together, so the three have counted before the
    // reset.
    write(0xFFFFC0, 0x16);
    m->tpuTick(77);
    captured([&] { m->reset(); });
    EXPECT_EQ(m->readByte(0xFFFFC0), 0x00);
    EXPECT_EQ(m->readByte(kCh1.tcr), 0x00);
    EXPECT_EQ(m->readByte(kCh2.tsr), 0xC0);
    EXPECT_EQ(m->readByte(kCh4.tier), 0x40);
    EXPECT_EQ(m->readWord(kCh4.tgrb), 0xFFFF);
    EXPECT_EQ(m->tpuCycleCount, 0u);
}

TEST_F(Tpu, TstrChangeOfChannels2And4IsReported) {
    const std::string out = captured([&] { m->writeByte(0xFFFFC0, 0x04); });
    EXPECT_NE(out.find("[TPG] TSTR write: 0x00 -> 0x04 (ch2 ON, ch4 off)"), std::string::npos);
}

}  // namespace

namespace {

// The child: one machine, two peripheral ticks; the mode line of the first read shows.
TEST(TpuModeChild, Tick) {
    // In an ordinary run this test skips itself; TpuMode.LineAtFirstRead sets the variable for the
    // processes it starts.
    if (!std::getenv("VQ4K_TPU2_CHILD")) GTEST_SKIP() << "started by TpuMode.LineAtFirstRead";
    auto m = periph_test::makeMachine();
    m->tickPeripheralsNow(10);
    // The second tick is there for the parent's count: the mode line must appear once, not once
    // per tick.
    m->tickPeripheralsNow(10);
}

TEST(TpuMode, LineAtFirstRead) {
    struct Case {
        const char* env;
        const char* line;
    };
    // The env text goes in front of the child's marker variable, and "-u" removes VQ4K_TPU2 from
    // its environment. The newline ending each line matters: it keeps the plain "off" line from
    // matching the longer one printed when the variable is unset. The value "yes" is expected to
    // act as "full".
    const Case cases[] = {
        {"-u VQ4K_TPU2", "[TPU2-MODE] off - no timer interrupt  (default, VQ4K_TPU2 unset)\n"},
        {"VQ4K_TPU2=off", "[TPU2-MODE] off - no timer interrupt\n"},
        {"VQ4K_TPU2=irq", "[TPU2-MODE] irq - TGI2A only, no writes into firmware state\n"},
        {"VQ4K_TPU2=full", "[TPU2-MODE] full - TGI2A + counter poke + saved-CCR write\n"},
        {"VQ4K_TPU2=yes", "[TPU2-MODE] full - TGI2A + counter poke + saved-CCR write\n"},
    };
    std::vector<vq4k_test::ChildRun> children;
    for (const Case& c : cases) children.push_back({std::string(c.env) + " VQ4K_TPU2_CHILD=1", "TpuModeChild.Tick"});
    // Each setting gets a process of its own, so its first read is seen apart from other tests'
    // ticks. The outputs come back in the order of the children, which lets outputs[i] be checked
    // against cases[i].
    const std::vector<std::string> outputs = vq4k_test::runChildren(children);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string& out = outputs[i];
        EXPECT_EQ(vq4k_test::countOf(out, "[TPU2-MODE]"), 1u) << c.env << "\n" << out;
        EXPECT_NE(out.find(c.line), std::string::npos) << c.env << "\n" << out;
    }
}

}  // namespace
