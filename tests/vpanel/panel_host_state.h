// The host side of a panel for tests: LED levels, knob values, levels and a log of the
// model's callbacks, wired into a PanelModel.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "vpanel/panel_model.h"

namespace vpanel_test {

struct SwitchEvent {
    int row, column;
    bool pressed;
    bool operator==(const SwitchEvent&) const = default;
};

struct KnobEvent {
    int mux, channel;
    std::uint16_t value;
    bool operator==(const KnobEvent&) const = default;
};

struct PanelHostState {
    std::array<float, 96> leds{};
    std::array<std::uint8_t, 96> present{};
    std::array<std::uint16_t, 32> knobs{};
    float volume = 0.7f, in1 = 1.0f, in2 = 1.0f;
    VPanel::PanelModel model;
    std::vector<SwitchEvent> switches;
    std::vector<KnobEvent> knobEvents;

    PanelHostState() {
        knobs.fill(512);
        model.ledLevels = leds.data();
        model.ledPresent = present.data();
        model.knobValues = knobs.data();
        model.volume = &volume;
        model.audioIn1Level = &in1;
        model.audioIn2Level = &in2;
        model.onSwitch = [this](int r, int c, bool p) { switches.push_back({r, c, p}); };
        model.onKnob = [this](int m, int c, std::uint16_t v) { knobEvents.push_back({m, c, v}); };
    }
    PanelHostState(const PanelHostState&) = delete;
    PanelHostState& operator=(const PanelHostState&) = delete;
};

}  // namespace vpanel_test
