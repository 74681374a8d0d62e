// A panel with its host state for tests: LED levels, knob values, levels and the
// callbacks' log, drawn frame by frame through a recording backend.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "recording_backend.h"
#include "vpanel/panel_layout.h"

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

struct PanelHarness {
    std::array<float, 96> leds{};
    std::array<std::uint8_t, 96> present{};
    std::array<std::uint16_t, 32> knobs{};
    float volume = 0.7f, in1 = 1.0f, in2 = 1.0f;
    VPanel::PanelModel model;
    RecordingBackend backend;
    std::vector<SwitchEvent> switches;
    std::vector<KnobEvent> knobEvents;
    Point position{0, 0};
    Point size{VPanel::kDesignWidth, VPanel::kDesignHeight};

    PanelHarness() {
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

    float scale() const { return VPanel::panelScale(size); }
    Point screen(float x, float y) const { return {scale() * x + position.x, scale() * y + position.y}; }

    // One frame with the pointer at a design point (or away from the panel).
    void frame(VPanel::PointerInput input = {}) {
        backend.calls.clear();
        backend.pointer.beginFrame(input);
        VPanel::drawPanel(model, backend, position, size);
    }
    VPanel::PointerInput at(float x, float y, bool down = false, bool shift = false) const {
        VPanel::PointerInput in;
        in.position = screen(x, y);
        in.primaryDown = down;
        in.shift = shift;
        return in;
    }
    // Press and release at a design point, one frame each.
    void click(float x, float y, bool shift = false) {
        frame(at(x, y, true, shift));
        frame(at(x, y, false, shift));
    }
};

}  // namespace vpanel_test
