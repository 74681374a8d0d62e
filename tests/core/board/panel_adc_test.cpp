/*
 * Checks how select lines and group form a channel number, and how a read passes that number to
 * the installed reader and trims its answer. The reader has to be set before a read can give a
 * real value. The last case joins the converter to the stored panel inputs, so a host's knob value
 * travels all the way to a group read.
 */
#include "core/board/panel_adc.h"

#include "core/board/panel_inputs.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mcu;

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using VQ4400::VR;

TEST(PanelAdc, GroupsReadAdselPlusTheGroupBase) {
    PanelAdc adc;
    std::vector<int> asked;
    adc.setReader([&](VR ch) {
        asked.push_back(static_cast<int>(ch));
        return static_cast<std::uint16_t>(static_cast<int>(ch) * 10);
    });
    // Only the low three bits are kept, so 0x0D gives 5. Each group adds 8 to it, giving channels
    // 5, 13, 21 and 29.
    adc.setAdsel(0x0D);  // ADSEL 5
    EXPECT_EQ(adc.adsel(), 5);
    EXPECT_EQ(adc.readGroup0(), 50);
    EXPECT_EQ(adc.readGroup1(), 130);
    EXPECT_EQ(adc.readGroup2(), 210);
    EXPECT_EQ(adc.readGroup3(), 290);
    EXPECT_EQ(asked, (std::vector<int>{5, 13, 21, 29}));
}

TEST(PanelAdc, ReaderValuesKeepTwelveBits) {
    PanelAdc adc;
    EXPECT_EQ(adc.readChannel(31), PanelAdc::kNoValue);
    adc.setReader([](VR) { return std::uint16_t{0x1FFF}; });
    EXPECT_EQ(adc.readChannel(31), 0xFFF);
}

TEST(PanelAdc, VerboseLinesNameTheChannel) {
    PanelAdc adc;
    adc.setReader([](VR) { return std::uint16_t{700}; });
    adc.setVerbose(true);
    CaptureStdout();
    adc.setAdsel(2);
    adc.settle();
    adc.readChannel(24);
    adc.readChannel(40);  // not a knob channel: no line
    EXPECT_EQ(GetCapturedStdout(),
              "[Panel ADC] ADSEL = 2 (channel 2)\n"
              "[Panel ADC] Settle time processed for ADSEL=2\n"
              "[Panel ADC] FILT_CUTOFF = 700 (0x2BC)\n");
}

TEST(PanelAdc, ChannelOf) {
    // Groups count from 1 here, so the channel is 8 x (group - 1) + input: group 4, input 7 gives
    // 31. Groups 0 and 5 are out of range and give 0.
    EXPECT_EQ(PanelAdc::channelOf(1, 0), 0);
    EXPECT_EQ(PanelAdc::channelOf(4, 7), 31);
    EXPECT_EQ(PanelAdc::channelOf(2, 3), 11);
    EXPECT_EQ(PanelAdc::channelOf(5, 0), 0);
    EXPECT_EQ(PanelAdc::channelOf(0, 3), 0);
}

TEST(PanelAdc, HostKnobValueReachesTheChannelRead) {
    // The host sets knob inputs by group and input; the reader maps channel
    // 8 x group + ADSEL onto them.
    PanelInputs inputs;
    PanelAdc adc;
    adc.setReader([&](VR ch) {
        const auto n = static_cast<unsigned>(ch);
        return inputs.knobInput(n / 8, n % 8);
    });
    // Group 2, input 6 is channel 22, which the reader splits back into 22 / 8 = 2 and 22 % 8 = 6.
    inputs.setKnobInput(2, 6, 777);
    adc.setAdsel(6);
    EXPECT_EQ(adc.readGroup2(), 777);
    EXPECT_EQ(adc.readGroup1(), 0);
}

}  // namespace
