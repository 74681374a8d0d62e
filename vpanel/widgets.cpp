// The widget routines of the front panel.
#include "vpanel/widgets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace VPanel {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// With y pointing down, growing angles run clockwise on screen.
Point polar(Point c, float radius, float angle) {
    return {c.x + radius * std::cos(angle), c.y + radius * std::sin(angle)};
}

// The knob sweep: 270 degrees from lower left through the top to lower right (y down).
float sweepAngle(float fraction) { return (1.5f * fraction + 0.75f) * kPi; }

// Does nothing when the host supplied no flag array. Flags are only ever set here, not cleared.
void markPresent(PanelModel& model, int row, int column) {
    if (model.ledPresent) model.ledPresent[row * kLedColumns + column] = 1;
}

}  // namespace

// Red goes in the lowest byte and alpha in the highest, the order the hexadecimal colours here
// also use. Clamping first keeps a component from spilling into its neighbour; adding 0.5 rounds,
// so 0.5 becomes 128.
Colour packColour(float r, float g, float b, float a) {
    auto component = [](float v) {
        const float c = std::clamp(v, 0.0f, 1.0f);
        return static_cast<Colour>(c * 255.0f + 0.5f);
    };
    return component(r) | component(g) << 8 | component(b) << 16 | component(a) << 24;
}

float ledLevel(const PanelModel& model, int row, int column) {
    return model.ledLevels ? model.ledLevels[row * kLedColumns + column] : 0.0f;
}

void drawLabel(Painter& p, float x, float y, const char* text, float size, Align align, bool boxed) {
    const float f = p.length(size);
    // Measured at the scaled size, because both the alignment shift and the box depend on the
    // extent in screen units.
    const Point extent = p.backend.textSize(f, text);
    const Point anchor = p.toScreen(x, y);
    float left = anchor.x;
    if (align == Align::Centre) left = anchor.x - extent.x / 2.0f;
    if (align == Align::Right) left = anchor.x - extent.x;
    const float top = anchor.y;
    Colour colour = kLegendColour;
    if (boxed) {
        const float pad = p.length(3.0f);
        const float vpad = 0.3f * pad;
        // The box has to be filled before the text is drawn, or it would cover it.
        p.backend.fillRect({left - pad, top - vpad}, {left + extent.x + pad, top + extent.y + vpad}, kBoxColour,
                           p.length(1.5f));
        colour = kBoxedTextColour;
    }
    p.backend.text({left, top}, f, colour, text);
}

void drawSection(Painter& p, float x0, float y0, float x1, float y1) {
    p.backend.strokeRect(p.toScreen(x0, y0), p.toScreen(x1, y1), kFrameColour, p.length(5.0f), p.length(1.6f));
}

Colour ledColour(float red, float green) {
    const float a = red > 1.0f ? 1.0f : red * 1.15f;
    const float b = green > 1.0f ? 1.0f : green * 1.15f;
    const float c = std::min(1.0f, a);
    const float g = std::min(1.0f, b);
    return packColour(0.2f + 0.8f * c, 0.07f + 0.1f * c + 0.83f * g, 0.06f, 1.0f);
}

void drawLed(Painter& p, float x, float y, int row, int column, float radius) {
    markPresent(p.model, row, column);
    const float level = ledLevel(p.model, row, column);
    const Point c = p.toScreen(x, y);
    p.backend.glow(true);
    // The halo goes down first so that the lamp body covers its middle. Its alpha follows the
    // level, and at 0.05 or below it is left out.
    if (level > 0.05f) {
        p.backend.fillCircle(c, p.length(radius + 5.0f), packColour(1.0f, 0.15f, 0.08f, 0.25f * level), 20);
    }
    p.backend.fillCircle(c, p.length(radius), ledColour(level, 0.0f), 20);
    p.backend.strokeCircle(c, p.length(radius), 0xFF0F0F0F, 20, p.length(1.2f));
    p.backend.glow(false);
}

