// The drawing and hit-testing surface of the front-panel view. The panel draws itself
// and asks for pointer input only through this interface, so the same panel code runs
// in the stand-alone window (over the immediate-mode UI's draw list) and in the plug-in
// editor (over its framework's graphics context and its own mouse record).
#pragma once

#include <cstdint>

namespace VPanel {

// A point or size in the backend's screen units, y growing downwards.
struct Point {
    float x = 0.0f;
    float y = 0.0f;
};

constexpr Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
constexpr Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
constexpr Point operator*(float s, Point a) { return {s * a.x, s * a.y}; }

// A colour: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
using Colour = std::uint32_t;

// Four components 0..1 (clamped) to a packed colour, each rounded to the nearest step.
Colour packColour(float r, float g, float b, float a);

// What the backend answers for one widget's hit area in this frame.
struct InteractResult {
    std::uint8_t held = 0;           // this widget is the one being pressed or dragged
    std::uint8_t hovered = 0;        // the pointer is over the widget's rectangle
    std::uint8_t doubleClicked = 0;  // hovered and the primary button was double-clicked
    std::uint8_t shift = 0;          // the Shift key is down
    float dragDelta = 0.0f;          // when held: vertical pointer movement since last frame (down positive)
    float wheel = 0.0f;              // when hovered: wheel movement in this frame (away from the user positive)
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual void fillRect(Point min, Point max, Colour colour, float rounding) = 0;
    virtual void strokeRect(Point min, Point max, Colour colour, float rounding, float thickness) = 0;
    virtual void fillCircle(Point centre, float radius, Colour colour, int segments) = 0;
    virtual void strokeCircle(Point centre, float radius, Colour colour, int segments, float thickness) = 0;
    virtual void line(Point from, Point to, Colour colour, float thickness) = 0;
    // Size of a text at the given pixel height, without wrapping.
    virtual Point textSize(float size, const char* text) = 0;
    // Draws a text with its top-left corner at the point, in the font that textSize measures.
    virtual void text(Point topLeft, float size, Colour colour, const char* text) = 0;
    // Registers an invisible hit area for this frame; ids start with "##" and stay the same
    // across frames. A backend that only hit-tests keeps the first-pressed widget held until
    // the button is released, wherever the pointer goes.
    virtual InteractResult interact(const char* id, Point min, Point max) = 0;
    virtual void tooltip(const char* text) = 0;
    // Lets the host paint into the rectangle (the panel uses it for the LCD).
    virtual void custom(Point min, Point max) = 0;
    // Brackets (true, then false) the drawing that depends on live state, so that a backend
    // may cache the rest as a static layer. Never nested; always closed.
    virtual void glow(bool on) { (void)on; }
};

}  // namespace VPanel
