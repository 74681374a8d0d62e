// Scheduled panel input for diagnosis: switch presses and releases (VQ4K_PANELKEYS), knob
// values (VQ4K_PANELKNOBS) and the periodic LED duty dump (VQ4K_LEDDUMP). Parsed once per
// process and consumed in order by the peripheral tick.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class H8S2350Emulator;

namespace mcu {

struct PanelKeyEvent {
    uint64_t cycle = 0;
    uint32_t row = 0;
    uint32_t column = 0;
    bool press = false;
};

struct PanelKnobEvent {
    uint64_t cycle = 0;
    uint32_t group = 0;
    uint32_t input = 0;
    uint32_t value = 0;
};

std::vector<PanelKeyEvent> parsePanelKeys(const std::string& text);
std::vector<PanelKnobEvent> parsePanelKnobs(const std::string& text);

class PanelSchedules {
public:
    // From the values of the three switches (nullptr = unset).
    PanelSchedules(const char* keys, const char* knobs, const char* ledDump);

    void applySwitchEvents(H8S2350Emulator& m);
    bool anyConfigured() const { return m_keysSet || knobsOrLedDumpConfigured(); }
    bool knobsOrLedDumpConfigured() const { return m_knobsSet || m_ledDumpPeriod > 0; }
    void applyKnobEventsAndLedDump(H8S2350Emulator& m);

private:
    bool m_keysSet = false;
    bool m_keysParsed = false;
    std::string m_keysText;
    std::vector<PanelKeyEvent> m_keys;
    size_t m_nextKey = 0;

    bool m_knobsSet = false;
    bool m_knobsParsed = false;
    std::string m_knobsText;
    std::vector<PanelKnobEvent> m_knobs;
    size_t m_nextKnob = 0;

    uint64_t m_ledDumpPeriod = 0;  // cycles; 0 = off
    uint64_t m_nextLedDump = 0;
};

// The process-wide schedules, from the environment at the first use (every tick asks).
PanelSchedules makePanelSchedules();
inline PanelSchedules& panelSchedules() {
    static PanelSchedules s = makePanelSchedules();
    return s;
}

}  // namespace mcu
