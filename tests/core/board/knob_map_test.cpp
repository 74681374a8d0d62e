/*
 * Exercises KnobMapping, which holds the names, defaults and positions of 35 knobs and lets a mode
 * number change what some of them control. In mode 0 every knob has its own position. In modes 1
 * to 3, knobs 16 to 31 read and write one shared array of sixteen steps instead, knob 16 being
 * step 0, while the others keep their own position. Values above 127 are stored as 127. Reading a
 * knob, step or sequence out of range gives 64.
 */
#include "core/board/knob_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

using namespace mcu;

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Swallows the two construction lines so that later captures see only the call under test.
// GoogleTest allows one stdout capture at a time, so this must not be called while one is open.
std::unique_ptr<KnobMapping> make() {
    CaptureStdout();
    auto m = std::make_unique<KnobMapping>();
    GetCapturedStdout();
    return m;
}

TEST(KnobMapping, ConstructionPrintsItsTwoLines) {
    CaptureStdout();
    KnobMapping m;
    EXPECT_EQ(GetCapturedStdout(),
              "VQ4400 Knob Mapping reset to defaults\n"
              "VQ4400 Knob Mapping initialized (35 physical knobs)\n");
}

TEST(KnobMapping, TableSamples) {
    struct Case {
        std::uint8_t knob;
        const char* name;
        const char* section;
        std::uint8_t def;
        const char* seq1;  // nullptr: no mode names
    };
    const Case cases[] = {
        {0, "OSC1 Control 1", "OSC1", 64, nullptr},
        {2, "OSC1 Mod Depth", "OSC1", 0, nullptr},
        {7, "OSC1 Level", "MIXER", 127, nullptr},
        {10, "Cutoff", "FILTER", 127, nullptr},
        {15, "Pan", "AMP", 64, nullptr},
        {16, "EG1 Attack", "EG1", 0, "SEQ1 Level"},
        {17, "EG1 Decay", "EG1", 64, "SEQ1 Pan"},
        {19, "EG1 Release", "EG1", 64, "SEQ1 Assign"},
        {25, "LFO1 Tempo Sync", "LFO1", 64, "SEQ1 Pan"},
        {26, "LFO2 Frequency", "LFO2", 64, "SEQ1 Pitch"},
        {31, "Patch 2 Amount", "VIRTUAL_PATCH", 0, "SEQ1 Assign"},
        {32, "Patch 3 Amount", "VIRTUAL_PATCH", 0, "SEQ1 Level"},
        {33, "Patch 4 Amount", "VIRTUAL_PATCH", 0, "SEQ1 Pan"},
        {34, "Master Volume", "GLOBAL", 127, nullptr},
    };
    auto m = make();
    for (const auto& c : cases) {
        const KnobEntry& e = m->getEntry(c.knob);
        EXPECT_EQ(e.number, c.knob);
        EXPECT_EQ(e.name, c.name);
        EXPECT_EQ(e.section, c.section);
        EXPECT_EQ(e.defaultValue, c.def);
        EXPECT_EQ(e.minimum, 0);
        EXPECT_EQ(e.maximum, 127);
        EXPECT_EQ(m->getValue(c.knob), c.def);
        EXPECT_EQ(e.hasModeNames, c.seq1 != nullptr);
        if (c.seq1) {
            EXPECT_EQ(e.modeNames[0], c.name);
            EXPECT_EQ(e.modeNames[1], c.seq1);
            // Drops the five characters of "SEQ1 ", so "SEQ1 Level" leaves "Level" and the other
            // two names must be "SEQ2 Level" and "SEQ3 Level".
            const std::string param = std::string(c.seq1).substr(5);
            EXPECT_EQ(e.modeNames[2], "SEQ2 " + param);
            EXPECT_EQ(e.modeNames[3], "SEQ3 " + param);
        } else {
            for (const auto& n : e.modeNames) EXPECT_TRUE(n.empty());
        }
    }
}

TEST(KnobMapping, NamesAreUniqueAndIndexed) {
    auto m = make();
    std::set<std::string> names;
    for (std::uint8_t k = 0; k < KnobMapping::kKnobCount; ++k) {
        names.insert(m->getName(k));
        EXPECT_EQ(m->findKnob(m->getName(k)), k);
        EXPECT_EQ(m->checkKnob(k), k);
    }
    EXPECT_EQ(names.size(), 35u);
    EXPECT_EQ(m->findKnob("Cutoff"), 10);
    // The lookup covers mode 0 names only: "SEQ1 Level" is a mode name of knobs 16 and 32 but
    // finds nothing.
    EXPECT_EQ(m->findKnob("SEQ1 Level"), 0xFF);
    EXPECT_EQ(m->checkKnob(35), 0xFF);
    EXPECT_EQ(m->getName(35), "INVALID");
    // The entry returned for a bad knob has number 0, just like the real knob 0, so the section
    // text is what tells them apart.
    const KnobEntry& bad = m->getEntry(200);
    EXPECT_EQ(bad.number, 0);
    EXPECT_EQ(bad.section, "INVALID");
    EXPECT_EQ(bad.defaultValue, 64);
    EXPECT_FALSE(bad.hasModeNames);
}