// Pointer input is applied to value first, then the knob is drawn from the result. The caller must
// keep value within 0..1023, since the pointer angle is computed from it.
bool drawKnob(Painter& p, float x, float y, float radius, std::uint16_t& value, bool centreTick, const char* id,
              int ticks) {
    Backend& b = p.backend;
    const float r = p.length(radius);
    const Point c = p.toScreen(x, y);
    const InteractResult res = b.interact(id, {c.x - 1.25f * r, c.y - 1.25f * r}, {c.x + 1.25f * r, c.y + 1.25f * r});

    const std::uint16_t old = value;
    int v = old;
    // A positive drag delta lowers the value: -3 adds 12, or 3 with Shift. The cast drops
    // fractions toward zero.
    if (res.held && res.dragDelta != 0.0f) v -= static_cast<int>((res.shift ? 1.0f : 4.0f) * res.dragDelta);
    if (res.hovered && res.wheel != 0.0f) v += static_cast<int>((res.shift ? 1.0f : 16.0f) * res.wheel);
    // Coming after drag and wheel, a double click overrides both in the same frame.
    if (res.hovered && res.doubleClicked) v = kKnobCentre;
    // Clamped while still an int: narrowing -4 to 16 bits first would give 65532 instead of 0.
    v = std::clamp(v, 0, static_cast<int>(kKnobMax));
    value = static_cast<std::uint16_t>(v);
    // Compared after clamping, so pushing against an end stop does not count as a change.
    const bool changed = value != old;

    if (res.hovered || res.held) {
        char tip[32];
        std::snprintf(tip, sizeof tip, "%u / 1023", static_cast<unsigned>(value));
        b.tooltip(tip);
    }

    // At least 1, so a single tick does not divide by zero.
    const int steps = std::max(ticks - 1, 1);
    for (int i = 0; i < ticks; ++i) {
        const float a = sweepAngle(static_cast<float>(i) / static_cast<float>(steps));
        // The long tick sits at the exact top only for an odd count: with 11 ticks, i = 5 gives
        // fraction 0.5 and an angle of 1.5 pi.
        const bool longTick = centreTick && i == ticks / 2;
        const float outer = longTick ? 1.3f * r : 1.22f * r;
        b.line(polar(c, 1.12f * r, a), polar(c, outer, a), kLegendColour, p.length(longTick ? 2.2f : 1.3f));
    }

    b.fillCircle({c.x + p.length(1.5f), c.y + p.length(2.5f)}, r, 0xA00C0A0A, 40);
    b.fillCircle(c, r, 0xFF181616, 40);
    // Grip marks every 10 degrees around the rim; they do not turn with the value.
    for (int i = 0; i < 36; ++i) {
        const float a = 2.0f * kPi * static_cast<float>(i) / 36.0f;
        b.line(polar(c, 0.8f * r, a), polar(c, 0.98f * r, a), 0xFF3C3837, p.length(1.0f));
    }
    b.fillCircle(c, 0.74f * r, 0xFF312D2C, 40);
    b.strokeCircle(c, 0.74f * r, 0xFF585250, 40, p.length(1.2f));

    b.glow(true);
    // 0 points to the lower left, 1023 to the lower right, and 512 just past the top.
    const float a = sweepAngle(static_cast<float>(value) / static_cast<float>(kKnobMax));
    b.line(polar(c, 0.18f * r, a), polar(c, 0.92f * r, a), 0xFFF5F5F5, p.length(2.6f));
    b.glow(false);
    return changed;
}

// Without a host array the knob works on a local value that restarts at the centre each frame, so
// it always shows 512 plus that frame's movement. onKnob is still called, after the value has been
// stored.
bool drawKnobCell(Painter& p, float x, float y, int mux, int channel, bool centreTick, const char* id) {
    const int slot = mux * 8 + channel;
    std::uint16_t scratch = kKnobCentre;
    std::uint16_t& value = p.model.knobValues ? p.model.knobValues[slot] : scratch;
    if (!drawKnob(p, x, y, 24.0f, value, centreTick, id, 11)) return false;
    if (p.model.onKnob) p.model.onKnob(mux, channel, value);
    return true;
}

