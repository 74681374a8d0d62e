// The plug-in's editor window: three tabs under a 30-pixel strip. "Panel" shows the
// instrument's front panel, drawn and operated through the front-panel view with the
// editor's two backends (draw_backend.h, input_backend.h); "Settings" holds the plug-in's
// options and the machine-folder choice; "Library" lists the programs of a .syx file.
//
// A 30 ms timer copies the machine's LED levels and LCD into the editor, makes the drawn
// knobs follow the current program, runs the demo-songs key sequence, keeps the labels
// current and repaints when something changed. Mouse events on the Panel tab run a panel
// pass through the input backend, which turns them into the processor's switch and knob
// changes.
//
// Everything here runs on the host's message thread. The editor reads the machine only
// through the processor (LED levels, LCD snapshot, RAM bytes) and changes it only through
// the processor's operations.
//
// The parts live in: vq4k_editor.cpp (construction, tabs, mouse, timer), editor_paint.cpp
// (painting and the LCD), knob_follow.cpp, settings_tab.cpp, library_tab.cpp and
// editor_test_hooks.cpp (the screenshot and test sequences of VQ4K_EDITORSHOT and
// VQ4K_EDITORTEST).
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/emulator/library/syx_format.h"
#include "apps/plugin_engine/editor/editor_geometry.h"
#include "apps/plugin_engine/editor/panel_mouse_state.h"
#include "machine/lcd_text_model.h"
#include "vpanel/lcd_image.h"
#include "vpanel/panel_model.h"

class Vq4kProcessor;

namespace vq4keditor {

using LibraryProgram = syx::Program;  // name and the program's 254 bytes

enum Tab : int { panelTab = 0, settingsTab = 1, libraryTab = 2 };

// The colours of the tabs' controls.
inline const juce::Colour kTextColour{236, 242, 244};
inline const juce::Colour kTabBackground{44, 96, 114};
inline const juce::Colour kListBackground{24, 30, 34};

// The number a library row shows: A01 to H16 in a library of exactly 128 programs, else the
// row's number from 1.
juce::String libraryRowNumber(int row, int programCount);

// The file a "Save all programs" choice writes: the chosen file with the extension ".syx"
// unless it has that extension already (in any case).
juce::File syxSaveTarget(const juce::File& chosen);

class Vq4kEditor : public juce::AudioProcessorEditor, public juce::Timer, public juce::ListBoxModel {
public:
    explicit Vq4kEditor(Vq4kProcessor& processor);
    ~Vq4kEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    void timerCallback() override;

    // The library list.
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& e) override;

    // One panel pass over the mouse record (Panel tab only): the widgets' hit tests report
    // switch and knob changes; the one-shot mouse parts are consumed.
    void runPanelInput();
    void setTab(int tab);
    // Releases every switch the panel holds (through onSwitch) and clears its switch marks.
    void releaseHeldSwitches();
    // The panel's rectangle in the editor.
    juce::Rectangle<float> panelBounds() const;
    // Press and release at a point of the panel's design (1834 x 951 units).
    void simulateClick(float designX, float designY, bool shift);
    // Points the panel's knobs at the program's values or the processor's; true when the
    // drawn knobs changed.
    bool followKnobs();
    // Reads the .syx file at path into the library list; on failure the list stays.
    void openLibrary(const std::string& path);
    // Starts the demo-songs key sequence unless it runs.
    void startDemoSongs();

    // Draws the 16 x 2 LCD from the stored snapshot into the rectangle.
    void paintLcd(juce::Graphics& g, juce::Rectangle<float> area);

    // --- state the tests look at ------------------------------------------------------------
    int selectedTab() const { return m_tab; }
    bool repaintPending() const { return m_repaint; }
    int timerRepaints() const { return m_timerRepaints; }  // repaints the timer asked for
    int demoState() const { return m_demoState; }
    double lastPaintMs() const { return m_lastPaintMs; }
    const VPanel::GlyphRom& glyphRom() const { return m_glyphs; }
    PanelModel& panelModel() { return m_model; }
    juce::Rectangle<int> staticImageBounds() const { return m_staticImage.getBounds(); }
    const std::array<uint16_t, 32>& drawnKnobs() const { return m_drawnKnobs; }
    const std::vector<LibraryProgram>& library() const { return m_library; }
    const float* ledLevels() const { return m_ledLevels.data(); }
    PanelMouseState& mouseState() { return m_mouse; }
    juce::ListBox& programList() { return *m_programList; }
    juce::Label& libraryPathLabel() { return *m_pathLabel; }
    juce::Label& libraryStatusLabel() { return *m_libraryStatus; }
    juce::Label& settingsStatusLabel() { return *m_settingsStatus; }
    juce::Label& versionLabel() { return *m_versionLabel; }
    juce::ToggleButton& dspThreadToggle() { return *m_dspThreadToggle; }
    juce::Slider& boostSlider() { return *m_boostSlider; }
    juce::TextButton& tabButton(int tab) { return *m_tabButtons[static_cast<size_t>(tab)]; }

