// The editor's construction and destruction, tabs, mouse input, panel pass and timer.
#include "apps/plugin_engine/editor/vq4k_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "apps/emulator/gui/panel_font.h"
#include "apps/plugin_engine/editor/input_backend.h"
#include "apps/plugin_engine/editor/panel_resources.h"
#include "apps/plugin_engine/vq4k_processor.h"
#include "vpanel/panel_layout.h"

namespace vq4keditor {

namespace {

// About 33 ticks a second. The demo-songs steps are checked only on a tick, so each can come up to
// a tick late, or more when the message thread is busy.
constexpr int kTimerMs = 30;
// A level has to differ by more than this from the last copy to ask for a repaint; a step of
// exactly 1/64 does not.
constexpr float kLedChange = 1.0f / 64.0f;
constexpr float kWheelNotch = 0.234375f;  // JUCE's wheel delta of one notch

// The demo songs: EXIT held, GLOBAL pressed after 200 ms, both released after 1.4 s.
constexpr int kExitRow = 4, kExitColumn = 0;
constexpr int kGlobalRow = 3, kGlobalColumn = 6;
// Compared with "greater than", so 199 ms is still too early and 200 ms is enough. The release
// time below works the same way, and both count from the start of the sequence.
constexpr uint32_t kGlobalAfterMs = 199;
constexpr uint32_t kReleaseAfterMs = 1399;

// An unset variable and an empty one give the same result, an empty string, which the constructor
// takes as "not asked for".
std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Decides whether a tick needs a repaint for the LCD. The character generator RAM is compared too,
// because redefining a character changes the picture while the text stays the same. A new snapshot
// field that affects the drawing has to be added here.
bool sameLcd(const LcdSnapshot& a, const LcdSnapshot& b) {
    return a.line1 == b.line1 && a.line2 == b.line2 && a.displayOn == b.displayOn && a.cursorOn == b.cursorOn &&
           a.blinkOn == b.blinkOn && a.cursorOnLine2 == b.cursorOnLine2 && a.cursorColumn == b.cursorColumn &&
           a.cgram == b.cgram;
}

}  // namespace

// The order matters. Both tabs' controls must exist before setSize, which leads to resized and its
// layout of both tabs, and before setTab, which shows or hides them. The timer starts last, so
// that a tick finds everything built.
Vq4kEditor::Vq4kEditor(Vq4kProcessor& processor) : juce::AudioProcessorEditor(processor), m_processor(processor) {
    clockMs = [] { return juce::Time::getMillisecondCounter(); };

    static constexpr const char* kTabNames[3] = {"Panel", "Settings", "Library"};
    for (int t = 0; t < 3; ++t) {
        auto button = std::make_unique<juce::TextButton>(kTabNames[t]);
        button->setColour(juce::TextButton::textColourOffId, kTextColour);
        button->setColour(juce::TextButton::textColourOnId, kTextColour);
        button->setColour(juce::TextButton::buttonOnColourId, kTabBackground);
        button->onClick = [this, t] { setTab(t); };
        addAndMakeVisible(*button);
        m_tabButtons[static_cast<size_t>(t)] = std::move(button);
    }
    buildSettingsTab();
    buildLibraryTab();

    m_typeface = loadPanelTypeface(panelFontCandidates());
    loadGlyphRomFor(m_processor.machineFolder);
    wirePanelModel();
    if (!m_processor.libraryPath.empty()) openLibrary(m_processor.libraryPath);

    // Read before setSize, because resized overwrites the processor's editorW with the new width.
    const int width = openingWidth(m_processor.editorW, m_processor.settingsEditorW);
    setResizable(true, true);
    setResizeLimits(kMinWidth, kMinHeight, kMaxWidth, kMaxHeight);
    setSize(width, heightForWidth(width));

    const int tab = m_processor.editorTab;
    // A stored tab number outside 0 to 2 opens the Panel tab.
    setTab(tab >= panelTab && tab <= libraryTab ? tab : panelTab);

    m_shotPath = environment("VQ4K_EDITORSHOT");
    if (!m_shotPath.empty()) {
        // Any count other than -1 makes the timer call runTestHooks on each tick, and keeps it
        // working while the editor is not showing.
        m_ticks = 0;
        setTab(panelTab);
    }
    m_testName = environment("VQ4K_EDITORTEST");
    if (m_testName == "follow") m_processor.knobFollow.store(true);

    startTimer(kTimerMs);
}

Vq4kEditor::~Vq4kEditor() {
    stopTimer();
    // An editor narrower than the minimum does not replace the saved width.
    if (getWidth() >= kMinWidth) {
        m_processor.settingsEditorW = std::min(getWidth(), kMaxWidth);
        m_processor.saveGlobalSettings();
    }
    // Closing the editor in the middle of the key sequence would leave EXIT and GLOBAL held in the
    // machine, as no later tick could release them. The state must return to 0 before
    // releaseHeldSwitches, since onSwitch drops every change while the sequence runs.
    if (m_demoState != 0) {
        m_processor.setKeyRaw(kGlobalRow, kGlobalColumn, false);
        m_processor.setKeyRaw(kExitRow, kExitColumn, false);
        m_demoState = 0;
    }
    releaseHeldSwitches();
    m_processor.endParameterGestures();
    m_programList->setModel(nullptr);
    // Closes an open dialog, whose callback holds a pointer to this editor.
    m_chooser.reset();
}

// Connects the panel model to its data. The model holds bare pointers into this editor and the
// processor, so a pass or a repaint sees the current values without copying, and both must outlive
// its use.
void Vq4kEditor::wirePanelModel() {
    m_model.ledLevels = m_ledLevels.data();
    m_model.ledPresent = m_ledPresent.data();
    m_model.onSwitch = [this](int row, int column, bool pressed) {
        // Clicks on the panel's keys are ignored during the demo-songs sequence, so that they
        // cannot disturb the keys it holds.
        if (m_demoState == 0) m_processor.setKeyFromEditor(row, column, pressed);
    };
    m_model.onKnob = [this](int mux, int channel, uint16_t value) {
        m_processor.setKnobFromEditor(mux, channel, value);
        // The flat knob index, eight channels to a mux: mux 1, channel 3 gives 11, and mux 3,
        // channel 7 gives 31, the last of the 32 knobs. The index and the time are kept for the
        // knob follow.
        m_lastMovedKnob = channel + 8 * mux;
        m_lastKnobMoveMs = clockMs();
    };
    m_model.knobValues = &m_processor.knobs[0][0];
    m_model.volume = &m_processor.volume;
    m_model.audioIn1Level = &m_processor.in1;
    m_model.audioIn2Level = &m_processor.in2;
}

void Vq4kEditor::loadGlyphRomFor(const std::string& machineFolder) {
    m_glyphs = loadGlyphRom(glyphRomPaths(machineFolder));
    // Remembered even when no ROM was found, so that the timer does not search the disk on every
    // tick. A ROM copied into the same folder later is picked up when the editor is next opened or
    // the folder changes.
    m_glyphFolder = machineFolder;
}

// Lays out the hidden tabs as well, so that changing tabs needs no layout. The panel needs nothing
// here, because panelBounds works out its rectangle on each call.
void Vq4kEditor::resized() {
    m_tabButtons[0]->setBounds(6, 4, 90, 22);
    m_tabButtons[1]->setBounds(100, 4, 90, 22);
    m_tabButtons[2]->setBounds(194, 4, 90, 22);
    const juce::Rectangle<int> below = getLocalBounds().withTrimmedTop(kTabStripHeight);
    layoutLibraryTab(below);
    layoutSettingsTab(below);
    m_processor.editorW = std::clamp(getWidth(), 0, kMaxWidth);
    m_repaint = true;
}

juce::Rectangle<float> Vq4kEditor::panelBounds() const {
    const juce::Rectangle<int> b = getLocalBounds();
    const Rect r = panelRect({static_cast<float>(b.getX()), static_cast<float>(b.getY()),
                              static_cast<float>(b.getWidth()), static_cast<float>(b.getHeight())});
    return {r.x, r.y, r.w, r.h};
}

// Selects a tab and stores it in the processor, so that the next editor opens on it.
void Vq4kEditor::setTab(int tab) {
    m_tab = tab;
    m_processor.editorTab = tab;
    for (int t = 0; t < 3; ++t)
        m_tabButtons[static_cast<size_t>(t)]->setToggleState(t == tab, juce::dontSendNotification);
    setSettingsVisible(tab == settingsTab);
    setLibraryVisible(tab == libraryTab);
    // Panel passes run only on the Panel tab, so a key still held or latched there could not be
    // released from another tab. It is let go on the way out.
    if (tab != panelTab) {
        releaseHeldSwitches();
        m_mouse.capturedId.clear();
    }
    m_repaint = true;
    repaint();
}

// The releases are sent first and the marks cleared afterwards, because the loop finds the held
// switches by those marks. A switch that is not down sends nothing.
void Vq4kEditor::releaseHeldSwitches() {
    for (int r = 0; r < VPanel::kSwitchRows; ++r)
        for (int c = 0; c < VPanel::kSwitchColumns; ++c)
            if (m_model.switchState[r][c] && m_model.onSwitch) m_model.onSwitch(r, c, false);
    std::memset(m_model.switchState, 0, sizeof m_model.switchState);
    std::memset(m_model.switchHeld, 0, sizeof m_model.switchHeld);
    std::memset(m_model.switchLatched, 0, sizeof m_model.switchLatched);
}

// --- mouse -------------------------------------------------------------------------------------

void Vq4kEditor::storeMouse(const juce::MouseEvent& e) {
    m_mouse.x = e.position.x;
    m_mouse.y = e.position.y;
}

// Only updates the record and asks for a repaint; without a button or the wheel there is nothing
// to operate, so no panel pass runs.
void Vq4kEditor::mouseMove(const juce::MouseEvent& e) {
    storeMouse(e);
    m_mouse.inside = 1;
    m_mouse.shift = e.mods.isShiftDown();
    m_repaint = true;
    repaint();
}

void Vq4kEditor::mouseExit(const juce::MouseEvent&) {
    m_mouse.inside = 0;
    m_repaint = true;
    repaint();
}

void Vq4kEditor::mouseDown(const juce::MouseEvent& e) {
    storeMouse(e);
    m_mouse.inside = 1;
    m_mouse.down = 1;
    m_mouse.pressed = 1;
    m_mouse.shift = e.mods.isShiftDown();
    // The drag is measured from the point of the press: a press at y = 200 and a first drag event
    // at 190 give -10, whatever the mouse did before.
    m_mouse.lastY = m_mouse.y;
    m_mouse.capturedId.clear();
    runPanelInput();
}

void Vq4kEditor::mouseDrag(const juce::MouseEvent& e) {
    storeMouse(e);
    m_mouse.shift = e.mods.isShiftDown();
    m_mouse.dragAccum += m_mouse.y - m_mouse.lastY;
    m_mouse.lastY = m_mouse.y;
    runPanelInput();
}

// The capture is dropped and the button marked up before the pass, so that this pass is the one
// that sees the release.
void Vq4kEditor::mouseUp(const juce::MouseEvent& e) {
    storeMouse(e);
    m_mouse.capturedId.clear();
    m_mouse.down = 0;
    runPanelInput();
}

void Vq4kEditor::mouseDoubleClick(const juce::MouseEvent& e) {
    storeMouse(e);
    m_mouse.doubleClicked = 1;
    runPanelInput();
}

void Vq4kEditor::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) {
    storeMouse(e);
    m_mouse.inside = 1;
    m_mouse.shift = e.mods.isShiftDown();
    // A reversed scroll direction is undone, so the wheel turns a knob the same way under either
    // system setting.
    const float delta = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    // Turned into notches and added up: a delta of 0.46875 counts as 2. Fractions from smooth
    // scrolling are kept.
    m_mouse.wheel += delta / kWheelNotch;
    runPanelInput();
}

