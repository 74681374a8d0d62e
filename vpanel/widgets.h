// The widget routines of the front panel: labels, section frames, lamps, knobs and keys.
// Coordinates and lengths are design units that the painter scales; x, y of lamps, knobs
// and keys are their centres.
#pragma once

#include <cstdint>

#include "vpanel/panel_model.h"

namespace VPanel {

// Label alignment: centred on the anchor, right edge at the anchor, or left edge at it.
enum class Align : int { Left = -1, Centre = 0, Right = 1 };

// Key styles: dark, light, red, and an illuminated key whose body follows its lamp.
enum class KeyStyle : int { Dark = 0, Light = 1, Red = 2, Lit = 3 };

// Colours of the panel face.
inline constexpr Colour kLegendColour = 0xFFF4F2EC;
inline constexpr Colour kBoxColour = 0xFFE2DCCE;
inline constexpr Colour kBoxedTextColour = 0xFF72602C;
inline constexpr Colour kFrameColour = 0xFFD6CCB2;

// The anchor's y is the top of the text. A boxed label sits on a light box.
void drawLabel(Painter& p, float x, float y, const char* text, float size, Align align, bool boxed);
void drawSection(Painter& p, float x0, float y0, float x1, float y1);

// A lamp reading LED (row, column) of the model; marks the cell present.
void drawLed(Painter& p, float x, float y, int row, int column, float radius);

// The colour of a lamp with a red and a green part: dark red when unlit, bright red, green,
// or amber with both.
Colour ledColour(float red, float green);

// A knob on a 0..1023 value; returns whether the pointer changed it in this frame. The
// value is updated before anything is drawn, so the pointer shows it at once.
bool drawKnob(Painter& p, float x, float y, float radius, std::uint16_t& value, bool centreTick, const char* id,
              int ticks);

// A radius-24 knob on the model's knob slot mux x 8 + channel; reports changes through onKnob.
bool drawKnobCell(Painter& p, float x, float y, int mux, int channel, bool centreTick, const char* id);

// A key at switch (row, column). ledRow < 0: no single lamp; greenRow < 0: no two-colour
// lamp (whose red and green cells are in column 11 of redRow and greenRow).
void drawSwitch(Painter& p, float x, float y, float width, float height, int row, int column, const char* id,
                KeyStyle style, int ledRow, int ledColumn, int greenRow, int redRow);

// The model's level of an LED cell (0 when the host gave no levels).
float ledLevel(const PanelModel& model, int row, int column);

}  // namespace VPanel
