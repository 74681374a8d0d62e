/*
 * Builds the tool's panel and connects its controls to jobs, which does the lengthy work, and to
 * transport, which holds the MIDI ports. Checking the unit opens the selected ports; installing
 * and reading open none themselves and work with those already open. A timer copies the progress
 * and sets which controls are enabled, so jobs need not touch the controls. Text for the log is
 * passed to the message thread, whichever thread it comes from.
 */
#include "apps/flash_tool/gui/main_component.h"

#include "apps/flash_tool/ipl/byte_file.h"

namespace {

void setUpLabel(juce::Label& label, const juce::String& text, float fontSize) {
    label.setText(text, juce::dontSendNotification);
    label.setFont(juce::Font(fontSize, juce::Font::plain));
    label.setJustificationType(juce::Justification::topLeft);
}

}  // namespace

// The jobs object reports through appendLog, which may be called from another thread. self is what
// lets a log line still under way find out that the component is gone.
MainComponent::MainComponent() : jobs(transport, [this](const std::string& line) { appendLog(line); }), self(this) {
    setUpLabel(warningLabel,
               "ONLY for a TAVI VQ4400 or VQ4400R.\nNEVER use this with an VQ4400B or VQ4400BR - other hardware and "
               "firmware: it can make the unit unusable.",
               17.0f);
    warningLabel.setColour(juce::Label::textColourId, juce::Colour(255, 90, 80));
    riskToggle.setButtonText(
        "My unit is an VQ4400 or VQ4400R (no B in its name) and I accept the risk of a firmware update");
    riskToggle.setToggleState(false, juce::dontSendNotification);
    setUpLabel(portsHint,
               "MIDI: the computer's OUT to the unit's MIDI IN, the unit's MIDI OUT to the computer's IN (two "
               "separate ports).",
               15.0f);
    refreshButton.setButtonText("Refresh ports");
    setUpLabel(updateModeHint,
               "Update mode: switch the unit off, hold WRITE and the arpeggiator's TYPE key, switch it on. The LCD "
               "shows \"IPL s.p.u\".",
               15.0f);
    checkButton.setButtonText("1. Check the unit");
    chooseButton.setButtonText("Choose TAVI's p662v107.sys...");
    setUpLabel(systemFileLabel, "The VQ4400 system updater v1.07 comes from TAVI's web site (not included).", 15.0f);
    installButton.setButtonText("2. Install the flash-dump update");
    restoreButton.setButtonText("Restore the original v1.07");
    readButton.setButtonText("3. Read the whole flash (1 MB, about 10 min)");
    stopButton.setButtonText("Stop");
    progressBar.setPercentageDisplay(true);
    logEditor.setMultiLine(true, true);
    logEditor.setReadOnly(true);
    logEditor.setScrollbarsShown(true);
    logEditor.setFont(juce::Font(juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::plain));

    // A control missing from this list would never be shown; a new one needs an entry here and
    // bounds in resized().
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &warningLabel, &riskToggle, &portsHint, &inputCombo, &outputCombo, &refreshButton, &updateModeHint,
             &checkButton, &chooseButton, &systemFileLabel, &installButton, &restoreButton, &readButton, &stopButton,
             &progressBar, &logEditor})
        addAndMakeVisible(c);

    // Applies the change at once instead of at the next timer tick.
    riskToggle.onClick = [this] { updateEnabledStates(); };
    refreshButton.onClick = [this] { refreshPorts(); };
    checkButton.onClick = [this] { checkUnit(); };
    chooseButton.onClick = [this] { chooseSystemFile(); };
    // true installs the flash-dump image, false the system file as it was chosen.
    installButton.onClick = [this] { confirmAndInstall(true); };
    restoreButton.onClick = [this] { confirmAndInstall(false); };
    readButton.onClick = [this] { chooseDumpFile(); };
    stopButton.onClick = [this] { jobs.requestStop(); };

    // The port lists are filled first, setSize then triggers the layout, and the timer starts
    // last, when everything its callback uses has been set up.
    refreshPorts();
    setSize(kWidth, kHeight);
    updateEnabledStates();
    startTimer(10);
}

// The jobs capture this, so the running one must have ended before any member is destroyed. The
// request comes before join, which would otherwise wait for the job's full length.
MainComponent::~MainComponent() {
    stopTimer();
    jobs.requestStop();
    jobs.join();
}

