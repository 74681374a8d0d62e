// The panel window's state, shared by the files that draw its parts: the application itself
// (thin_gui_app.cpp: start, frame loop, power, exit), its controls and status lines
// (window_controls.cpp) and the widget panel (widget_panel.cpp). Everything here lives on the
// window thread; what other threads touch is atomic or owned by WindowAudio.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "apps/emulator/gui/file_browser.h"
#include "apps/emulator/gui/gui_settings.h"
#include "apps/emulator/gui/thin_gui.h"
#include "apps/emulator/gui/timed_recording.h"
#include "apps/emulator/gui/window_audio.h"
#include "core/board/port_state.h"
#include "machine/lcd_text_model.h"
#include "vpanel/lcd_image.h"
#include "vpanel/panel_model.h"

class Dsp56362Wrapper;
class HostWindow;
class ProgramLibrarian;
class WavRecorder;

// The window's "now" in milliseconds: the steady clock, or the clock of setThinGuiClock.
std::uint64_t thinGuiNowMs();

struct ThinGuiApp {
    ThinGuiApp(HostWindow& window, VQ4400::Vq4kRunner* runner, RunnerFactory factory, std::string folder);
    ~ThinGuiApp();

    // ---- power (thin_gui_app.cpp) ----
    void powerOn();
    void powerOff();
    // Stops the running machine (its stop saves the clock and the changed flash); a save
    // that failed is said on standard error and makes the window's exit code 2.
    void stopRunner();
    void applyGuiStateToMachine();
    std::string inFolder(const std::string& name) const;  // a file of the machine folder

    // ---- panel inputs (window_controls.cpp) ----
    void onSwitch(int row, int column, bool pressed);
    void onKnob(int mux, int channel, std::uint16_t value);
    void setSwitchBit(int bit, bool pressed);  // straight into the machine's switch mask
    bool demoRunning() const { return demoState != 0; }

    // ---- the rows of each frame (window_controls.cpp) ----
    void deviceRow();
    void controlRows();
    void vectorPanel();
    void demoButton();
    void demoSequence();
    void librarianControls();
    void statusLines();
    LcdSnapshot currentLcd() const;
    VPanel::LcdCells currentLcdCells() const;

    // ---- the widget panel (widget_panel.cpp) ----
    void drawWidgetPanel();
    void drawWidgetKnob(const char* label, int mux, int channel, bool bipolar);
    void drawWidgetLed(float a, float b);
    void widgetButton(const char* label, float width, int bit);
    void widgetLed(int index, const char* legend);
    void widgetTwoColourLed(int red, int green, const char* legend);

    HostWindow& window;
    VQ4400::Vq4kRunner* runner = nullptr;             // current; null while off
    std::unique_ptr<VQ4400::Vq4kRunner> ownedRunner;  // made by the last power-on
    RunnerFactory factory;
    Dsp56362Wrapper* dsp = nullptr;
    std::string folder;  // the machine folder (empty: the current folder)
    GuiSettings settings;
    GlyphRom glyphRom;
    WavRecorder& recorder;
    ProgramLibrarian& librarian;
    std::unique_ptr<WindowAudio> audio;

    bool poweredOff = false;
    bool powerAttempted = false;
    bool powerOnFailed = false;  // the last power-on's machine did not boot
    bool stateNotSaved = false;  // a stopped machine could not save its clock or flash
    std::uint64_t lastPowerAttempt = 0;

    int demoState = 0;
    std::uint64_t demoStart = 0;
    bool testNoteHeld = false;
    std::uint64_t shotTime = 0;
    std::uint64_t demoTime = 0;
    std::uint64_t firstFrameMs = 0;
    std::uint64_t lastStatusLine = 0;
    std::uint64_t lastLedLog = 0;
    bool ledLog = false;
    std::unique_ptr<TimedRecording> timedRecording;

    mcu::LedDutySnapshot leds;
    float ledLevels[VPanel::kLedCells] = {};
    std::uint8_t ledPresent[VPanel::kLedCells] = {};

    // Process-wide records of the panels (made once).
    VPanel::PanelModel& model;
    std::array<std::uint8_t, 56>& widgetSwitchState;
    std::array<std::uint16_t, 32>& shownKnobValues;
    int lastTouchedKnob = -1;
    std::uint64_t lastKnobTouchTime = 0;

    // The in-window file choosers of the librarian.
    std::unique_ptr<FileBrowser> openBrowser, saveBrowser;
    bool openBrowserShown = false, saveBrowserShown = false;

    // Where the panels were drawn in this frame (for the frame hook).
    bool drewVectorPanel = false;
    VPanel::Point panelPosition{};
    float panelScale = 0;
    std::array<VPanel::Point, 32> widgetKnobCentres{};
    std::string machineStatusLine;  // the status line about the machine, as shown
};
