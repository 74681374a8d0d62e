// The state record the host shares with the front panel, and the painter that carries the
// backend, the model and the design-to-screen transform into every widget routine.
#pragma once

#include <cstdint>
#include <functional>

#include "vpanel/backend.h"

namespace VPanel {

inline constexpr int kLedRows = 8;
inline constexpr int kLedColumns = 12;
inline constexpr int kLedCells = kLedRows * kLedColumns;
inline constexpr int kSwitchRows = 7;
inline constexpr int kSwitchColumns = 8;
inline constexpr int kKnobSlots = 32;
inline constexpr std::uint16_t kKnobMax = 1023;
inline constexpr std::uint16_t kKnobCentre = 512;

// One record per panel, owned by the host. The panel keeps no state of its own between
// frames: everything it remembers lives here. A value-initialised record is the zeroed
// record a host starts from; the host sets both callbacks before the first drawing.
struct PanelModel {
    const float* ledLevels = nullptr;    // 8 x 12 brightness levels 0..1, row-major
    std::uint8_t* ledPresent = nullptr;  // 96 flags: set for every LED cell drawn this frame
    std::function<void(int row, int column, bool pressed)> onSwitch;
    std::function<void(int mux, int channel, std::uint16_t value)> onKnob;
    std::uint16_t* knobValues = nullptr;  // 32 positions 0..1023, index mux x 8 + channel
    float* volume = nullptr;              // master volume 0..1
    float* audioIn1Level = nullptr;       // audio input levels 0..1
    float* audioIn2Level = nullptr;
    std::uint8_t audioInChanged = 0;                               // set by the panel; the host clears it
    std::uint8_t volumeChanged = 0;                                // set by the panel; the host clears it
    std::uint8_t switchState[kSwitchRows][kSwitchColumns] = {};    // last state reported through onSwitch
    std::uint8_t switchHeld[kSwitchRows][kSwitchColumns] = {};     // held by the pointer in the previous frame
    std::uint8_t switchLatched[kSwitchRows][kSwitchColumns] = {};  // latched down by Shift-click
};

// What every widget routine draws with: a design coordinate d becomes scale x d + offset.
struct Painter {
    Backend& backend;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float scale = 1.0f;
    PanelModel& model;

    Point toScreen(float x, float y) const { return {scale * x + offsetX, scale * y + offsetY}; }
    float length(float l) const { return scale * l; }
};

}  // namespace VPanel

using PanelModel = VPanel::PanelModel;
