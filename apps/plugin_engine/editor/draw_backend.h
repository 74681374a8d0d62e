// The editor's drawing backend: draws the front panel into a JUCE graphics context.
//
// The panel brackets everything that depends on the machine's or the panel's state with
// glow(true) ... glow(false). The backend's mode picks what it draws: only the static parts
// (for the editor's cached panel image), only the bracketed parts (drawn over that image on
// every paint), or everything. The custom rectangle (the LCD) is handed to the custom
// function in the last two modes. Consecutive lines of one colour and thickness are stroked
// as one path.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <string>

#include "apps/plugin_engine/editor/panel_mouse_state.h"
#include "vpanel/backend.h"

namespace vq4keditor {

class DrawBackend : public VPanel::Backend {
public:
    enum Mode : int { staticOnly = 0, dynamicOnly = 1, everything = 2 };

    // typeface: the panel's face, or null for JUCE's default bold font.
    DrawBackend(juce::Graphics& g, const PanelMouseState& mouse, juce::Typeface::Ptr typeface);
    ~DrawBackend() override;

    void fillRect(VPanel::Point min, VPanel::Point max, VPanel::Colour colour, float rounding) override;
    void strokeRect(VPanel::Point min, VPanel::Point max, VPanel::Colour colour, float rounding,
                    float thickness) override;
    void fillCircle(VPanel::Point centre, float radius, VPanel::Colour colour, int segments) override;
    void strokeCircle(VPanel::Point centre, float radius, VPanel::Colour colour, int segments,
                      float thickness) override;
    void line(VPanel::Point from, VPanel::Point to, VPanel::Colour colour, float thickness) override;
    VPanel::Point textSize(float size, const char* text) override;
    void text(VPanel::Point topLeft, float size, VPanel::Colour colour, const char* text) override;
    VPanel::InteractResult interact(const char* id, VPanel::Point min, VPanel::Point max) override;
    void tooltip(const char* text) override { m_tooltip = text; }
    void custom(VPanel::Point min, VPanel::Point max) override;
    void glow(bool on) override;

    // Strokes the lines collected so far.
    void flushPath();
    // The font for a text size (rebuilt only when the size changes).
    const juce::Font& fontFor(float size);

    Mode mode = everything;
    std::function<void(juce::Rectangle<float>)> customPainter;  // empty: custom draws nothing
    const std::string& tooltipText() const { return m_tooltip; }

    static juce::Colour toColour(VPanel::Colour c);

private:
    // Whether a drawing operation draws in the current mode and stretch.
    bool draws() const;

    juce::Graphics& m_g;
    const PanelMouseState& m_mouse;
    juce::Typeface::Ptr m_typeface;
    std::string m_tooltip;
    bool m_haveFontSize = false;
    float m_fontSize = 0.0f;
    juce::Font m_font{14.0f};
    juce::Path m_path;
    VPanel::Colour m_pathColour = 0;
    float m_pathThickness = -1.0f;
    bool m_inStretch = false;
};

}  // namespace vq4keditor