TEST(KnobMapping, StepModesRedirectKnobs16To31) {
    auto m = make();
    for (std::uint8_t s = 0; s < 16; ++s) EXPECT_EQ(m->getStep(s, 0), 64);
    m->setMode(2);
    // Knob 20 is step 20 - 16 = 4. Its own position is still 0 when mode 0 returns, and the 100
    // appears under all three sequence numbers because they share the array.
    m->setValue(20, 100);
    EXPECT_EQ(m->getValue(20), 100);
    m->setMode(0);
    EXPECT_EQ(m->getValue(20), 0);
    for (std::uint8_t seq = 0; seq < 3; ++seq) EXPECT_EQ(m->getStep(4, seq), 100);
    EXPECT_EQ(m->getStep(4, 3), 64);
    EXPECT_EQ(m->getStep(16, 0), 64);

    m->setMode(1);
    m->setValue(32, 9);  // knobs 32 and 33 keep their own position in every mode
    m->setValue(5, 200);
    m->setMode(0);
    EXPECT_EQ(m->getValue(32), 9);
    EXPECT_EQ(m->getValue(5), 127);

    // Mode 4 has no storage for knobs 16 to 31: the read gives 64 and the 5 is dropped, so knob 16
    // is still 0 afterwards. Knob 34 is outside that range and works as usual.
    m->setMode(4);
    EXPECT_EQ(m->getValue(16), 64);
    m->setValue(16, 5);
    m->setValue(34, 3);
    EXPECT_EQ(m->getValue(34), 3);
    m->setMode(0);
    EXPECT_EQ(m->getValue(16), 0);
    m->setValue(35, 1);  // ignored
    EXPECT_EQ(m->getValue(35), 64);
}

TEST(KnobMapping, ExplicitModeAccessAndSteps) {
    auto m = make();
    m->setValueForMode(18, 3, 0xFF);
    EXPECT_EQ(m->getValueForMode(18, 1), 127);  // one step array for modes 1-3
    EXPECT_EQ(m->getValueForMode(18, 0), 64);
    m->setValueForMode(18, 0, 12);
    EXPECT_EQ(m->getValue(18), 12);
    EXPECT_EQ(m->getValueForMode(18, 7), 64);
    m->setValueForMode(5, 0, 1);  // outside 16..31: nothing
    EXPECT_EQ(m->getValue(5), 64);
    EXPECT_EQ(m->getValueForMode(5, 0), 64);
    m->setStep(15, 2, 0x81);
    EXPECT_EQ(m->getStep(15, 1), 127);
    m->setStep(16, 0, 1);
    m->setStep(0, 3, 1);
    EXPECT_EQ(m->getStep(0, 0), 64);

    // Leaving mode 3 active lets the getMode check show that a reset also returns to mode 0,
    // besides restoring knob 18 from 12 and step 15 from 127.
    m->setMode(3);
    CaptureStdout();
    m->resetToDefaults();
    EXPECT_EQ(GetCapturedStdout(), "VQ4400 Knob Mapping reset to defaults\n");
    EXPECT_EQ(m->getMode(), 0);
    EXPECT_EQ(m->getValue(18), 64);
    EXPECT_EQ(m->getStep(15, 0), 64);
}

TEST(KnobMapping, StatusReports) {
    auto m = make();
    m->setMode(1);
    m->setStep(0, 0, 99);
    CaptureStdout();
    m->printStatus();
    std::string out = GetCapturedStdout();
    // rfind with position 0 can match only at the start, which makes this a prefix test. In mode 1
    // knob 16 is listed with step 0's value 99 but still under its mode 0 name.
    EXPECT_EQ(out.rfind("=== VQ4400 Knob Status ===\nCurrent Mode: 1\nKnob 0 (OSC1 Control 1): 64\n", 0), 0u);
    EXPECT_NE(out.find("Knob 16 (EG1 Attack): 99\n"), std::string::npos);
    EXPECT_NE(out.find("Knob 34 (Master Volume): 127\n"), std::string::npos);
    CaptureStdout();
    m->printStepStatus();
    out = GetCapturedStdout();
    EXPECT_EQ(out.rfind("=== Step Sequencer Status ===\nCurrent Mode: 1\nStep 0: 99\nStep 1: 64\n", 0), 0u);
    EXPECT_NE(out.find("Step 15: 64\n"), std::string::npos);
}

}  // namespace