void MainComponent::paint(juce::Graphics& g) { g.fillAll(backgroundColour()); }

void MainComponent::resized() {
    auto area = getLocalBounds().reduced(14);
    // Each call cuts a strip off the top of the remaining area; a call whose result is ignored
    // leaves a gap. The strips add up to 370 pixels and the margins to 28, so the log gets the
    // component's height less 398.
    auto row = [&area](int height) { return area.removeFromTop(height); };
    warningLabel.setBounds(row(66));
    riskToggle.setBounds(row(26));
    row(10);
    portsHint.setBounds(row(20));
    {
        auto r = row(28);
        inputCombo.setBounds(r.removeFromLeft(300));
        r.removeFromLeft(8);
        outputCombo.setBounds(r.removeFromLeft(300));
        r.removeFromLeft(8);
        refreshButton.setBounds(r);
    }
    row(8);
    updateModeHint.setBounds(row(36));
    checkButton.setBounds(row(30).removeFromLeft(260));
    row(8);
    {
        auto r = row(28);
        chooseButton.setBounds(r.removeFromLeft(260));
        r.removeFromLeft(8);
        systemFileLabel.setBounds(r);
    }
    row(6);
    {
        auto r = row(30);
        installButton.setBounds(r.removeFromLeft(300));
        r.removeFromLeft(8);
        restoreButton.setBounds(r.removeFromLeft(220));
    }
    row(6);
    {
        auto r = row(30);
        readButton.setBounds(r.removeFromLeft(380));
        r.removeFromLeft(8);
        stopButton.setBounds(r.removeFromLeft(100));
    }
    row(8);
    progressBar.setBounds(row(22));
    row(8);
    logEditor.setBounds(area);
}

// Finds a button by its exact visible text, so the texts must differ from one another and callers
// must follow any change of wording. An unknown text stops at the assertion in a debug build and
// otherwise yields the Stop button.
juce::Button& MainComponent::button(const juce::String& text) {
    for (juce::TextButton* b :
         {&refreshButton, &checkButton, &chooseButton, &installButton, &restoreButton, &readButton, &stopButton})
        if (b->getButtonText() == text) return *b;
    jassertfalse;
    return stopButton;
}

void MainComponent::updateEnabledStates() {
    // The decision is made in enablingRule from the accepted risk, a running job, a checked unit
    // and whether each image is loaded; an empty vector counts as not loaded. Checking and
    // choosing a file share the state of the port controls.
    const vq4kipl::ControlStates s = vq4kipl::enablingRule(riskToggle.getToggleState(), jobs.busy(), jobs.unitReady(),
                                                           !flashDumpImage.empty(), !systemFile.empty());
    for (juce::Component* c : std::initializer_list<juce::Component*>{&inputCombo, &outputCombo, &refreshButton,
                                                                      &checkButton, &chooseButton})
        c->setEnabled(s.ports);
    installButton.setEnabled(s.install);
    restoreButton.setEnabled(s.restore);
    readButton.setEnabled(s.read);
    stopButton.setEnabled(s.stop);
}

// Called every 10 ms on the message thread, so a job's progress and its end show without the job
// calling back.
void MainComponent::timerCallback() {
    progressShown = jobs.progress();
    updateEnabledStates();
}

void MainComponent::refreshPorts() {
    inputDevices = juce::MidiInput::getAvailableDevices();
    outputDevices = juce::MidiOutput::getAvailableDevices();
    inputCombo.clear(juce::dontSendNotification);
    outputCombo.clear(juce::dontSendNotification);
    // Item ids start at 1 because a JUCE combo box uses 0 for no selection: the device at index 0
    // gets id 1. openSelectedPorts subtracts the 1 again.
    for (int i = 0; i < inputDevices.size(); ++i) inputCombo.addItem("IN:  " + inputDevices[i].name, i + 1);
    for (int i = 0; i < outputDevices.size(); ++i) outputCombo.addItem("OUT: " + outputDevices[i].name, i + 1);
    if (!inputDevices.isEmpty()) inputCombo.setSelectedId(1, juce::dontSendNotification);
    if (!outputDevices.isEmpty()) outputCombo.setSelectedId(1, juce::dontSendNotification);
    // The selection has gone back to the first ports, which may not lead to the unit that was
    // checked, so the check has to be repeated.
    jobs.clearUnitReady();
}