// drawPanel is run here for its hit tests, with the backend that reads the mouse record. Switches
// and knobs report through the model's callbacks; the volume and input levels report through the
// two flags, which are therefore cleared before the pass and read after it.
void Vq4kEditor::runPanelInput() {
    if (m_tab != panelTab) return;
    m_model.audioInChanged = 0;
    m_model.volumeChanged = 0;
    InputBackend input(m_mouse);
    const juce::Rectangle<float> r = panelBounds();
    VPanel::drawPanel(m_model, input, {r.getX(), r.getY()}, {r.getWidth(), r.getHeight()});
    if (m_model.audioInChanged) m_processor.syncLevelParameters();
    if (m_model.volumeChanged) m_processor.syncVolumeParameter();
    // These parts describe one event and are used up by the pass; left standing, one wheel notch
    // would turn the knob again on the next pass. Position, button and shift are lasting states
    // and stay.
    m_mouse.pressed = 0;
    m_mouse.doubleClicked = 0;
    m_mouse.dragAccum = 0.0f;
    m_mouse.wheel = 0.0f;
    m_repaint = true;
    repaint();
}

// Two passes are needed, one with the button down and one with it up, as a real click would give.
// One scale serves both axes: with a panel 917 pixels wide it is 0.5, so the design point (1000,
// 400) lies 500 right of and 200 below the panel's corner.
void Vq4kEditor::simulateClick(float designX, float designY, bool shift) {
    const juce::Rectangle<float> r = panelBounds();
    const float s = r.getWidth() / VPanel::kDesignWidth;
    m_mouse.x = r.getX() + designX * s;
    m_mouse.y = r.getY() + designY * s;
    m_mouse.inside = 1;
    m_mouse.down = 1;
    m_mouse.pressed = 1;
    m_mouse.shift = shift;
    m_mouse.capturedId.clear();
    runPanelInput();
    m_mouse.down = 0;
    m_mouse.capturedId.clear();
    runPanelInput();
    m_mouse.inside = 0;
}

