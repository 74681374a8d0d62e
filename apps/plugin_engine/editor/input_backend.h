// The editor's hit-testing backend: a panel pass through it draws nothing and answers each
// widget's hit test from the editor's mouse record, so that the panel's own widget logic
// turns the editor's mouse events into switch and knob changes. The first widget that a
// press lands on captures it (its id goes into the mouse record) and stays held, wherever the
// mouse goes, until the button is released.
#pragma once

#include "apps/plugin_engine/editor/panel_mouse_state.h"
#include "vpanel/backend.h"

namespace vq4keditor {

class InputBackend : public VPanel::Backend {
public:
    explicit InputBackend(PanelMouseState& mouse) : m_mouse(mouse) {}

    void fillRect(VPanel::Point, VPanel::Point, VPanel::Colour, float) override {}
    void strokeRect(VPanel::Point, VPanel::Point, VPanel::Colour, float, float) override {}
    void fillCircle(VPanel::Point, float, VPanel::Colour, int) override {}
    void strokeCircle(VPanel::Point, float, VPanel::Colour, int, float) override {}
    void line(VPanel::Point, VPanel::Point, VPanel::Colour, float) override {}
    VPanel::Point textSize(float, const char*) override { return {}; }
    void text(VPanel::Point, float, VPanel::Colour, const char*) override {}
    VPanel::InteractResult interact(const char* id, VPanel::Point min, VPanel::Point max) override;
    void tooltip(const char*) override {}
    void custom(VPanel::Point, VPanel::Point) override {}

private:
    PanelMouseState& m_mouse;
};

}  // namespace vq4keditor
