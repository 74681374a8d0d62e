#include <gtest/gtest.h>

#include <cstdlib>

#include "peripheral_test_env.h"

namespace dsp56k {
namespace {
using test::LogCapture;
using test::TestDsp;

constexpr uint32_t X = DmaChannel::SpaceX;
constexpr uint32_t Y = DmaChannel::SpaceY;
constexpr uint32_t P = DmaChannel::SpaceP;

struct Dcr {
    uint32_t dss = X, dds = X, srcMode = 5, dstMode = 5, drs = 0, dtm = 3;
    bool d3d = false, die = false, de = true;
    uint32_t dam3d = 0;  // raw DAM bits 4-9 for three-dimensional forms

    uint32_t value() const {
        uint32_t v = dss | (dds << 2) | (drs << 11) | (dtm << 19);
        v |= d3d ? (dam3d << 4) | DmaChannel::DCR_D3D : (srcMode << 4) | (dstMode << 7);
        if (die) v |= DmaChannel::DCR_DIE;
        if (de) v |= DmaChannel::DCR_DE;
        return v;
    }
};

constexpr uint32_t dcrAddr(uint32_t ch) { return 0xffffec - 4 * ch; }

class DmaTest : public ::testing::Test {
protected:
    explicit DmaTest(uint32_t words = 0x10000) : env(words) {}

    void program(uint32_t ch, uint32_t dsr, uint32_t ddr, uint32_t dco, const Dcr& dcr) {
        env.x.write(dcrAddr(ch) + 3, dsr);
        env.x.write(dcrAddr(ch) + 2, ddr);
        env.x.write(dcrAddr(ch) + 1, dco);
        env.x.write(dcrAddr(ch), dcr.value());
    }
    uint32_t reg(uint32_t address) { return env.x.read(address, Nop); }
    uint32_t dsr(uint32_t ch) { return reg(dcrAddr(ch) + 3); }
    uint32_t ddr(uint32_t ch) { return reg(dcrAddr(ch) + 2); }
    uint32_t dco(uint32_t ch) { return reg(dcrAddr(ch) + 1); }
    uint32_t dcr(uint32_t ch) { return reg(dcrAddr(ch)); }
    uint32_t dstr() { return reg(Dma::M_DSTR); }
    Memory& mem() { return env.memory; }
    Dma& dma() { return env.x.dma; }

    void fill(EMemArea area, uint32_t start, uint32_t count, uint32_t base) {
        for (uint32_t i = 0; i < count; ++i) mem().set(area, start + i, base + i);
    }

    // Runs instruction by instruction until the interrupt arrives; returns
    // the instruction count at which it was queued (0: not within limit).
    uint64_t runUntilInterrupt(uint32_t vector, uint64_t limit, std::vector<uint32_t>* all = nullptr) {
        for (uint64_t i = 0; i < limit; ++i) {
            env.run(1);
            const auto got = env.takeInterrupts();
            if (all) all->insert(all->end(), got.begin(), got.end());
            if (std::find(got.begin(), got.end(), vector) != got.end()) return env.instructions();
        }
        return 0;
    }

