// The editor's record of the mouse for the front panel. The mouse handlers write it; the
// panel passes read it (through the input backend, which turns it into hit-test answers,
// and the drawing backend, which uses it for hover and the tooltip). A pass consumes the
// one-shot parts: pressed, doubleClicked, the drag and the wheel.
#pragma once

#include <cstdint>
#include <string>

namespace vq4keditor {

struct PanelMouseState {
    float x = 0.0f;  // mouse position in editor coordinates
    float y = 0.0f;
    std::uint8_t inside = 0;         // the mouse is over the editor
    std::uint8_t down = 0;           // a mouse button is held
    std::uint8_t pressed = 0;        // a button went down since the last panel pass
    std::uint8_t doubleClicked = 0;  // a double click since the last panel pass
    std::uint8_t shift = 0;          // shift was held at the last event
    float dragAccum = 0.0f;          // vertical movement since the last pass, down positive
    float wheel = 0.0f;              // wheel notches since the last pass
    float lastY = 0.0f;              // y of the last press or drag event
    std::string capturedId;          // the widget the current press captured; empty: none

    // Whether the mouse is inside the editor and over the half-open rectangle min..max.
    bool over(float minX, float minY, float maxX, float maxY) const {
        return inside && x >= minX && x < maxX && y >= minY && y < maxY;
    }
};

}  // namespace vq4keditor
