/*
 * Turns the panel's drawing calls into JUCE calls; each shape, line and text first asks draws()
 * whether the mode and the current glow stretch let it through. Lines are not drawn at once but
 * gather in m_path until another colour or thickness, another shape, a text, the custom area or a
 * glow change strokes them, which keeps the painting order. After the last call of a pass the
 * owner must call flushPath(), because the destructor draws nothing. Hit tests only read the mouse
 * record, so a drawing pass never captures a widget.
 */
#include "apps/plugin_engine/editor/draw_backend.h"

#include <algorithm>
#include <cmath>

namespace vq4keditor {

namespace {

juce::Rectangle<float> between(VPanel::Point min, VPanel::Point max) {
    return {min.x, min.y, max.x - min.x, max.y - min.y};
}

}  // namespace

DrawBackend::DrawBackend(juce::Graphics& g, const PanelMouseState& mouse, juce::Typeface::Ptr typeface)
    : m_g(g), m_mouse(mouse), m_typeface(std::move(typeface)) {}

DrawBackend::~DrawBackend() = default;

// Red is in the lowest byte, then green, blue and alpha: 0xFF0000FF is opaque red.
juce::Colour DrawBackend::toColour(VPanel::Colour c) {
    return juce::Colour(static_cast<juce::uint8>(c & 0xFF), static_cast<juce::uint8>((c >> 8) & 0xFF),
                        static_cast<juce::uint8>((c >> 16) & 0xFF), static_cast<juce::uint8>((c >> 24) & 0xFF));
}

bool DrawBackend::draws() const {
    switch (mode) {
        case staticOnly: return !m_inStretch;
        case dynamicOnly: return m_inStretch;
        case everything: return true;
    }
    // Reached only when mode holds a value outside the enum.
    return true;
}

void DrawBackend::flushPath() {
    if (m_path.isEmpty()) return;
    m_g.setColour(toColour(m_pathColour));
    m_g.strokePath(m_path, juce::PathStrokeType(m_pathThickness));
    m_path.clear();
}

const juce::Font& DrawBackend::fontFor(float size) {
    // The flag makes the first call build the font even for size 0, which equals the initial
    // m_fontSize. The returned reference is to m_font, so a later call with another size changes
    // what it refers to.
    if (!m_haveFontSize || size != m_fontSize) {
        m_haveFontSize = true;
        m_fontSize = size;
        m_font = m_typeface != nullptr ? juce::Font(m_typeface).withHeight(size) : juce::Font(size, juce::Font::bold);
    }
    return m_font;
}

void DrawBackend::fillRect(VPanel::Point min, VPanel::Point max, VPanel::Colour colour, float rounding) {
    if (!draws()) return;
    flushPath();
    m_g.setColour(toColour(colour));
    if (rounding > 0.0f) {
        m_g.fillRoundedRectangle(between(min, max), rounding);
    } else {
        m_g.fillRect(between(min, max));
    }
}

void DrawBackend::strokeRect(VPanel::Point min, VPanel::Point max, VPanel::Colour colour, float rounding,
                             float thickness) {
    if (!draws()) return;
    flushPath();
    // The outline lies inside the rectangle: its centre line is inset by half the thickness.
    const float h = thickness / 2.0f;
    const juce::Rectangle<float> r(min.x + h, min.y + h, std::max(0.0f, max.x - min.x - thickness),
                                   std::max(0.0f, max.y - min.y - thickness));
    juce::Path outline;
    if (rounding > 0.0f) {
        outline.addRoundedRectangle(r, rounding);
    } else {
        outline.addRectangle(r);
    }
    m_g.setColour(toColour(colour));
    m_g.strokePath(outline, juce::PathStrokeType(thickness));
}

void DrawBackend::fillCircle(VPanel::Point centre, float radius, VPanel::Colour colour, int) {
    if (!draws()) return;
    flushPath();
    m_g.setColour(toColour(colour));
    m_g.fillEllipse(centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
}

void DrawBackend::strokeCircle(VPanel::Point centre, float radius, VPanel::Colour colour, int, float thickness) {
    if (!draws()) return;
    flushPath();
    m_g.setColour(toColour(colour));
    m_g.drawEllipse(centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius, thickness);
}

void DrawBackend::line(VPanel::Point from, VPanel::Point to, VPanel::Colour colour, float thickness) {
    if (!draws()) return;
    // The old lines must be stroked before the new values are stored, because flushPath() reads
    // both from the members.
    if (colour != m_pathColour || thickness != m_pathThickness) {
        flushPath();
        m_pathColour = colour;
        m_pathThickness = thickness;
    }
    // Each line is a sub-path of its own, so lines that share an end point are not joined.
    m_path.startNewSubPath(from.x, from.y);
    m_path.lineTo(to.x, to.y);
}

VPanel::Point DrawBackend::textSize(float size, const char* text) {
    // Measuring does not ask draws(), so the panel gets the same text sizes in every mode.
    return {fontFor(size).getStringWidthFloat(juce::String::fromUTF8(text)), size};
}

void DrawBackend::text(VPanel::Point topLeft, float size, VPanel::Colour colour, const char* text) {
    if (!draws()) return;
    flushPath();
    const juce::Font& font = fontFor(size);
    m_g.setFont(font);
    m_g.setColour(toColour(colour));
    // JUCE places text by its baseline, so the ascent is added to the top edge: top 10.2 with
    // ascent 11.5 gives 21.7, rounded to 22.
    m_g.drawSingleLineText(juce::String::fromUTF8(text), static_cast<int>(std::lround(topLeft.x)),
                           static_cast<int>(std::lround(topLeft.y + font.getAscent())));
}

VPanel::InteractResult DrawBackend::interact(const char* id, VPanel::Point min, VPanel::Point max) {
    VPanel::InteractResult r;
    // While one widget is captured, the others show no hover.
    const bool free = m_mouse.capturedId.empty() || m_mouse.capturedId == id;
    r.hovered = m_mouse.over(min.x, min.y, max.x, max.y) && free;
    r.held = !m_mouse.capturedId.empty() && m_mouse.capturedId == id;
    return r;
}

void DrawBackend::custom(VPanel::Point min, VPanel::Point max) {
    // Tests the mode rather than draws(), so the custom area is painted inside and outside a glow
    // stretch alike.
    if (mode == staticOnly) return;
    flushPath();
    if (customPainter) customPainter(between(min, max));
}

void DrawBackend::glow(bool on) {
    // Stretches are not counted: after two glow(true) calls, the first glow(false) ends the
    // stretch.
    if (on == m_inStretch) return;
    flushPath();
    m_inStretch = on;
}

}  // namespace vq4keditor
