// A backend that draws nothing and answers the panel's hit tests from a pointer record the
// host fills each frame. Hosts whose own framework paints the panel run a frame through it
// to turn their mouse input into switch and knob changes; tests use it to drive the panel.
#pragma once

#include <string>

#include "vpanel/backend.h"

namespace VPanel {

// The pointer as the host saw it for one frame.
struct PointerInput {
    Point position{-1e30f, -1e30f};  // screen units; far away when the pointer is outside
    bool primaryDown = false;        // the primary button is down
    bool doubleClicked = false;      // the primary button was double-clicked in this frame
    bool shift = false;              // the Shift key is down
    float wheel = 0.0f;              // wheel movement in this frame, away from the user positive
};

class HitTestBackend : public Backend {
public:
    // Starts a frame with this frame's pointer; call before each drawPanel.
    void beginFrame(const PointerInput& input);

    void fillRect(Point, Point, Colour, float) override {}
    void strokeRect(Point, Point, Colour, float, float) override {}
    void fillCircle(Point, float, Colour, int) override {}
    void strokeCircle(Point, float, Colour, int, float) override {}
    void line(Point, Point, Colour, float) override {}
    Point textSize(float, const char*) override { return {}; }
    void text(Point, float, Colour, const char*) override {}
    // The first widget under the pointer when the button goes down becomes the held one and
    // stays held, wherever the pointer goes, until the button is released. While a widget
    // is held no other widget is hovered.
    InteractResult interact(const char* id, Point min, Point max) override;
    void tooltip(const char* text) override { m_tooltip = text; }
    void custom(Point, Point) override {}

    // The widget hovered in the last frame ("" for none), the held one, and the last tooltip.
    const std::string& hovered() const { return m_hovered; }
    const std::string& held() const { return m_active; }
    const std::string& tooltipText() const { return m_tooltip; }

private:
    PointerInput m_input;
    Point m_previous{-1e30f, -1e30f};
    bool m_pressEdge = false;
    bool m_hadPointer = false;
    std::string m_active;
    std::string m_hovered;
    std::string m_tooltip;
};

}  // namespace VPanel
