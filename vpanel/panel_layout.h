// The whole front panel: a fixed design of 1834 by 951 units with every section, knob,
// key, lamp and legend, scaled uniformly into the host's rectangle.
#pragma once

#include "vpanel/backend.h"
#include "vpanel/panel_model.h"

namespace VPanel {

inline constexpr float kDesignWidth = 1834.0f;
inline constexpr float kDesignHeight = 951.0f;

// The scale drawPanel uses for a host rectangle of that size.
float panelScale(Point size);

// Draws the panel anchored at the top-left corner of (position, size) and handles its
// pointer input in the same pass: updates ledPresent, the knob values, the switch arrays
// and the levels of the model and calls onSwitch and onKnob for every change, in drawing
// order. Called once per frame on the window's thread.
void drawPanel(PanelModel& model, Backend& backend, Point position, Point size);

}  // namespace VPanel
