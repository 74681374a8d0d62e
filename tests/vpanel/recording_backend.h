// A panel backend for tests: records every drawing call in order and answers hit tests
// through a pointer-driven hit-test backend.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "vpanel/hit_test_backend.h"

namespace vpanel_test {

using VPanel::Colour;
using VPanel::Point;

// One kind for each recorded call. Text measuring is not recorded, as it draws nothing.
enum class Op { FillRect, StrokeRect, FillCircle, StrokeCircle, Line, Text, Interact, Tooltip, Custom, Glow };

// One shape serves all kinds of call. Fields that a kind does not use keep their defaults, so a
// circle's b is (0, 0).
struct Call {
    Op op = Op::Custom;
    Point a;  // min, centre, from, top-left
    Point b;  // max, to
    Colour colour = 0;
    float radius = 0.0f;  // corner radius or circle radius
    float thickness = 0.0f;
    int segments = 0;
    float size = 0.0f;
    std::string text;  // text, id or tooltip
    bool on = false;   // glow
};

// Drawing calls are just logged, while interact() and tooltip() are logged and also passed to
// `pointer`, so the panel gets real hit-test answers during a recorded frame.
class RecordingBackend : public VPanel::Backend {
public:
    // Grows until the caller clears it, which PanelHarness::frame() does before each frame.
    // Clearing or growing it invalidates pointers from interactOf().
    std::vector<Call> calls;
    // Makes textSize() report nothing, to expose the raw anchors of aligned texts.
    bool zeroTextSize = false;
    // Needs beginFrame() with the frame's input before the panel is drawn.
    VPanel::HitTestBackend pointer;

    void fillRect(Point min, Point max, Colour c, float rounding) override {
        // add() returns the new entry, so the fields special to this call are filled in before
        // another call can move the log.
        Call& k = add(Op::FillRect, min, max, c);
        k.radius = rounding;
    }
    void strokeRect(Point min, Point max, Colour c, float rounding, float thickness) override {
        Call& k = add(Op::StrokeRect, min, max, c);
        k.radius = rounding;
        k.thickness = thickness;
    }
    void fillCircle(Point centre, float radius, Colour c, int segments) override {
        Call& k = add(Op::FillCircle, centre, {}, c);
        k.radius = radius;
        k.segments = segments;
    }
    void strokeCircle(Point centre, float radius, Colour c, int segments, float thickness) override {
        Call& k = add(Op::StrokeCircle, centre, {}, c);
        k.radius = radius;
        k.segments = segments;
        k.thickness = thickness;
    }
    void line(Point from, Point to, Colour c, float thickness) override {
        add(Op::Line, from, to, c).thickness = thickness;
    }
    // A fixed-pitch font: 0.5 x size per character, size high.
    Point textSize(float size, const char* text) override {
        if (zeroTextSize) return {};
        // "MIXER" at size 20 measures 50 x 20. Widths this simple let tests work out positions by
        // hand.
        return {0.5f * size * static_cast<float>(std::strlen(text)), size};
    }
    void text(Point topLeft, float size, Colour c, const char* text) override {
        Call& k = add(Op::Text, topLeft, {}, c);
        k.size = size;
        k.text = text;
    }
    VPanel::InteractResult interact(const char* id, Point min, Point max) override {
        add(Op::Interact, min, max, 0).text = id;
        // The panel acts on this answer. Without the forwarding no press, drag or hover would ever
        // reach the model.
        return pointer.interact(id, min, max);
    }
    void tooltip(const char* text) override {
        add(Op::Tooltip, {}, {}, 0).text = text;
        pointer.tooltip(text);
    }
    void custom(Point min, Point max) override { add(Op::Custom, min, max, 0); }
    void glow(bool on) override { add(Op::Glow, {}, {}, 0).on = on; }

    // Returns copies in drawing order, so the result stays valid after the log is cleared.
    std::vector<Call> of(Op op) const {
        std::vector<Call> r;
        for (const Call& c : calls)
            if (c.op == op) r.push_back(c);
        return r;
    }
    // Gives the first call with this id, or nullptr if the control was not drawn. The pointer
    // leads into `calls`, so callers can walk on from it to what was drawn next.
    const Call* interactOf(const std::string& id) const {
        for (const Call& c : calls)
            if (c.op == Op::Interact && c.text == id) return &c;
        return nullptr;
    }

private:
    // The reference is good until the next call is added, which may reallocate the vector.
    Call& add(Op op, Point a, Point b, Colour colour) {
        Call& c = calls.emplace_back();
        c.op = op;
        c.a = a;
        c.b = b;
        c.colour = colour;
        return c;
    }
};

}  // namespace vpanel_test