    // The millisecond tick count the timer, the demo songs and the knob follow go by (the
    // system's by default; tests set their own).
    std::function<uint32_t()> clockMs;

private:
    void wirePanelModel();
    void buildSettingsTab();
    void buildLibraryTab();
    void layoutSettingsTab(juce::Rectangle<int> area);
    void layoutLibraryTab(juce::Rectangle<int> area);
    void setSettingsVisible(bool visible);
    void setLibraryVisible(bool visible);
    void updateLabels();
    void launchChooser(std::unique_ptr<juce::FileChooser> chooser, int flags,
                       std::function<void(const juce::FileChooser&)> done);
    void loadGlyphRomFor(const std::string& machineFolder);
    void storeMouse(const juce::MouseEvent& e);
    // The LED and LCD copy of a timer tick; true when something visible changed.
    bool copyMachineDisplay();
    void runDemoSongs();
    void runTestHooks();
    void writeScreenshot();
    void paintPanel(juce::Graphics& g);
    void paintOverlay(juce::Graphics& g, juce::Rectangle<float> panel);

    Vq4kProcessor& m_processor;
    PanelModel m_model;
    std::array<float, VPanel::kLedCells> m_ledLevels{};
    std::array<uint8_t, VPanel::kLedCells> m_ledPresent{};
    LcdSnapshot m_lcd{};
    VPanel::GlyphRom m_glyphs;
    std::string m_glyphFolder;  // the machine folder the glyph table was looked up in
    juce::Typeface::Ptr m_typeface;
    juce::Image m_staticImage;
    PanelMouseState m_mouse;
    int m_tab = panelTab;
    bool m_repaint = true;
    int m_timerRepaints = 0;
    int m_demoState = 0;
    uint32_t m_demoStartMs = 0;
    double m_lastPaintMs = 0.0;

    // Knob follow.
    std::array<uint16_t, 32> m_drawnKnobs{};
    int m_lastMovedKnob = -1;
    uint32_t m_lastKnobMoveMs = 0;
    std::array<bool, 32> m_movedByUser{};
    uint64_t m_programHash = 0;

    std::vector<LibraryProgram> m_library;
    std::unique_ptr<juce::FileChooser> m_chooser;

    // Test hooks.
    std::string m_shotPath;
    std::string m_testName;
    std::string m_extraReport;
    int m_ticks = -1;
    uint8_t m_followBytes[3] = {};

    // Controls: the tab strip.
    std::array<std::unique_ptr<juce::TextButton>, 3> m_tabButtons;
    // Settings.
    std::vector<std::unique_ptr<juce::ToggleButton>> m_optionToggles;  // mic2 .. powerSwitch
    std::unique_ptr<juce::Slider> m_boostSlider;
    std::unique_ptr<juce::Label> m_boostLabel;
    std::unique_ptr<juce::ToggleButton> m_knobFollowToggle;
    std::unique_ptr<juce::ToggleButton> m_dspThreadToggle;
    std::unique_ptr<juce::TextButton> m_demoButton;
    std::unique_ptr<juce::TextButton> m_loadSyxButton;
    std::unique_ptr<juce::TextButton> m_saveAllButton;
    std::unique_ptr<juce::Label> m_settingsStatus;
    std::unique_ptr<juce::TextButton> m_folderButton;
    std::unique_ptr<juce::Label> m_helpLabel;
    std::unique_ptr<juce::Label> m_versionLabel;
    // Library.
    std::unique_ptr<juce::TextButton> m_openSyxButton;
    std::unique_ptr<juce::Label> m_pathLabel;
    std::unique_ptr<juce::ListBox> m_programList;
    std::unique_ptr<juce::Label> m_libraryStatus;
};

}  // namespace vq4keditor

using vq4keditor::Vq4kEditor;