// Works out the key state and reports it first, then reads the lamps, then paints from the shadow
// upward. The row and column index the three switch arrays unchecked, so they must lie within 7 by
// 8.
void drawSwitch(Painter& p, float x, float y, float width, float height, int row, int column, const char* id,
                KeyStyle style, int ledRow, int ledColumn, int greenRow, int redRow) {
    Backend& b = p.backend;
    PanelModel& m = p.model;
    const float s = p.scale;
    const Point tl = p.toScreen(x - width / 2.0f, y - height / 2.0f);
    const Point br = p.toScreen(x + width / 2.0f, y + height / 2.0f);
    const float x0 = tl.x, y0 = tl.y, x1 = br.x, y1 = br.y;
    const InteractResult res = b.interact(id, tl, br);

    std::uint8_t& held = m.switchHeld[row][column];
    std::uint8_t& latched = m.switchLatched[row][column];
    std::uint8_t& state = m.switchState[row][column];
    // Acts only on the frame the press begins, so it must run before held is overwritten. Shift
    // toggles the latch and a plain press clears it. When a latched key is pressed again it stays
    // down until the pointer lets go, because res.held still counts.
    if (res.held && !held) latched = res.shift ? !latched : 0;
    held = res.held;
    const bool pressed = res.held || latched;
    // state holds what was last reported, so onSwitch fires once per transition, not once per
    // frame. It is stored before the callback runs.
    if (pressed != static_cast<bool>(state)) {
        state = pressed;
        if (m.onSwitch) m.onSwitch(row, column, pressed);
    }

    float lamp = 0.0f, green = 0.0f;
    bool hasLamp = false;
    if (ledRow >= 0) {
        markPresent(m, ledRow, ledColumn);
        lamp = ledLevel(m, ledRow, ledColumn);
        hasLamp = true;
    }
    // A two-colour lamp replaces any level read from ledRow; from here on lamp holds the red part.
    if (greenRow >= 0) {
        markPresent(m, redRow, 11);
        markPresent(m, greenRow, 11);
        green = ledLevel(m, greenRow, 11);
        lamp = ledLevel(m, redRow, 11);
        hasLamp = true;
    }

    b.glow(true);
    const float rounding = style == KeyStyle::Lit ? 5.0f * s : 3.5f * s;
    // A pressed key loses the extra shadow at its right and bottom, which makes it look pushed in.
    const float shadow = pressed ? 0.0f : 2.5f * s;
    b.fillRect({x0 - 2 * s, y0 - 2 * s}, {x1 + 2 * s + shadow, y1 + 2 * s + shadow}, 0xC8201A0C, rounding);

    float body[3] = {0.11f, 0.11f, 0.12f};
    if (style == KeyStyle::Light) {
        body[0] = 0.78f, body[1] = 0.79f, body[2] = 0.80f;
    } else if (style == KeyStyle::Red) {
        body[0] = 0.80f, body[1] = 0.19f, body[2] = 0.16f;
    } else if (style == KeyStyle::Lit) {
        // Full lamp level turns the pale body to (1.0, 0.35, 0.35); the gain of 1.1 reaches that
        // from a level of about 0.91.
        const float lit = std::min(1.1f * lamp, 1.0f);
        body[0] = 0.87f + 0.13f * lit, body[1] = 0.87f - 0.52f * lit, body[2] = 0.85f - 0.5f * lit;
    }
    for (float& component : body) {
        // Pressed darkening takes precedence over the hover highlight, and a latched key stays
        // dark without the pointer.
        if (pressed) {
            component *= 0.88f;
        } else if (res.hovered) {
            component = std::min(1.0f, 1.06f * component + 0.02f);
        }
    }
    b.fillRect({x0, y0}, {x1, y1}, packColour(body[0], body[1], body[2], 1.0f), rounding);
    b.fillRect({x0 + 2 * s, y0 + 2 * s}, {x1 - 2 * s, y0 + 0.4f * (y1 - y0)},
               style == KeyStyle::Dark ? 0x0EFFFFFF : 0x22FFFFFF, rounding);
    b.strokeRect({x0, y0}, {x1, y1}, style == KeyStyle::Dark ? 0xFF000000 : 0xFF44403C, rounding, s);

    if (style == KeyStyle::Lit) {
        if (lamp > 0.05f) {
            b.strokeRect({x0 - 3 * s, y0 - 3 * s}, {x1 + 3 * s, y1 + 3 * s},
                         packColour(1.0f, 0.25f, 0.2f, 0.35f * lamp), rounding, 4 * s);
        }
    } else if (hasLamp) {
        const float xm = (x0 + x1) / 2.0f;
        const Point barMin{xm - 1.8f * s, y0 + 3 * s};
        const Point barMax{xm + 1.8f * s, y0 + 0.34f * (y1 - y0)};
        // The two parts are summed, so red and green at 0.03 each already light the bar. The wider
        // translucent rectangle is painted over it as a halo.
        if (lamp + green > 0.05f) {
            b.fillRect(barMin, barMax, ledColour(lamp, green), s);
            b.fillRect({barMin.x - 2.5f * s, barMin.y - 1.5f * s}, {barMax.x + 2.5f * s, barMax.y + 1.5f * s},
                       packColour(1.0f, 0.3f + 0.6f * green, 0.1f, 0.3f * std::min(1.0f, lamp + green)), 2 * s);
        } else {
            b.fillRect(barMin, barMax, style == KeyStyle::Dark ? 0xFF1C1E34 : 0xFF666878, s);
        }
    }
    // Drawn outside the key's edge, this frame tells a latched key from one merely held by the
    // pointer.
    if (latched) {
        b.strokeRect({x0 - 5 * s, y0 - 5 * s}, {x1 + 5 * s, y1 + 5 * s}, 0xEB3CBEFF, rounding + 2 * s, 2.5f * s);
    }
    b.glow(false);
}

}  // namespace VPanel
