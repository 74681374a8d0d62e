// A panel with its host state for tests, drawn frame by frame through a recording backend.
#pragma once

#include "panel_host_state.h"
#include "recording_backend.h"
#include "vpanel/panel_layout.h"

namespace vpanel_test {

struct PanelHarness : PanelHostState {
    RecordingBackend backend;
    Point position{0, 0};
    Point size{VPanel::kDesignWidth, VPanel::kDesignHeight};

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
