// The records a host fills before constructing the runner, and the panel enumerations
// they use.
#include <gtest/gtest.h>

#include <string>

#include "core/shared/panel_enums.h"
#include "machine/vq4k_runner.h"

namespace {

using VQ4400::Vq4kRunner;

TEST(RunnerConfig, Defaults) {
    // Hosts set only the fields they care about, so a changed default silently changes every host
    // that relies on it. This test makes such a change visible.
    const Vq4kRunner::Config c;
    EXPECT_EQ(c.romPath, "p662v107.sys");
    EXPECT_EQ(c.initialVbr, 0u);
    // A cap on instructions per tick. It is twice the 10,000 MCU cycles of a tick, so normally the
    // cycles end a tick and not the cap.
    EXPECT_EQ(c.stepsPerTick, 20000);
    EXPECT_EQ(c.deterministic.seed, 0u);
    EXPECT_FALSE(c.deterministic.seedFixed);
    EXPECT_TRUE(c.deterministic.deterministicClock);
    EXPECT_EQ(c.deterministic.deterministicStepMs, 1u);
    EXPECT_EQ(c.sampleRate, 48000u);
    EXPECT_FALSE(c.mmcss);
    EXPECT_FALSE(c.audioSettings.audio);
    // The audio settings hold a sample rate of their own, separate from the runner's above. The
    // two defaults have to agree.
    EXPECT_EQ(c.audioSettings.audioSampleRate, 48000u);
    EXPECT_EQ(c.audioSettings.bufferFrames, 256u);
    EXPECT_EQ(c.audioSettings.audioMode, "host");
    EXPECT_EQ(c.crashDumpDir, "dumps");
    EXPECT_TRUE(c.cleanBoot);
    EXPECT_FALSE(c.traceCpuAlways);
    EXPECT_FALSE(c.quietBoot);
    EXPECT_FALSE(c.dspThread);
    EXPECT_TRUE(c.restoreFlashState);
    EXPECT_TRUE(c.flashImagePath.empty());
    EXPECT_TRUE(c.saveFlashState);
    EXPECT_EQ(c.projectFlashMask, 0u);
    EXPECT_TRUE(c.projectFlash.empty());
}

// A copy is independent of the host's record (the runner keeps its own copy).
TEST(RunnerConfig, CopiesAreIndependent) {
    Vq4kRunner::Config host;
    host.projectFlash.assign(16, 0xAA);
    // Copied while the first byte is still 0xAA; the edits to host that follow must not show in
    // it. The vector matters most, as its bytes live outside the record.
    const Vq4kRunner::Config kept = host;
    host.romPath = "flash.bin";
    host.projectFlash[0] = 0;
    host.deterministic.seed = 5;
    host.audioSettings.audioMode = "pll";
    EXPECT_EQ(kept.romPath, "p662v107.sys");
    EXPECT_EQ(kept.projectFlash[0], 0xAA);
    EXPECT_EQ(kept.deterministic.seed, 0u);
    EXPECT_EQ(kept.audioSettings.audioMode, "host");
}

TEST(RunnerCallbacks, SlotsStartEmptyAndCopySlotBySlot) {
    Vq4kRunner::Callbacks cb;
    // Every slot tests as false while empty, which lets a caller check a slot before calling it.
    EXPECT_FALSE(cb.knobValue || cb.switchState || cb.midiReceived || cb.lcdCharacter || cb.lcdChanged ||
                 cb.ledChanged || cb.midiSent || cb.audioBlock || cb.logLine);
    int changed = 0;
    cb.knobValue = [](VQ4400::VR knob) { return static_cast<uint16_t>(static_cast<int>(knob) * 10); };
    cb.lcdChanged = [&] { ++changed; };
    // The copied lambda still refers to the same counter, so calling it through the copy raises
    // changed to 1.
    const Vq4kRunner::Callbacks copy = cb;
    ASSERT_TRUE(copy.knobValue);
    // AMP_PAN is knob 31, and the lambda returns ten times the number: 310.
    EXPECT_EQ(copy.knobValue(VQ4400::VR::AMP_PAN), 310);
    copy.lcdChanged();
    EXPECT_EQ(changed, 1);
    EXPECT_FALSE(copy.switchState);
    EXPECT_FALSE(copy.logLine);
}

TEST(RunnerMidiEvent, DefaultsAndLayout) {
    const Vq4kRunner::MidiEvent e;
    EXPECT_EQ(e.frame, 0u);
    EXPECT_EQ(e.length, 0);
    // The OR of the three bytes is 0 only if each of them is 0.
    EXPECT_EQ(e.data[0] | e.data[1] | e.data[2], 0);
    // Hosts fill this record by position as frame, length and data, so reordering the fields would
    // break them. Here it is a three-byte note-on for note 60 at frame 128.
    const Vq4kRunner::MidiEvent note{128, 3, {0x90, 60, 100}};
    EXPECT_EQ(note.data[1], 60);
}

// Spot checks of the numbering against the panel's tables: knobs are 8 x group + select,
// switches T-line row x 6 + D-line column.
TEST(PanelEnums, NumberingAndNames) {
    using namespace VQ4400;
    struct Knob {
        VR vr;
        int value;
        const char* name;
    };
    // The first knob of each group, 0, 8, 16 and 24, and the very last: 3 x 8 + 7 = 31.
    const Knob knobs[] = {{VR::EG1_ATTACK, 0, "EG1_ATTACK"},
                          {VR::LFO1_FREQ, 8, "LFO1_FREQ"},
                          {VR::OSC1_CTRL1, 16, "OSC1_CTRL1"},
                          {VR::FILT_CUTOFF, 24, "FILT_CUTOFF"},
                          {VR::AMP_PAN, 31, "AMP_PAN"}};
    for (const Knob& k : knobs) {
        EXPECT_EQ(static_cast<int>(k.vr), k.value);
        EXPECT_STREQ(vrName(k.vr), k.name);
    }
    EXPECT_STREQ(vrName(static_cast<VR>(32)), "VR_UNKNOWN");
    // Row 2, column 3: 2 x 6 + 3 = 15.
    EXPECT_EQ(static_cast<int>(VQ4400Button::MINUS_NO), 15);
    EXPECT_STREQ(buttonName(VQ4400Button::BUTTON_47), "BUTTON_47");
    // Names end at 47 although the cache has 64 slots, so a number from 48 to 63 can be held
    // without having a name.
    EXPECT_STREQ(buttonName(static_cast<VQ4400Button>(48)), "BUTTON_UNKNOWN");
    EXPECT_EQ(static_cast<int>(VQ4400LED::EG1_GATE), 38);
    EXPECT_STREQ(ledName(VQ4400LED::EFF_REVERB), "EFF_REVERB");
    // 97 is below kLedCount and still has no name, so a loop over all LEDs must expect
    // LED_UNKNOWN.
    EXPECT_STREQ(ledName(static_cast<VQ4400LED>(97)), "LED_UNKNOWN");
    EXPECT_EQ(kLedCount, 98u);
    EXPECT_EQ(kButtonCacheCount, 64u);
    // The middle of the twelve-bit range 0 to 4095, so a knob without a value reads as centred.
    EXPECT_EQ(kKnobNoValue, 2048u);
    EXPECT_EQ(static_cast<int>(PanelMode::None), 0);
}

}  // namespace
