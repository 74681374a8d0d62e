// The stand-alone program's panel window: the entry point main calls, and a per-frame hook
// through which a test or a demo script watches the window and drives its pointer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vpanel/backend.h"

namespace VQ4400 {
class Vq4kRunner;
}
class HostWindow;

// Makes a new runner and boots it (init); empty when it did not boot. Each power-on of the
// window is a call (a cold boot of a new machine).
using RunnerFactory = std::function<std::unique_ptr<VQ4400::Vq4kRunner>()>;

// Choices of the command line that take the place of the settings file's (empty: the
// settings file's); like a choice made in the window, they are saved when it closes.
struct ThinGuiChoices {
    std::string midiIn;   // MIDI input port by name
    std::string midiOut;  // MIDI output port by name
};

// The window application. `runner` is booted and not started; `main` keeps owning it, and the
// window may run others from `factory` (the POWER switch). Returns 0 once the window was
// closed (by the user, or by SIGINT or SIGTERM), 2 when it was closed but a machine it
// stopped could not save its clock or its flash (the reasons on standard error), -1 when no
// window could be opened.
int runThinGui(std::unique_ptr<VQ4400::Vq4kRunner>& runner, const RunnerFactory& factory,
               const ThinGuiChoices& choices = {});

// What the frame hook sees: called once per frame after the frame has been drawn and before
// it is shown, so the hook may read the picture back (HostWindow::readBackBuffer), set the
// pointer for the next frame (HostWindow::setScriptedPointer) or close the window.
struct ThinGuiFrame {
    std::uint64_t number = 0;  // frames drawn so far, this one included
    HostWindow* window = nullptr;
    VQ4400::Vq4kRunner* runner = nullptr;  // the running machine; null while the power is off
    bool vectorPanel = false;              // the vector panel was drawn in this frame
    VPanel::Point panelPosition{};         // where it was drawn (window pixels)
    float panelScale = 0;                  // window pixels per design unit
    // The widget panel's dials, index mux x 8 + channel (window pixels; zero when not drawn).
    std::array<VPanel::Point, 32> widgetKnobs{};
    std::string machineStatus;  // the status line about the machine (audio time, or why there is none)
    // A design point of the vector panel in window pixels.
    VPanel::Point toWindow(float x, float y) const {
        return {panelPosition.x + panelScale * x, panelPosition.y + panelScale * y};
    }
};
using ThinGuiFrameHook = std::function<void(ThinGuiFrame&)>;
void setThinGuiFrameHook(ThinGuiFrameHook hook);

// The window's clock in milliseconds: what times the demo keys, the timed screenshot, the
// power switch's retry, knob follow and the status lines. The steady clock unless a test
// puts its own in its place (called on the window's thread); an empty one restores it.
using ThinGuiClock = std::function<std::uint64_t()>;
void setThinGuiClock(ThinGuiClock clock);
