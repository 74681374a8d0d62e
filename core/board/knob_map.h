// The table of the instrument's 35 physical knobs (number, name, panel section, default,
// range and step-sequencer names) with their current 7-bit positions, the 16 step values
// shared by the step-sequencer modes and the current knob mode.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace mcu {

struct KnobEntry {
    std::uint8_t number = 0;
    std::string name;
    std::string section;
    std::uint8_t defaultValue = 64;
    std::uint8_t minimum = 0;
    std::uint8_t maximum = 127;
    bool hasModeNames = false;
    std::array<std::string, 4> modeNames;
};

class KnobMapping {
public:
    static constexpr std::uint8_t kKnobCount = 35;
    static constexpr std::uint8_t kStepCount = 16;
    static constexpr std::uint8_t kNoKnob = 0xFF;

    KnobMapping();

    void buildDefaults();
    void resetToDefaults();

    const KnobEntry& getEntry(std::uint8_t knob) const;
    std::string getName(std::uint8_t knob) const;
    std::uint8_t findKnob(const std::string& name) const;
    std::uint8_t checkKnob(std::uint8_t knob) const;

    std::uint8_t getValue(std::uint8_t knob) const;
    void setValue(std::uint8_t knob, std::uint8_t value);
    std::uint8_t getValueForMode(std::uint8_t knob, int mode) const;
    void setValueForMode(std::uint8_t knob, int mode, std::uint8_t value);
    std::uint8_t getStep(std::uint8_t step, std::uint8_t sequence) const;
    void setStep(std::uint8_t step, std::uint8_t sequence, std::uint8_t value);

    void printStatus() const;
    void printStepStatus() const;

    int getMode() const { return m_mode; }
    void setMode(int mode) { m_mode = mode; }

private:
    std::array<KnobEntry, kKnobCount> m_entries;
    std::map<std::string, std::uint8_t> m_nameIndex;
    int m_mode = 0;
    std::array<std::uint8_t, kKnobCount> m_positions{};
    std::array<std::uint8_t, kStepCount> m_steps{};
};

}  // namespace mcu