bool MainComponent::openSelectedPorts() {
    const int in = inputCombo.getSelectedId() - 1, out = outputCombo.getSelectedId() - 1;
    // With nothing selected the id is 0 and the index -1, which is caught here before the device
    // arrays are read.
    if (in < 0 || out < 0 || in >= inputDevices.size() || out >= outputDevices.size()) {
        appendLog("Choose a MIDI IN and a MIDI OUT port.");
        return false;
    }
    std::string error;
    if (!transport.openPorts(inputDevices[in].identifier, outputDevices[out].identifier, error)) {
        appendLog(error);
        return false;
    }
    // The input is already running when openPorts returns, so messages may have come in since; the
    // job starts with an empty queue.
    transport.clearInput();
    return true;
}

void MainComponent::appendLog(const std::string& line) {
    // The text is copied into the lambda, which runs later on the message thread. By then the
    // component may have been destroyed, and getComponent gives null.
    juce::MessageManager::callAsync([target = self, text = juce::String(line)] {
        if (auto* c = target.getComponent()) {
            // The caret moves when the user clicks into the log, so it is put back to the end
            // before each line.
            c->logEditor.moveCaretToEnd();
            c->logEditor.insertTextAtCaret(text + "\n");
        }
    });
}

void MainComponent::checkUnit() {
    // busy() is tested first, because opening the ports closes the current ones and would cut off
    // a running job.
    if (jobs.busy() || !openSelectedPorts()) return;
    jobs.startJob([this] { jobs.checkUnitJob(); });
}

void MainComponent::chooseSystemFile() {
    // launchAsync returns at once, so the chooser is kept in a member to live until its callback.
    systemFileChooser =
        std::make_unique<juce::FileChooser>("TAVI VQ4400 system file p662v107.sys", juce::File(), "*.sys", true);
    systemFileChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                   [this](const juce::FileChooser& chooser) { loadSystemFile(chooser); });
}

void MainComponent::loadSystemFile(const juce::FileChooser& chooser) {
    const juce::File file = chooser.getResult();
    // Cancelling gives an empty File, which does not exist as a file, so the earlier choice stays
    // in place.
    if (!file.existsAsFile()) return;
    acceptSystemFileBytes(vq4kipl::readWholeFile(file.getFullPathName().toStdString()));
}

void MainComponent::acceptSystemFileBytes(const std::vector<uint8_t>& bytes) {
    vq4kipl::SystemFileChoice choice = vq4kipl::chooseSystemFile(bytes);
    // Both images are replaced together, so neither can remain from an earlier file. The buttons
    // follow at the next timer tick.
    systemFile = std::move(choice.systemFile);
    flashDumpImage = std::move(choice.flashDumpImage);
    systemFileLabel.setText(choice.labelText, juce::dontSendNotification);
    if (!choice.logLine.empty()) appendLog(choice.logLine);
}

void MainComponent::confirmAndInstall(bool flashDump) {
    const std::string name = vq4kipl::installName(flashDump);
    // With no callback given, the box blocks here until it is answered, and only Install returns
    // true.
    const bool install =
        juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::WarningIcon, "Install " + name + "?",
                                           vq4kipl::installWarningText(), "Install", "Cancel", this, nullptr);
    if (!install) return;
    // The job gets its own copy, so choosing another file later cannot change the image being
    // installed.
    std::vector<uint8_t> image = flashDump ? flashDumpImage : systemFile;
    jobs.startJob([this, image = std::move(image), name] { jobs.installJob(image, name); });
}

void MainComponent::chooseDumpFile() {
    dumpFileChooser = std::make_unique<juce::FileChooser>(
        "Save the flash dump",
        juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getChildFile("flash.bin"), "*.bin", true);
    dumpFileChooser->launchAsync(juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                                     juce::FileBrowserComponent::warnAboutOverwriting,
                                 [this](const juce::FileChooser& chooser) {
                                     const juce::File file = chooser.getResult();
                                     // An empty File means the dialog was cancelled, and no job is
                                     // started.
                                     if (file == juce::File()) return;
                                     const std::string path = file.getFullPathName().toStdString();
                                     // The path is captured by value because the job outlasts this
                                     // callback.
                                     jobs.startJob([this, path] { jobs.readFlashJob(path); });
                                 });
}