// --- timer -------------------------------------------------------------------------------------

void Vq4kEditor::startDemoSongs() {
    if (m_demoState != 0) return;
    m_demoState = 1;
    m_demoStartMs = clockMs();
}

// Takes at most one step per tick, so EXIT is down for at least one tick before GLOBAL follows,
// even when ticks come late. The unsigned subtraction survives the wrap of the millisecond count:
// a start at 4294967290 and a present count of 4 give 10.
void Vq4kEditor::runDemoSongs() {
    const uint32_t elapsed = clockMs() - m_demoStartMs;
    switch (m_demoState) {
        case 1:
            m_processor.setKeyRaw(kExitRow, kExitColumn, true);
            m_demoState = 2;
            break;
        case 2:
            if (elapsed > kGlobalAfterMs) {
                m_processor.setKeyRaw(kGlobalRow, kGlobalColumn, true);
                m_demoState = 3;
            }
            break;
        case 3:
            if (elapsed > kReleaseAfterMs) {
                m_processor.setKeyRaw(kGlobalRow, kGlobalColumn, false);
                m_processor.setKeyRaw(kExitRow, kExitColumn, false);
                m_demoState = 0;
            }
            break;
        default: break;
    }
}

bool Vq4kEditor::copyMachineDisplay() {
    bool changed = false;
    float levels[VPanel::kLedCells];
    LcdSnapshot lcd{};
    if (m_processor.machineLedLevels(levels)) {
        for (int i = 0; i < VPanel::kLedCells; ++i) {
            if (std::fabs(levels[i] - m_ledLevels[static_cast<size_t>(i)]) > kLedChange) changed = true;
            m_ledLevels[static_cast<size_t>(i)] = levels[i];
        }
    } else {
        // Without a machine the LEDs go dark and the display off, but only if something was still
        // lit. Later ticks then report no change and cause no repaints.
        const bool lit = std::any_of(m_ledLevels.begin(), m_ledLevels.end(), [](float v) { return v != 0.0f; });
        if (lit || m_lcd.displayOn) {
            m_ledLevels.fill(0.0f);
            m_lcd.displayOn = false;
            changed = true;
        }
        return changed;
    }
    if (m_processor.machineLcd(lcd) && !sameLcd(lcd, m_lcd)) {
        m_lcd = lcd;
        changed = true;
    }
    return changed;
}

