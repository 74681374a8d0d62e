/*
 * Holds a fixed table of knob descriptions beside the live values, and routes reads and writes by
 * the current mode. Construction builds the entries, indexes them by name and then loads the
 * defaults. Knobs 16..31 use their own position in mode 0 and one of the 16 shared step values in
 * modes 1..3; the other knobs ignore the mode. Values above 127 are limited on the way in, and
 * unknown knobs, steps or modes read as 64 and ignore writes.
 */
#include "core/board/knob_map.h"

#include <cstdio>

namespace mcu {

namespace {

// Plain pointers let the table be a compile-time constant; buildDefaults copies the text into the
// std::string fields of KnobEntry.
struct KnobRow {
    const char* name;
    const char* section;
    std::uint8_t defaultValue;
};

// A row's position is its knob number, so inserting or moving a row renumbers the knobs and shifts
// which of them fall in the mode range. Names must stay unique because findKnob looks them up, and
// a missing row would leave null pointers that a std::string cannot be assigned from.
constexpr KnobRow kKnobTable[KnobMapping::kKnobCount] = {
    {"OSC1 Control 1", "OSC1", 64},
    {"OSC1 Control 2", "OSC1", 64},
    {"OSC1 Mod Depth", "OSC1", 0},
    {"OSC2 Control 1", "OSC2", 64},
    {"OSC2 Control 2", "OSC2", 64},
    {"OSC2 Pitch", "OSC2", 64},
    {"OSC2 Fine Tune", "OSC2", 64},
    {"OSC1 Level", "MIXER", 127},
    {"OSC2 Level", "MIXER", 127},
    {"Noise Level", "MIXER", 0},
    {"Cutoff", "FILTER", 127},
    {"Resonance", "FILTER", 0},
    {"EG Intensity", "FILTER", 64},
    {"Keyboard Track", "FILTER", 64},
    {"Level", "AMP", 127},
    {"Pan", "AMP", 64},
    {"EG1 Attack", "EG1", 0},
    {"EG1 Decay", "EG1", 64},
    {"EG1 Sustain", "EG1", 64},
    {"EG1 Release", "EG1", 64},
    {"EG2 Attack", "EG2", 0},
    {"EG2 Decay", "EG2", 64},
    {"EG2 Sustain", "EG2", 64},
    {"EG2 Release", "EG2", 64},
    {"LFO1 Frequency", "LFO1", 64},
    {"LFO1 Tempo Sync", "LFO1", 64},
    {"LFO2 Frequency", "LFO2", 64},
    {"LFO2 Tempo Sync", "LFO2", 64},
    {"Effect Speed", "EFFECTS", 64},
    {"Effect Depth", "EFFECTS", 64},
    {"Patch 1 Amount", "VIRTUAL_PATCH", 0},
    {"Patch 2 Amount", "VIRTUAL_PATCH", 0},
    {"Patch 3 Amount", "VIRTUAL_PATCH", 0},
    {"Patch 4 Amount", "VIRTUAL_PATCH", 0},
    {"Master Volume", "GLOBAL", 127},
};

// Knobs 16..33 take a step parameter in the step-sequencer modes, repeating from knob 16.
constexpr std::uint8_t kFirstModeKnob = 16;
// This range decides which knobs get mode names. It is two wider than followsMode, so knobs 32 and
// 33 have such names but keep a single value.
constexpr std::uint8_t kLastModeKnob = 33;
constexpr const char* kStepParameters[4] = {"Level", "Pan", "Pitch", "Assign"};

// Only knobs 16..31 switch to the step array in the step-sequencer modes.
constexpr bool followsMode(std::uint8_t knob) { return knob >= 16 && knob <= 31; }
constexpr bool isStepMode(int mode) { return mode >= 1 && mode <= 3; }

// Saturates instead of masking: 200 becomes 127, where dropping the top bit would give 72.
std::uint8_t limit7(std::uint8_t value) { return (value & 0x80) ? 127 : value; }

const KnobEntry& invalidEntry() {
    // Static, so the reference handed out by getEntry stays valid. Its number 0 is also that of a
    // real knob.
    static const KnobEntry entry{0, "INVALID", "INVALID", 64, 0, 127, false, {}};
    return entry;
}

}  // namespace

// The entries must exist first, since both the name index and the reset read them.
KnobMapping::KnobMapping() {
    buildDefaults();
    for (const KnobEntry& e : m_entries) m_nameIndex[e.name] = e.number;
    resetToDefaults();
    std::printf("VQ4400 Knob Mapping initialized (35 physical knobs)\n");
}

void KnobMapping::buildDefaults() {
    for (std::uint8_t k = 0; k < kKnobCount; ++k) {
        KnobEntry& e = m_entries[k];
        e.number = k;
        e.name = kKnobTable[k].name;
        e.section = kKnobTable[k].section;
        e.defaultValue = kKnobTable[k].defaultValue;
        e.minimum = 0;
        e.maximum = 127;
        e.hasModeNames = k >= kFirstModeKnob && k <= kLastModeKnob;
        e.modeNames = {};
        if (e.hasModeNames) {
            // Knob 18 gives (18 - 16) % 4 = 2, "Pitch", so its name in mode 2 is "SEQ2 Pitch".
            // Mode 0 keeps the knob's ordinary name.
            const char* parameter = kStepParameters[(k - kFirstModeKnob) % 4];
            e.modeNames[0] = e.name;
            for (int mode = 1; mode <= 3; ++mode) e.modeNames[mode] = "SEQ" + std::to_string(mode) + " " + parameter;
        }
    }
}

// Also returns to mode 0 and puts the 16 steps at 64; the entries themselves are left alone.
void KnobMapping::resetToDefaults() {
    for (std::uint8_t k = 0; k < kKnobCount; ++k) m_positions[k] = m_entries[k].defaultValue;
    m_steps.fill(64);
    m_mode = 0;
    std::printf("VQ4400 Knob Mapping reset to defaults\n");
}

const KnobEntry& KnobMapping::getEntry(std::uint8_t knob) const {
    return knob < kKnobCount ? m_entries[knob] : invalidEntry();
}

std::string KnobMapping::getName(std::uint8_t knob) const { return getEntry(knob).name; }

// The match is exact, including case. kNoKnob is 0xFF, outside the valid range, so passing it on
// to getValue gives 64.
std::uint8_t KnobMapping::findKnob(const std::string& name) const {
    const auto it = m_nameIndex.find(name);
    return it == m_nameIndex.end() ? kNoKnob : it->second;
}

std::uint8_t KnobMapping::checkKnob(std::uint8_t knob) const { return knob < kKnobCount ? knob : kNoKnob; }

std::uint8_t KnobMapping::getValue(std::uint8_t knob) const {
    if (knob >= kKnobCount) return 64;
    return followsMode(knob) ? getValueForMode(knob, m_mode) : m_positions[knob];
}

void KnobMapping::setValue(std::uint8_t knob, std::uint8_t value) {
    if (knob >= kKnobCount) return;
    if (followsMode(knob))
        setValueForMode(knob, m_mode, value);
    else
        m_positions[knob] = limit7(value);
}

std::uint8_t KnobMapping::getValueForMode(std::uint8_t knob, int mode) const {
    if (!followsMode(knob)) return 64;
    if (mode == 0) return m_positions[knob];
    // Modes 1, 2 and 3 read the same array: knob 16 is step 0 and knob 31 is step 15, whichever of
    // them is active.
    if (isStepMode(mode)) return m_steps[knob - 16];
    return 64;
}

// setMode accepts any number; in a mode outside 0..3 a write to knobs 16..31 is dropped.
void KnobMapping::setValueForMode(std::uint8_t knob, int mode, std::uint8_t value) {
    if (!followsMode(knob)) return;
    value = limit7(value);
    if (mode == 0)
        m_positions[knob] = value;
    else if (isStepMode(mode))
        m_steps[knob - 16] = value;
}

std::uint8_t KnobMapping::getStep(std::uint8_t step, std::uint8_t sequence) const {
    // The sequence number is checked but does not select storage, because the three sequences
    // share the 16 steps.
    return (step < kStepCount && sequence < 3) ? m_steps[step] : 64;
}

void KnobMapping::setStep(std::uint8_t step, std::uint8_t sequence, std::uint8_t value) {
    if (step < kStepCount && sequence < 3) m_steps[step] = limit7(value);
}

// Uses getValue, so in modes 1..3 the lines for knobs 16..31 show step values rather than stored
// positions.
void KnobMapping::printStatus() const {
    std::printf("=== VQ4400 Knob Status ===\n");
    std::printf("Current Mode: %d\n", m_mode);
    for (std::uint8_t k = 0; k < kKnobCount; ++k)
        std::printf("Knob %u (%s): %u\n", k, m_entries[k].name.c_str(), getValue(k));
}

void KnobMapping::printStepStatus() const {
    std::printf("=== Step Sequencer Status ===\n");
    std::printf("Current Mode: %d\n", m_mode);
    for (unsigned i = 0; i < kStepCount; ++i) std::printf("Step %u: %u\n", i, m_steps[i]);
}

}  // namespace mcu