    TestDsp env;
};

class DmaBigMemoryTest : public DmaTest {
protected:
    DmaBigMemoryTest() : DmaTest(0x40000) {}
};

TEST_F(DmaTest, BlockStartedByEnableCompletesLaterAndChains) {
    fill(MemArea_Y, 0x200, 10, 0x500);
    fill(MemArea_X, 0x300, 4, 0x900);
    env.instructions() = 1000;
    env.cycles() = 1000;

    // Channel 2 waits for channel 1's completion (request source 4 + 1).
    Dcr chained;
    chained.drs = Dma::RequestChannelDone0 + 1;
    chained.dtm = 0;
    chained.die = true;
    program(2, 0x300, 0x400, 3, chained);
    EXPECT_EQ(mem().get(MemArea_X, 0x400), 0u);

    Dcr first;
    first.dss = Y;
    first.die = true;
    program(1, 0x200, 0x100, 9, first);

    // The ten words move at the DCR write.
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(mem().get(MemArea_X, 0x100 + i), 0x500u + i) << i;
    EXPECT_EQ(dsr(1), 0x20au);
    EXPECT_EQ(ddr(1), 0x10au);
    EXPECT_TRUE(dstr() & Dma::DSTR_DACT);
    EXPECT_EQ((dstr() & Dma::DSTR_DCH_MASK) >> Dma::DSTR_DCH_SHIFT, 1u);
    EXPECT_TRUE(dcr(1) & DmaChannel::DCR_DE);

    // The completion comes 2 x DCO + 2 = 20 ticks later.
    EXPECT_EQ(runUntilInterrupt(Dma::int_dma0 + 2, 100), 1020u);
    EXPECT_FALSE(dcr(1) & DmaChannel::DCR_DE);

    // ... and raised channel 2's request: four words, done 2 ticks per word later.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(mem().get(MemArea_X, 0x400 + i), 0x900u + i) << i;
    EXPECT_EQ(dma().getChannel(2).getEndTime(), 1028u);
    EXPECT_EQ((dstr() & Dma::DSTR_DCH_MASK) >> Dma::DSTR_DCH_SHIFT, 2u);
    EXPECT_EQ(runUntilInterrupt(Dma::int_dma0 + 4, 100), 1028u);
    EXPECT_FALSE(dcr(2) & DmaChannel::DCR_DE);
    EXPECT_FALSE(dstr() & Dma::DSTR_DACT);
    EXPECT_EQ(dstr() & 0x3f, 0x3fu);
}

TEST_F(DmaTest, NothingRunsBeforeBothAddressesAreWritten) {
    fill(MemArea_X, 0x10, 4, 0x70);
    Dcr d;
    env.x.write(dcrAddr(0) + 1, 3);
    env.x.write(dcrAddr(0), d.value());
    env.x.write(dcrAddr(0) + 3, 0x10);
    EXPECT_FALSE(dma().getChannel(0).isArmed());
    EXPECT_EQ(mem().get(MemArea_X, 0x20), 0u);
    env.x.write(dcrAddr(0) + 2, 0x20);  // the second address starts it
    EXPECT_TRUE(dma().getChannel(0).isArmed());
    EXPECT_EQ(mem().get(MemArea_X, 0x23), 0x73u);
}

TEST_F(DmaTest, WordModeOnEsaiTransmitRequests) {
    fill(MemArea_X, 0x40, 3, 0x111);
    env.x.write(Esai::M_TCR, 0x3);  // TE0, TE1 so that one TX write does not clear TDE
    env.takeInterrupts();
    ASSERT_TRUE(env.x.esai.getStatus() & Esai::M_TDE);

    Dcr d;
    d.srcMode = 5;
    d.dstMode = 4;
    d.dtm = 1;
    d.drs = Dma::RequestEsaiTransmit;
    // The transmit request line is already asserted: arming moves the first word.
    program(0, 0x40, Esai::M_TX0, 2, d);
    EXPECT_EQ(env.x.esai.getTX(0), 0x111u);
    EXPECT_EQ(dco(0), 1u);
    EXPECT_TRUE(dma().trigger(Dma::RequestEsaiTransmit));
    EXPECT_EQ(env.x.esai.getTX(0), 0x112u);
    EXPECT_EQ(dco(0), 0u);
    EXPECT_TRUE(dma().trigger(Dma::RequestEsaiTransmit));
    EXPECT_EQ(env.x.esai.getTX(0), 0x113u);
    EXPECT_EQ(dco(0), 2u);  // restored at the end of the block
    EXPECT_TRUE(dma().getChannel(0).isInFlight());
    EXPECT_FALSE(dma().trigger(Dma::RequestEsaiReceive));
}

TEST_F(DmaTest, TwoDimensionalDestination) {
    fill(MemArea_X, 0x0, 12, 0x800);
    env.x.write(Dma::M_DOR0 - 1, 13);  // DOR1
    Dcr d;
    d.srcMode = 5;
    d.dstMode = 1;
    program(0, 0x0, 0x100, 0x002003, d);
    for (uint32_t line = 0; line < 3; ++line)
        for (uint32_t w = 0; w < 4; ++w)
            EXPECT_EQ(mem().get(MemArea_X, 0x100 + 16 * line + w), 0x800u + 4 * line + w) << line << " " << w;
    EXPECT_EQ(mem().get(MemArea_X, 0x104), 0u);
    EXPECT_EQ(dsr(0), 12u);
    EXPECT_EQ(ddr(0), 0x130u);
}

TEST_F(DmaTest, LineModeMovesOneLinePerRequest) {
    fill(MemArea_X, 0x0, 6, 0x600);
    Dcr d;
    d.srcMode = 5;
    d.dstMode = 0;
    d.dtm = 2;
    d.drs = Dma::RequestHost;
    env.x.write(Dma::M_DOR0, 0x10 - 2);   // DOR0
    program(0, 0x0, 0x200, 0x001002, d);  // two lines of three words
    EXPECT_TRUE(dma().trigger(Dma::RequestHost));
    EXPECT_EQ(mem().get(MemArea_X, 0x202), 0x602u);
    EXPECT_EQ(mem().get(MemArea_X, 0x210), 0u);
    EXPECT_FALSE(dma().getChannel(0).isInFlight());
    dma().trigger(Dma::RequestHost);
    EXPECT_EQ(mem().get(MemArea_X, 0x212), 0x605u);
    EXPECT_TRUE(dma().getChannel(0).isInFlight());
}

TEST_F(DmaTest, ThreeDimensionalSourceAddressing) {
    for (uint32_t a = 0x100; a < 0x400; ++a) mem().set(MemArea_X, a, a);
    env.x.write(Dma::M_DOR0, 0x10);       // line offset
    env.x.write(Dma::M_DOR0 - 1, 0x100);  // plane offset (DOR1)
    Dcr d;
    d.d3d = true;
    d.dam3d = 0x20;  // counters 12/6/6, DSR moves, bit 9 set
    d.dtm = 0;
    d.drs = Dma::RequestHost;
    program(0, 0x100, 0xffff95, (1u << 12) | (1u << 6) | 1u, d);
    dma().trigger(Dma::RequestHost);
    std::vector<uint32_t> got;
    for (const auto& [addr, value] : env.x.storageWrites)
        if (addr == 0xffff95) got.push_back(value);
    EXPECT_EQ(got, (std::vector<uint32_t>{0x100, 0x101, 0x111, 0x112, 0x212, 0x213, 0x223, 0x224}));
    EXPECT_EQ(dsr(0), 0x324u);
}

TEST_F(DmaTest, SameDcrDoesNotRestart) {
    fill(MemArea_X, 0x10, 2, 0x20);
    Dcr d;
    d.dtm = 5;
    d.drs = Dma::RequestHost;
    program(0, 0x10, 0x80, 1, d);
    env.x.write(dcrAddr(0), d.value());
    EXPECT_EQ(dma().getRequestList(Dma::RequestHost).size(), 1u);

    Dcr block;
    program(1, 0x10, 0x90, 1, block);
    EXPECT_EQ(mem().get(MemArea_X, 0x91), 0x21u);
    mem().set(MemArea_X, 0x10, 0x5555);
    env.x.write(dcrAddr(1), block.value());  // pending, same value: no second copy
    EXPECT_EQ(mem().get(MemArea_X, 0x90), 0x20u);
}

TEST_F(DmaTest, PendingCompletionEndsBeforeTheNextRequest) {
    fill(MemArea_X, 0x10, 4, 0x30);
    Dcr d;
    d.dtm = 5;  // block per request... as words per request, DE kept
    d.srcMode = 5;
    d.dstMode = 5;
    d.die = true;
    d.drs = Dma::RequestHost;
    program(3, 0x10, 0x80, 1, d);
    EXPECT_TRUE(dma().trigger(Dma::RequestHost));
    EXPECT_TRUE(dma().getChannel(3).isInFlight());
    EXPECT_TRUE(env.takeInterrupts().empty());
    EXPECT_TRUE(dma().trigger(Dma::RequestHost));
    // The first request's completion came first, then the new words moved.
    EXPECT_EQ(env.takeInterrupts(), std::vector<uint32_t>{Dma::int_dma0 + 6});
    EXPECT_EQ(mem().get(MemArea_X, 0x83), 0x33u);
    EXPECT_EQ(dsr(3), 0x14u);
    // Completions are serialised: 2 words each, the second ends after the first.
    EXPECT_EQ(dma().getChannel(3).getEndTime(), 4u + 4u);
}

TEST_F(DmaTest, ChannelChainedToItselfRunsIterativelyWithTime) {
    fill(MemArea_X, 0x0, 64, 0x100);
    Dcr d;
    d.dtm = 5;  // DE kept: every completion re-requests the same channel
    d.drs = Dma::RequestChannelDone0;
    program(0, 0x0, 0x800, 0, d);
    dma().trigger(Dma::RequestChannelDone0);
    env.run(40);
    // The first word at 0, then one word per two ticks: each completion
    // (at 2, 4, ... 40) raises the next request.
    EXPECT_EQ(dsr(0), 21u);
    EXPECT_EQ(mem().get(MemArea_X, 0x800 + 20), 0x100u + 20);
    EXPECT_EQ(mem().get(MemArea_X, 0x800 + 21), 0u);
}

TEST_F(DmaTest, BlockFormsKeepAddressesTo24Bits) {
    LogCapture quiet;  // reads past the end of the small memory are logged
    struct Case {
        uint32_t srcMode, dstMode, dsr, ddr, dco, dsrAfter, ddrAfter;
    };
    const Case cases[] = {
        {5, 5, 0xfffffc, 0x000100, 7, 0x000004, 0x000108},  // copy
        {5, 5, 0x000100, 0xfffffe, 3, 0x000104, 0x000002},
        {4, 5, 0x000010, 0xfffffe, 3, 0x000010, 0x000002},  // fill from a fixed source
        {5, 4, 0xfffffd, 0x000200, 5, 0x000003, 0x000200},  // drain to a fixed destination
    };
    for (const Case& c : cases) {
        TestDsp local;
        Dcr d;
        d.dss = P;
        d.dds = Y;
        d.srcMode = c.srcMode;
        d.dstMode = c.dstMode;
        const uint32_t base = dcrAddr(4);
        local.x.write(base + 3, c.dsr);
        local.x.write(base + 2, c.ddr);
        local.x.write(base + 1, c.dco);
        local.x.write(base, d.value());
        EXPECT_EQ(local.x.read(base + 3, Nop), c.dsrAfter) << std::hex << c.dsr;
        EXPECT_EQ(local.x.read(base + 2, Nop), c.ddrAfter) << std::hex << c.ddr;
    }
}

TEST_F(DmaTest, OverlappingCopyMatchesSingleMoves) {
    fill(MemArea_X, 0x10, 1, 0xabc);
    Dcr d;
    program(0, 0x10, 0x11, 6, d);  // ascending moves smear the first word
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(mem().get(MemArea_X, 0x10 + i), 0xabcu) << i;
}

TEST_F(DmaTest, ProgramMemoryAndPeripheralDestinations) {
    fill(MemArea_Y, 0x0, 3, 0x42);
    Dcr d;
    d.dss = Y;
    d.dds = P;
    program(0, 0x0, 0x30, 2, d);
    EXPECT_EQ(mem().get(MemArea_P, 0x32), 0x44u);

    // Fill a peripheral register from a fixed memory word, three times.
    Dcr f;
    f.dss = Y;
    f.srcMode = 4;
    f.dstMode = 4;
    program(1, 0x1, 0xffff96, 2, f);
    size_t n = 0;
    for (const auto& [addr, value] : env.x.storageWrites) n += addr == 0xffff96 && value == 0x43;
    EXPECT_EQ(n, 3u);
}

TEST_F(DmaTest, InvalidSpaceMovesNothing) {
    Dcr d;
    d.dss = 3;
    program(0, 0x0, 0x10, 3, d);
    EXPECT_EQ(dsr(0), 0u);
    EXPECT_EQ(ddr(0), 0x10u);
    EXPECT_EQ(dma().getChannel(0).getWords(), 0u);
}

TEST_F(DmaTest, RegisterPointersAndReset) {
    uint32_t* p = env.x.getRegisterPointer(dcrAddr(0), Nop);
    ASSERT_NE(p, nullptr);
    Dcr d;
    d.de = false;
    env.x.write(dcrAddr(0), d.value());
    EXPECT_EQ(*p, d.value());
    EXPECT_EQ(env.x.getRegisterPointer(Dma::M_DOR3, Nop), nullptr);
    EXPECT_EQ(*env.x.getRegisterPointer(Dma::M_DSTR, Nop), 0x3fu);
    env.x.write(Dma::M_DOR0, 0x123);
    dma().reset();
    EXPECT_EQ(*p, 0u);
    EXPECT_EQ(dma().getDOR(0), 0u);
    EXPECT_EQ(dstr(), 0x3fu);
}

TEST_F(DmaTest, DteModesThatAreNeverArmed) {
    for (uint32_t dtm : {4u, 6u, 7u}) {
        TestDsp local;
        Dcr d;
        d.dtm = dtm;
        d.drs = Dma::RequestHost;
        const uint32_t base = dcrAddr(0);
        local.x.write(base + 3, 0);
        local.x.write(base + 2, 0x10);
        local.x.write(base, d.value());
        EXPECT_FALSE(local.x.dma.getChannel(0).isArmed()) << dtm;
        EXPECT_FALSE(local.x.dma.trigger(Dma::RequestHost)) << dtm;
    }
}

// The transfer-time switch is read once per process; CTest runs every case
// in its own process, so these come last and skip when another case of the
// same process already read it.

TEST_F(DmaTest, WithoutTransferTimeCompletionIsImmediate) {
    setenv("VQ4K_DMATIME", "off", 1);
    const bool off = Dma::timingDisabled();
    unsetenv("VQ4K_DMATIME");
    if (!off) GTEST_SKIP() << "transfer-time switch already read in this process";

    fill(MemArea_X, 0x0, 4, 0x10);
    Dcr d;
    d.dtm = 0;
    d.die = true;
    d.drs = Dma::RequestHost;
    program(0, 0x0, 0x40, 3, d);
    dma().trigger(Dma::RequestHost);
    EXPECT_EQ(env.takeInterrupts(), std::vector<uint32_t>{Dma::int_dma0});
    EXPECT_FALSE(dcr(0) & DmaChannel::DCR_DE);
    EXPECT_FALSE(dstr() & Dma::DSTR_DACT);
}

TEST_F(DmaBigMemoryTest, ChannelChainedToItselfWithoutTimeIsBounded) {
    setenv("VQ4K_DMATIME", "off", 1);
    const bool off = Dma::timingDisabled();
    unsetenv("VQ4K_DMATIME");
    if (!off) GTEST_SKIP() << "transfer-time switch already read in this process";

    // Each completion re-requests the channel at once, in zero time. This
    // used to recurse until the stack overflowed.
    Dcr d;
    d.dtm = 5;
    d.drs = Dma::RequestChannelDone0;
    program(0, 0x0, 0x0, 0, d);
    d.dds = Y;
    env.x.write(dcrAddr(0), d.value());
    dma().trigger(Dma::RequestChannelDone0);
    const uint32_t afterFirst = dsr(0);
    EXPECT_GT(afterFirst, 1000u);
    EXPECT_LT(afterFirst, 0x20000u);
    EXPECT_EQ(dma().exec(), 0u);  // more chained requests wait
    EXPECT_GT(dsr(0), afterFirst);
}

}  // namespace

}  // namespace dsp56k
