// The Settings tab: the plug-in's options (each change applied to the processor and saved to
// the global settings file at once), the output boost, the demo songs, program transfer to
// and from the instrument, and the machine-folder choice.
#include <algorithm>

#include "apps/emulator/library/file_name.h"
#include "apps/plugin_engine/editor/vq4k_editor.h"
#include "apps/plugin_engine/vq4k_processor.h"

namespace vq4keditor {

namespace {

// The height in pixels of one row of controls. Twelve rows of the layout use it, so one pixel more
// here makes the whole tab twelve pixels taller.
constexpr int kRow = 30;

// The empty first argument is the component's name; the text shown is the second. The caller gets
// ownership and still has to add the label to the editor.
std::unique_ptr<juce::Label> makeLabel(const juce::String& text, juce::Justification justification) {
    auto label = std::make_unique<juce::Label>(juce::String(), text);
    label->setColour(juce::Label::textColourId, kTextColour);
    label->setJustificationType(justification);
    return label;
}

std::unique_ptr<juce::ToggleButton> makeToggle(const juce::String& text, bool on) {
    auto toggle = std::make_unique<juce::ToggleButton>(text);
    toggle->setColour(juce::ToggleButton::textColourId, kTextColour);
    toggle->setColour(juce::ToggleButton::tickColourId, kTextColour);
    // The starting state is set without a notification, so filling in a stored option does not
    // count as a change made by the user.
    toggle->setToggleState(on, juce::dontSendNotification);
    return toggle;
}

// Takes a row of n pixels from the top of the area, or what is left when that is less.
juce::Rectangle<int> takeRow(juce::Rectangle<int>& area, int n) {
    return area.removeFromTop(std::min(n, area.getHeight()));
}
// The same cut from the left edge: the area shrinks by what is taken, so successive calls place
// controls side by side. With 100 pixels left, a request for 260 yields 100 and leaves an empty
// area.
juce::Rectangle<int> takeLeft(juce::Rectangle<int>& area, int n) {
    return area.removeFromLeft(std::min(n, area.getWidth()));
}
// Lets a row that takeRow has just returned be cut without naming it first. Inside the body the
// parameter is an lvalue, so the call goes to the overload above and does not recurse.
juce::Rectangle<int> takeLeft(juce::Rectangle<int>&& area, int n) { return takeLeft(area, n); }

}  // namespace

// An existing extension is replaced, not added to: "bank.bin" becomes "bank.syx", while "bank.SYX"
// stays as it is because the comparison ignores case.
juce::File syxSaveTarget(const juce::File& chosen) {
    return chosen.hasFileExtension(".syx") ? chosen : chosen.withFileExtension(".syx");
}

// Creates every control of the tab once, from the constructor, with the processor's present
// values. The controls are added hidden; setSettingsVisible shows them and layoutSettingsTab
// places them, and both dereference these pointers, so this has to run before the first resize or
// tab change. The callbacks write straight to the processor and then save.
void Vq4kEditor::buildSettingsTab() {
    Vq4kProcessor& p = m_processor;
    // The atomic options: each toggle exchanges its value and saves.
    struct AtomicOption {
        const char* text;
        std::atomic<bool>* value;
    };
    // The order of the calls is the order of the rows from top to bottom. The returned raw pointer
    // stays valid when the vector grows, because the vector moves only the unique_ptr and not the
    // toggle it owns.
    auto addToggle = [this](std::unique_ptr<juce::ToggleButton> toggle) {
        addChildComponent(*toggle);
        m_optionToggles.push_back(std::move(toggle));
        return m_optionToggles.back().get();
    };

    juce::ToggleButton* mic2 = addToggle(makeToggle("AUDIO IN 2 = MIC  (rear panel switch SW1; off = LINE)", p.mic2));
    mic2->onClick = [this, mic2] {
        // The new value is stored first, since the calls after it take no argument and can only
        // work from the processor's state. Ending the gestures here spares the host from waiting
        // for the next timer tick.
        m_processor.mic2 = mic2->getToggleState();
        m_processor.syncLevelParameters();
        m_processor.endParameterGestures();
        m_processor.saveGlobalSettings();
    };
    juce::ToggleButton* dac20 =
        addToggle(makeToggle("DAC 20-bit  (the AK4522 hears the 20 MSBs; off = all 24 bits)", p.dac20));
    dac20->onClick = [this, dac20] {
        // Unlike the options in the table below, this one needs a second step: the value is stored
        // and then applied by applyDac20.
        m_processor.dac20 = dac20->getToggleState();
        m_processor.applyDac20();
        m_processor.saveGlobalSettings();
    };
    const AtomicOption atomics[] = {
        {"Host tempo -> MIDI clock  (for GLOBAL: MIDI Clock = Ext; 24 clocks a quarter into MIDI IN)", &p.hostClock},
        {"Host transport -> Start / Stop  (the arpeggiator starts on a quarter note with the host)", &p.transportMsgs},
        {"MIDI OUT SysEx -> host  (off for hosts that stop on a plugin's SysEx output, e.g. VSTHost)", &p.sysexOut},
        {"POWER switch on the Master VOLUME: off at the minimum, as on the unit (off: a fade to 0 keeps it running)",
         &p.powerSwitch},
    };
    for (const AtomicOption& o : atomics) {
        juce::ToggleButton* t = addToggle(makeToggle(o.text, o.value->load()));
        // The pointer is copied out of the table because the table is local and gone by the time
        // of a click. It points into the processor, which has to outlive the editor.
        std::atomic<bool>* value = o.value;
        t->onClick = [this, t, value] {
            value->exchange(t->getToggleState());
            m_processor.saveGlobalSettings();
        };
    }

    m_boostSlider = std::make_unique<juce::Slider>(juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft);
    m_boostSlider->setRange(0.0, 12.0, 1.0);
    m_boostSlider->setTextValueSuffix(" dB");
    m_boostSlider->setTextBoxStyle(juce::Slider::TextBoxLeft, false, 60, 22);
    m_boostSlider->setColour(juce::Slider::textBoxTextColourId, kTextColour);
    // A stored boost outside the slider's range is brought to its nearest end, so 20 shows as 12
    // and -3 as 0. Without a notification, opening the editor neither changes the gain nor saves.
    m_boostSlider->setValue(std::clamp(p.boostDb.load(), 0, 12), juce::dontSendNotification);
    m_boostSlider->onValueChange = [this] {
        // The slider moves in steps of 1, so the cast to int loses nothing. The value must be in
        // place before updateOutputGain, which is not handed the boost.
        m_processor.boostDb.exchange(static_cast<int>(m_boostSlider->getValue()));
        m_processor.updateOutputGain();
        m_processor.saveGlobalSettings();
    };
    addChildComponent(*m_boostSlider);
    m_boostLabel = makeLabel("Output boost after the VOLUME pot (+dB, above 0 dB full scale the host clips)",
                             juce::Justification::centredLeft);
    addChildComponent(*m_boostLabel);

    m_knobFollowToggle = makeToggle("Knobs show the program  (off: a pot stays where you leave it, as on the unit)",
                                    p.knobFollow.load());
    m_knobFollowToggle->onClick = [this] {
        m_processor.knobFollow.store(m_knobFollowToggle->getToggleState());
        m_processor.saveGlobalSettings();
        // The timer calls followKnobs only while the Panel tab is selected, so the switch from
        // Settings is carried out here. Its result is not needed, as the next line asks for a
        // repaint in either case.
        followKnobs();
        m_repaint = true;
    };
    addChildComponent(*m_knobFollowToggle);
    m_dspThreadToggle = makeToggle(
        "DSP on a second core  (less load on the host's audio thread, more CPU in total; from the next start)",
        p.dspThread.load());
    m_dspThreadToggle->onClick = [this] {
        // This callback only stores and saves the choice; it does not touch a running DSP, which
        // is why the button's text speaks of the next start.
        m_processor.dspThread.exchange(m_dspThreadToggle->getToggleState());
        m_processor.saveGlobalSettings();
    };
    addChildComponent(*m_dspThreadToggle);

    m_demoButton = std::make_unique<juce::TextButton>("Demo songs  (EXIT + GLOBAL)");
    m_demoButton->onClick = [this] { startDemoSongs(); };
    addChildComponent(*m_demoButton);

    m_loadSyxButton = std::make_unique<juce::TextButton>("Load .syx...");
    m_loadSyxButton->onClick = [this] {
        launchChooser(std::make_unique<juce::FileChooser>("Load a .syx into the VQ4400R", juce::File(), "*.syx"),
                      juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                      [this](const juce::FileChooser& fc) {
                          const juce::File f = fc.getResult();
                          // A cancelled dialog gives an empty file, which fails the test and loads
                          // nothing. Progress and errors are not handled here: updateLabels copies
                          // the librarian's status text into the label below the buttons.
                          if (f.existsAsFile()) m_processor.librarian.loadSyx(f.getFullPathName().toStdString());
                      });
    };
    addChildComponent(*m_loadSyxButton);

    m_saveAllButton = std::make_unique<juce::TextButton>("Save all programs as .syx...");
    m_saveAllButton->onClick = [this] {
        launchChooser(std::make_unique<juce::FileChooser>("Save all 128 programs", juce::File(), "*.syx"),
                      juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                          juce::FileBrowserComponent::warnAboutOverwriting,
                      [this](const juce::FileChooser& fc) {
                          // A cancelled dialog ends here, before an extension is put on an empty
                          // name.
                          if (fc.getResult() == juce::File()) return;
                          const std::string path = syxSaveTarget(fc.getResult()).getFullPathName().toStdString();
                          ProgramLibrarian& librarian = m_processor.librarian;
                          // The state is tested when the dialog answers, not when the button is
                          // pressed, because a transfer may have begun while the dialog was open.
                          // The path and name of that transfer must not be overwritten.
                          if (librarian.state != ProgramLibrarian::kIdle) return;
                          // Path and display name are set before the request goes out, so they are
                          // in place when the reply to askChannel leads on to receiving all
                          // programs.
                          librarian.savePath = path;
                          librarian.displayName = fileNameOf(path);
                          librarian.askChannel(ProgramLibrarian::kReceiveAll);
                      });
    };
    addChildComponent(*m_saveAllButton);

    m_settingsStatus = makeLabel({}, juce::Justification::centredLeft);
    addChildComponent(*m_settingsStatus);

    m_folderButton = std::make_unique<juce::TextButton>("Choose the VQ4400 folder...");
    m_folderButton->onClick = [this] {
        launchChooser(std::make_unique<juce::FileChooser>(
                          "The folder with flash.bin and boot-362.bin (beside it or in 'full FW')",
                          juce::File(juce::String(m_processor.machineFolder))),
                      juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                      [this](const juce::FileChooser& fc) {
                          const juce::File folder = fc.getResult();
                          // Cancelling, or picking something that is not a folder, leaves the
                          // present machine folder in use.
                          if (!folder.isDirectory()) return;
                          // The LCD's character ROM is not reloaded here. The timer sees that the
                          // processor's folder differs from m_glyphFolder and loads it then.
                          m_processor.setMachineFolder(folder.getFullPathName().toStdString());
                          m_repaint = true;
                      });
    };
    addChildComponent(*m_folderButton);

    m_helpLabel = makeLabel(
        "Panel: drag a knob up / down (Shift = fine), mouse wheel, double-click = centre.\nShift+click a program key "
        "1-16 or EXIT: it stays held (amber ring) - chords on the pads, or EXIT held while you press GLOBAL (demo "
        "songs). Click it again to let it go.\nPOWER / VOLUME is the plugin's output level; AUDIO IN 1 / 2 are the "
        "input level pots. The host routes its input bus to AUDIO IN 1 (left) and 2 (right).",
        juce::Justification::topLeft);
    addChildComponent(*m_helpLabel);
    m_versionLabel = makeLabel({}, juce::Justification::topLeft);
    addChildComponent(*m_versionLabel);
}

// Shows a dialog without blocking and returns at once; the callback runs later on the message
// thread. The chooser has to be a member, since destroying it ends the dialog, and so only one
// dialog can be open at a time.
void Vq4kEditor::launchChooser(std::unique_ptr<juce::FileChooser> chooser, int flags,
                               std::function<void(const juce::FileChooser&)> done) {
    m_chooser = std::move(chooser);  // replaces, and so closes, the one before
    // The callback is moved into the lambda because the parameter is gone long before the user
    // answers.
    m_chooser->launchAsync(flags, [done = std::move(done)](const juce::FileChooser& fc) { done(fc); });
}

// The controls are created hidden, so a new one must be added to this list, or it will never
// appear. The option toggles come from their own vector and need no entry.
void Vq4kEditor::setSettingsVisible(bool visible) {
    for (auto& t : m_optionToggles) t->setVisible(visible);
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             m_boostSlider.get(), m_boostLabel.get(), m_knobFollowToggle.get(), m_dspThreadToggle.get(),
             m_demoButton.get(), m_loadSyxButton.get(), m_saveAllButton.get(), m_settingsStatus.get(),
             m_folderButton.get(), m_helpLabel.get(), m_versionLabel.get()})
        c->setVisible(visible);
}