// Writes only to the labels of the selected tab, and only when the text differs, so an unchanged
// status does not redraw a label on every tick.
void Vq4kEditor::updateLabels() {
    const juce::String librarian(m_processor.librarian.statusText());
    if (m_tab == libraryTab && m_libraryStatus->getText() != librarian)
        m_libraryStatus->setText(librarian, juce::dontSendNotification);
    if (m_tab == settingsTab) {
        if (m_settingsStatus->getText() != librarian) m_settingsStatus->setText(librarian, juce::dontSendNotification);
        const juce::String version = "VQ4400R v0.9.8\n" + juce::String(m_processor.statusText()) +
                                     juce::String::formatted("\npanel draw %.1f ms", m_lastPaintMs);
        if (m_versionLabel->getText() != version) m_versionLabel->setText(version, juce::dontSendNotification);
    }
}

void Vq4kEditor::timerCallback() {
    // Comes before the early return, so that a gesture is closed for the host even when the editor
    // is hidden.
    if (!juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown()) m_processor.endParameterGestures();
    // A hidden editor skips the rest, except during test hooks or the demo songs, whose held keys
    // still have to be released on time.
    if (!isShowing() && m_ticks == -1 && m_demoState == 0) return;
    if (m_ticks != -1) runTestHooks();
    if (m_demoState != 0) runDemoSongs();

    // The glyph table follows the machine folder (a folder chosen in Settings has its own).
    if (m_processor.machineFolder != m_glyphFolder) {
        loadGlyphRomFor(m_processor.machineFolder);
        m_repaint = true;
    }
    bool changed = copyMachineDisplay();
    updateLabels();
    if (m_tab == panelTab && followKnobs()) changed = true;
    // m_repaint collects the requests made between ticks by callbacks that do not repaint
    // themselves. It is cleared here, so one request leads to one repaint from the timer.
    if (m_repaint || changed) {
        m_repaint = false;
        ++m_timerRepaints;
        repaint();
    }
}

}  // namespace vq4keditor
