#include <gtest/gtest.h>

#include "dsp56k/peripherals/peripherals_56362.h"
#include "set_test_env.h"

namespace dsp56k {
namespace {
using D = DaxTransmitter;
using test::Request;

constexpr uint32_t source(uint32_t s) { return s << D::XCTR_XCS_SHIFT; }

class DaxTest : public ::testing::Test {
protected:
    DaxTest() {
        dax().audioCallback = [this](uint32_t a, uint32_t b, uint32_t n) {
            frames.push_back({env.instructions(), a, b, n});
        };
    }

    // EXTAL and PLL factor of the sample clock: core clock = extal x mf
    void clockAt(uint32_t extal, uint32_t mf) {
        env.x.getSampleClock().setExtal(extal);
        env.write(Peripherals56362::M_PCTL, mf - 1);
    }

    void switchOn() {
        env.write(D::M_PRRD, 1);
        env.write(D::M_PCRD, 1);
    }

    DaxTransmitter& dax() { return env.x.getDax(); }

    struct Frame {
        uint64_t at;
        uint32_t a, b, nonAudio;
    };

    test::SetDsp<Peripherals56362> env;
    std::vector<Frame> frames;
};

TEST_F(DaxTest, FramePeriodFollowsTheClockSource) {
    struct Case {
        uint32_t extal;
        uint32_t mf;
        uint32_t xcs;
        uint32_t cyclesPerFrame;
    };
    const Case cases[] = {
        {1000000, 100, 0, 1024},  // 100 MHz / 1024: 97,656 frames per second
        {3072000, 33, 2, 12672},  // 101.376 MHz, EXTAL / 384: 8000 frames per second
        {3072000, 33, 1, 8448},   // EXTAL / 256: 12,000
        {3072000, 33, 3, 16896},  // EXTAL / 512: 6000
    };
    for (const Case& c : cases) {
        test::SetDsp<Peripherals56362> e;
        e.x.getSampleClock().setExtal(c.extal);
        e.write(Peripherals56362::M_PCTL, c.mf - 1);
        e.write(D::M_XCTR, source(c.xcs));
        e.execNow();  // the set hands the new core clock to the DAX
        EXPECT_EQ(e.x.getDax().getCyclesPerFrame(), c.cyclesPerFrame) << c.xcs;
    }
    // no core clock yet: the transmitter does not run
    EXPECT_EQ(dax().getCyclesPerFrame(), 0u);
    switchOn();
    EXPECT_EQ(dax().exec(), D::NoEvent);
}

// Frames every 12,672 instructions from the moment the pins are switched
// over; each raises the audio-data-empty interrupt.
TEST_F(DaxTest, FramesAndInterruptsAtThePeriod) {
    clockAt(3072000, 33);
    env.write(D::M_XCTR, source(2) | D::XCTR_XDIE);
    env.run(1000);
    switchOn();
    EXPECT_TRUE(dax().isRunning());
    for (int i = 0; i < 3; ++i) {
        env.write(D::M_XADRA, 0x100 + i);
        env.write(D::M_XADRB, 0x200 + i);
        env.run(12672);
    }
    EXPECT_EQ(env.take(),
              (std::vector<Request>{{1000 + 12672, 0x2e}, {1000 + 2 * 12672, 0x2e}, {1000 + 3 * 12672, 0x2e}}));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1].at, 1000u + 2 * 12672);
    EXPECT_EQ(frames[1].a, 0x101u);
    EXPECT_EQ(frames[1].b, 0x201u);
    EXPECT_EQ(env.read(D::M_XSTR), D::XSTR_XADE);
}

TEST_F(DaxTest, PairsUnderrunAndBlocks) {
    // two writes to the same address form one pair and clear the status
    clockAt(1000000, 100);
    env.write(D::M_XCTR, source(0) | D::XCTR_XDIE | D::XCTR_XUIE);
    switchOn();
    env.write(D::M_XNADR, 0x5);
    env.write(D::M_XADRA, 0x11);
    EXPECT_FALSE(dax().isPairReady());
    env.write(D::M_XADRA, 0x22);
    EXPECT_TRUE(dax().isPairReady());
    EXPECT_EQ(dax().getAudioA(), 0x11u);
    EXPECT_EQ(dax().getAudioB(), 0x22u);
    env.run(1024);
    EXPECT_EQ(env.takeVectors(), std::vector<uint32_t>{0x2e});

    // no new pair: the old one again, underrun raised alone
    env.run(1024);
    EXPECT_EQ(env.takeVectors(), std::vector<uint32_t>{0x28});
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].a, 0x11u);
    EXPECT_EQ(frames[1].nonAudio, 0x5u);
    EXPECT_EQ(env.read(D::M_XSTR), D::XSTR_XADE | D::XSTR_XAUR);
    env.write(D::M_XADRB, 1);
    env.write(D::M_XADRB, 2);
    EXPECT_EQ(env.read(D::M_XSTR), 0u);

    // the 192nd frame after a block start marks the block
    env.write(D::M_XCTR, source(0) | D::XCTR_XBIE | D::XCTR_XSB);
    env.take();
    env.run(1024 * 191);
    EXPECT_TRUE(env.take().empty());
    EXPECT_EQ(env.read(D::M_XSTR) & D::XSTR_XBLK, 0u);
    env.run(1024);
    EXPECT_EQ(env.takeVectors(), std::vector<uint32_t>{0x2a});
    EXPECT_NE(env.read(D::M_XSTR) & D::XSTR_XBLK, 0u);
    EXPECT_EQ(dax().getFrameCounter(), 0u);
}

TEST_F(DaxTest, PortDAndSwitchingOff) {
    env.write(D::M_PCRD, 1);
    env.write(D::M_PRRD, 2);
    EXPECT_FALSE(dax().isRunning());  // no common bit
    env.write(D::M_PRRD, 3);
    EXPECT_TRUE(dax().isRunning());
    env.write(D::M_XCTR, 0xff);
    env.write(D::M_XADRA, 1);
    EXPECT_EQ(env.read(D::M_XCTR), 0x3fu);
    env.write(D::M_PCRD, 0);
    EXPECT_FALSE(dax().isRunning());
    EXPECT_EQ(env.read(D::M_XCTR), 0u);
    EXPECT_EQ(dax().getAudioA(), 0u);
    EXPECT_EQ(env.read(D::M_PRRD), 3u);

    // the set's reset clears port D and keeps the non-audio word
    env.write(D::M_XNADR, 0x77);
    env.write(D::M_PDRD, 0xff);
    EXPECT_EQ(env.read(D::M_PDRD), 3u);
    env.x.reset();
    EXPECT_EQ(env.read(D::M_PDRD), 0u);
    EXPECT_EQ(env.read(D::M_PRRD), 0u);
    EXPECT_EQ(dax().getXNADR(), 0x77u);
}

TEST_F(DaxTest, MissedFramesAreDropped) {
    clockAt(1000000, 100);
    env.write(D::M_XCTR, source(0) | D::XCTR_XDIE);
    switchOn();
    env.instructions() += 5000;  // almost five periods without a look
    env.execNow();
    EXPECT_EQ(env.take().size(), 1u);
    EXPECT_EQ(dax().getLastFrame(), env.instructions());
}

}  // namespace

}  // namespace dsp56k