// Cuts rows off the top of the area, so the order of the statements is the order on screen. The
// rows and gaps add up to 586 pixels, 618 with the two margins of 16. In a lower area the last
// controls suffer first: at 600 pixels the version label gets 30 of its 48.
void Vq4kEditor::layoutSettingsTab(juce::Rectangle<int> area) {
    area = area.reduced(24, 16);
    for (auto& t : m_optionToggles) t->setBounds(takeRow(area, kRow));
    juce::Rectangle<int> boost = takeRow(area, kRow);
    m_boostSlider->setBounds(takeLeft(boost, 260));
    // The label takes whatever width the slider leaves: in an area 800 pixels wide, 752 remain
    // inside the margins and 492 of them go to the label.
    m_boostLabel->setBounds(boost);
    m_knobFollowToggle->setBounds(takeRow(area, kRow));
    m_dspThreadToggle->setBounds(takeRow(area, kRow));
    takeRow(area, 10);
    m_demoButton->setBounds(takeLeft(takeRow(area, kRow), 300));
    takeRow(area, 10);
    juce::Rectangle<int> transfer = takeRow(area, kRow);
    m_loadSyxButton->setBounds(takeLeft(transfer, 180));
    takeLeft(transfer, 10);
    m_saveAllButton->setBounds(takeLeft(transfer, 260));
    m_settingsStatus->setBounds(takeRow(area, 26));
    takeRow(area, 6);
    m_folderButton->setBounds(takeLeft(takeRow(area, kRow), 300));
    takeRow(area, 16);
    m_helpLabel->setBounds(takeRow(area, 110));
    m_versionLabel->setBounds(takeRow(area, 48));
}

}  // namespace vq4keditor
